# The engine built for the browser with emscripten (emcmake cmake ...), as
# scripts/build.sh build-web drives it: it builds the pack tool for this machine and the
# libraries from Debian's source packages first and names them here (TM_HOST_SPK,
# TM_WEB_LIBS: settings of the engine's own build, which a game built against the installed
# engine needs neither of), then installs the engine for the browser into
# build-web/prefix. Each game becomes a page through tessermoor_add_game
# (cmake/TessermoorGame.cmake): site/<game>/ with its .js, .wasm, worker and data files, and
# site/<game>.zip ready to upload to a game host.
#
# What differs from a desktop build lives in engine/platform/web/: the SDL 1.2 calls the
# browser's SDL gives in another form, SDL 1.2's key numbers, the error box as a modal of
# the page, the browser's turn once a frame, the log echoed to the page.

set(TM_WEB_LIBS "" CACHE PATH "Prefix of the libraries built for the web (scripts/web/libs.sh)")
set(TM_HOST_SPK "" CACHE FILEPATH "The pack tool built for this machine, which packs the games' images")
mark_as_advanced(TM_WEB_LIBS TM_HOST_SPK)
if(NOT TM_WEB_LIBS OR NOT EXISTS ${TM_WEB_LIBS}/lib/libpugixml.a OR NOT EXISTS ${TM_WEB_LIBS}/lib/libSDL_ttf.a)
  message(FATAL_ERROR "TM_WEB_LIBS must name the prefix scripts/web/libs.sh filled")
endif()

# Every object of a threaded WebAssembly program is compiled for shared memory (a game's
# own too: the engine's interface carries the flag, below).
add_compile_options(-pthread)
add_link_options(-pthread)

# SDL 1.2 as the browser's SDL gives it, behind the engine's shims; OpenGL 1.1 through
# emscripten's emulation of it on WebGL; sound through its SDL_mixer (the browser decodes).
# SDL 1.2's key symbols come from the system's SDL 1.2 headers, as the desktop build's do.
# A game includes the shims too (the engine's public input header names SDL 1.2's keys):
# they are installed under include/tessermoor/web.
find_file(TM_SDL12_KEYSYM SDL_keysym.h PATHS /usr/include/SDL NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TM_SDL12_KEYSYM)
  message(FATAL_ERROR "SDL 1.2's SDL_keysym.h not found (Debian's libsdl1.2-compat-dev)")
endif()
configure_file(${TM_SDL12_KEYSYM} ${PROJECT_BINARY_DIR}/sdl12/SDL_keysym.h COPYONLY)
add_library(tm_web_sdl INTERFACE)
target_include_directories(tm_web_sdl BEFORE INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/engine/platform/web/include>
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/sdl12>
  $<INSTALL_INTERFACE:include/tessermoor/web>)
set_target_properties(tm_web_sdl PROPERTIES EXPORT_NAME web_sdl)

include(${PROJECT_SOURCE_DIR}/cmake/TessermoorWebLibs.cmake)
tm_web_import_libs(${TM_WEB_LIBS}/lib ${TM_WEB_LIBS}/include GLOBAL)

set(TM_ENGINE_LIBS tm_web_sdl pugixml::pugixml ZLIB::ZLIB PkgConfig::ZSTD PkgConfig::SDLTTF)
set(TM_PLATFORM_SOURCES engine/platform/web/msgbox_web.cpp engine/platform/web/sdl_web.cpp
                        engine/platform/web/surface_web.cpp engine/platform/web/window_web.cpp
                        engine/platform/window_no_x11.cpp)
set(TM_PLATFORM_TARGETS tm_web_sdl)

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
# - IDBFS: the save folder the page keeps in its IndexedDB (engine_save_path).
# - A fixed memory of 256 MB: a growable shared memory slows every JavaScript access to it
#   (the GL emulation's above all).
set(TM_WEB_LINK_OPTIONS
  -sPTHREAD_POOL_SIZE=2 -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sLEGACY_GL_EMULATION=1 -sGL_FFP_ONLY=1
  -sINITIAL_MEMORY=256MB -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  -sENVIRONMENT=web,worker -sEXPORTED_RUNTIME_METHODS=FS,callMain
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
  -lidbfs.js)

# A game's code is compiled and linked as the engine's is: the engine's target carries both.
set(TM_ENGINE_INTERFACE_COMPILE -pthread)
set(TM_ENGINE_INTERFACE_LINK -pthread ${TM_WEB_LINK_OPTIONS})

# Where tessermoor_add_game finds the page and the entry, and puts the pages.
set(TM_WEB_SITE_DIR ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the pages of the games go")
set_property(GLOBAL PROPERTY TESSERMOOR_WEB_PAGE_DIR ${PROJECT_SOURCE_DIR}/engine/platform/web/page)
set_property(GLOBAL PROPERTY TESSERMOOR_WEB_MAIN ${PROJECT_SOURCE_DIR}/engine/platform/web/web_main.cpp)
set_property(GLOBAL PROPERTY TESSERMOOR_SITE_DIR ${TM_WEB_SITE_DIR})

# The engine for the browser, installed (into build-web/prefix by scripts/build.sh
# build-web): besides the library, headers and package, the shims a game's code includes,
# the page and the entry (under DATA_DIR), the libraries the engine links, and the pack
# tool for this machine, so that a game builds against the prefix with nothing else set.
function(tm_web_install data_dir)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/platform/web/include/ DESTINATION include/tessermoor/web)
  install(FILES ${PROJECT_BINARY_DIR}/sdl12/SDL_keysym.h DESTINATION include/tessermoor/web)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/platform/web/page/ DESTINATION ${data_dir}/page)
  install(FILES ${PROJECT_SOURCE_DIR}/engine/platform/web/web_main.cpp DESTINATION ${data_dir})
  foreach(entry IN LISTS TM_WEB_LIBRARIES)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    install(FILES ${TM_WEB_LIBS}/lib/${file} DESTINATION lib)
  endforeach()
  install(PROGRAMS ${TM_HOST_SPK} DESTINATION bin RENAME spk)
endfunction()
