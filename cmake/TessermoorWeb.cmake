# The web build: the engine and its games compiled with emscripten (emcmake cmake ...),
# each game a page of its own under site/<game>/ with its .js, .wasm, worker and data
# files, and site/<game>.zip ready to upload to a game host. scripts/build.sh build-web
# drives it: it builds the pack tool natively (TM_HOST_SPK) and the libraries from Debian's
# source packages (TM_WEB_LIBS, a prefix) first.
#
# What differs from a desktop build lives in engine/platform/web/: the SDL 1.2 calls the
# browser's SDL gives in another form, SDL 1.2's key numbers, the error box as a modal of
# the page, the browser's turn once a frame, the log echoed to the page.

set(TM_WEB_LIBS "" CACHE PATH "Prefix of the libraries built for the web (scripts/web/libs.sh)")
set(TM_HOST_SPK "" CACHE FILEPATH "The pack tool built for this machine, which packs the games' images")
if(NOT TM_WEB_LIBS OR NOT EXISTS ${TM_WEB_LIBS}/lib/libpugixml.a OR NOT EXISTS ${TM_WEB_LIBS}/lib/libSDL_ttf.a)
  message(FATAL_ERROR "TM_WEB_LIBS must name the prefix scripts/web/libs.sh filled")
endif()

# Every object of a threaded WebAssembly program is compiled for shared memory.
add_compile_options(-pthread)
add_link_options(-pthread)

# SDL 1.2 as the browser's SDL gives it, behind the engine's shims; OpenGL 1.1 through
# emscripten's emulation of it on WebGL; sound through its SDL_mixer (the browser decodes).
# SDL 1.2's key symbols come from the system's SDL 1.2 headers, as the desktop build's do.
find_file(TM_SDL12_KEYSYM SDL_keysym.h PATHS /usr/include/SDL NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TM_SDL12_KEYSYM)
  message(FATAL_ERROR "SDL 1.2's SDL_keysym.h not found (Debian's libsdl1.2-compat-dev)")
endif()
configure_file(${TM_SDL12_KEYSYM} ${PROJECT_BINARY_DIR}/sdl12/SDL_keysym.h COPYONLY)
add_library(tm_web_sdl INTERFACE)
target_include_directories(tm_web_sdl BEFORE INTERFACE ${PROJECT_SOURCE_DIR}/engine/platform/web/include
                                                        ${PROJECT_BINARY_DIR}/sdl12)

function(tm_web_imported name lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${TM_WEB_LIBS}/lib/${lib}
                                           INTERFACE_INCLUDE_DIRECTORIES ${TM_WEB_LIBS}/include)
endfunction()
tm_web_imported(pugixml::pugixml libpugixml.a)
tm_web_imported(ZLIB::ZLIB libz.a)
tm_web_imported(tm_web_zstd libzstd.a)
add_library(PkgConfig::ZSTD ALIAS tm_web_zstd)
# TrueType: SDL_ttf, built against the browser's SDL behind the engine's shims, on FreeType.
tm_web_imported(tm_web_freetype libfreetype.a)
tm_web_imported(PkgConfig::SDLTTF libSDL_ttf.a)
set_property(TARGET PkgConfig::SDLTTF PROPERTY INTERFACE_LINK_LIBRARIES tm_web_freetype)

set(TM_ENGINE_LIBS tm_web_sdl pugixml::pugixml ZLIB::ZLIB PkgConfig::ZSTD PkgConfig::SDLTTF)
set(TM_PLATFORM_SOURCES engine/platform/web/msgbox_web.cpp engine/platform/web/sdl_web.cpp
                        engine/platform/web/surface_web.cpp engine/platform/web/window_web.cpp)

# The pack tool runs on this machine.
if(NOT TM_HOST_SPK OR NOT EXISTS ${TM_HOST_SPK})
  message(FATAL_ERROR "TM_HOST_SPK must name the pack tool built for this machine")
endif()
add_executable(Tessermoor::spk IMPORTED GLOBAL)
set_target_properties(Tessermoor::spk PROPERTIES IMPORTED_LOCATION ${TM_HOST_SPK})

# How each game is linked for the page:
# - pthreads: the logic loop runs on a worker; two workers are made before main starts.
# - ASYNCIFY: the render loop, and an error box on the main thread, give the browser its
#   turn and resume where they were.
# - OpenGL 1.1 emulated on WebGL; no html output (the project's own page loads the .js).
# - EXIT_RUNTIME: the page learns that the game has ended.
# - A fixed memory of 256 MB: a growable shared memory slows every JavaScript access to it
#   (the GL emulation's above all).
set(TM_WEB_LINK_OPTIONS
  -sPTHREAD_POOL_SIZE=2 -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sLEGACY_GL_EMULATION=1 -sGL_FFP_ONLY=1
  -sINITIAL_MEMORY=256MB -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  -sENVIRONMENT=web,worker -sEXPORTED_RUNTIME_METHODS=FS,callMain
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1)

set(TM_WEB_PAGE_DIR ${PROJECT_SOURCE_DIR}/engine/platform/web/page)
set(TM_WEB_SITE_DIR ${PROJECT_BINARY_DIR}/site CACHE PATH "Where the pages of the games go")
set(TM_WEB_SITE ${TM_WEB_SITE_DIR})
# The kinds of file a game reads from beside its program, besides its packs.
set(TM_WEB_DATA_KINDS tmx tsx wav ogg png ttf otf)

# tessermoor_web_game(TARGET [TITLE text] [DATA_ONLY] [DATA file[@name]...])
# Makes TARGET a page: site/TARGET/index.html and its files, and site/TARGET.zip (the
# target TARGET_page, part of the default build). The page's
# file system holds, in the folder the game starts in, what the desktop build puts beside
# the program: the packs tessermoor_add_pack built in TARGET's folder and the files of
# TM_WEB_DATA_KINDS there (not with DATA_ONLY), plus DATA (a file, placed as name when given).
function(tessermoor_web_game target)
  cmake_parse_arguments(WEB "DATA_ONLY" "TITLE" "DATA" ${ARGN})
  if(NOT WEB_TITLE)
    set(WEB_TITLE ${target})
  endif()
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(src ${target} SOURCE_DIR)
  get_property(packs DIRECTORY ${src} PROPERTY TESSERMOOR_PACKS)
  set(kinds)
  foreach(kind IN LISTS TM_WEB_DATA_KINDS)
    list(APPEND kinds ${bin}/*.${kind})
  endforeach()
  set(beside)
  if(NOT WEB_DATA_ONLY)
    file(GLOB beside LIST_DIRECTORIES false ${kinds})
  endif()
  set(preload)
  set(inputs)
  foreach(file IN LISTS packs beside)
    get_filename_component(name ${file} NAME)
    list(APPEND preload "SHELL:--preload-file ${file}@/${name}")
    list(APPEND inputs ${file})
  endforeach()
  foreach(item IN LISTS WEB_DATA)
    tessermoor_file_as("${item}" file name)
    list(APPEND preload "SHELL:--preload-file ${file}@/${name}")
    list(APPEND inputs ${file})
  endforeach()
  set_target_properties(${target} PROPERTIES SUFFIX .js LINK_DEPENDS "${inputs}")
  # The game's main runs under the page's entry (engine/platform/web/web_main.cpp).
  target_compile_definitions(${target} PRIVATE main=tm_game_main)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/engine/platform/web/web_main.cpp)
  target_link_options(${target} PRIVATE ${TM_WEB_LINK_OPTIONS} ${preload})
  set(site ${TM_WEB_SITE}/${target})
  set(TM_WEB_GAME ${target})
  set(TM_WEB_TITLE ${WEB_TITLE})
  set(outputs ${target}.js ${target}.wasm ${target}.worker.js)
  set(TM_WEB_DATA "")
  if(inputs)
    list(APPEND outputs ${target}.data)
    set(TM_WEB_DATA ${target}.data)
  endif()
  configure_file(${TM_WEB_PAGE_DIR}/index.html.in ${bin}/web-index.html @ONLY)
  add_custom_target(${target}_page ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${site}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${site}
    COMMAND ${CMAKE_COMMAND} -E copy ${outputs} ${TM_WEB_PAGE_DIR}/page.js ${TM_WEB_PAGE_DIR}/page.css ${site}
    COMMAND ${CMAKE_COMMAND} -E copy ${bin}/web-index.html ${site}/index.html
    COMMAND ${CMAKE_COMMAND} -E chdir ${site} ${CMAKE_COMMAND} -E tar cf ${TM_WEB_SITE}/${target}.zip --format=zip .
    WORKING_DIRECTORY ${bin}
    DEPENDS ${target}
    COMMENT "Page of ${target}: site/${target}/ and site/${target}.zip"
    VERBATIM)
endfunction()
