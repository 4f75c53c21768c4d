# tessermoor_add_game(NAME SOURCES file... [TITLE "text"] [PACKS pack-target...]
#                     [FILES file-or-folder...])
#
# A game in one call: the program NAME, built from SOURCES against the engine, with every
# file it reads beside it, so that it runs from its build folder; and the target
# NAME_package, which writes one zip into the build folder holding all a player needs.
# PACKS are targets of tessermoor_add_pack: their packs go beside the program. FILES are
# the game's other files (maps, sounds, music, fonts): a file goes beside the program under
# its own name, a folder as a folder of that name with all it holds; a relative path is
# taken from the current source folder. The game opens them by those names, as it would
# from its own folder. TITLE names the game to its players (the page's title in the
# browser); NAME when not given.
#
# The engine package found decides what is built, from the same CMakeLists:
# - the Linux desktop: NAME_package writes NAME-linux-<processor>.zip: a folder NAME with the
#   program, its files, and in lib/ the shared libraries a desktop may lack (SDL 1.2 and the
#   SDL2 it loads, SDL_mixer and its codecs, SDL_ttf, pugixml), found from the program's
#   folder; the C library, OpenGL, X11 and the sound server are the player's own;
# - the browser (emscripten, the engine installed in build-web/prefix): the page
#   site/NAME/ (the target NAME_page, part of the default build) with the files in its file
#   system, and site/NAME.zip to upload (NAME_package);
# - Windows (cross-built with MinGW-w64, the engine installed in build-win/prefix): the
#   program with SDL's DLLs and its files beside it, and NAME_package writes
#   NAME-windows-<processor>.zip: a folder NAME with the program, the DLLs, its files, and in
#   licences/ the licences of the libraries it carries; Windows has all else it needs.
# Each platform's branch is one function, tm_game_<platform>(NAME TITLE PACKS FROM TO),
# called once the program exists, with the files as tm_game_files lists them:
# tm_game_desktop, tm_game_web and tm_game_windows below.
#
# A game built against an engine built under a sanitizer is built under it as well; it
# carries the suppressions of the system libraries' own leaks and lock-order reports, so
# it runs clean from its build folder with no settings.
#
# What this needs to know of the engine it reads from global properties, set by the
# engine's own CMakeLists or by its installed package: TESSERMOOR_PLATFORM (desktop, web or
# windows), TESSERMOOR_SANITIZE, TESSERMOOR_SUPPRESSIONS_DIR, and for the browser
# TESSERMOOR_WEB_PAGE_DIR, TESSERMOOR_WEB_MAIN and TESSERMOOR_SITE_DIR, for Windows
# TESSERMOOR_WIN_DLLS, TESSERMOOR_WIN_LICENCES and TESSERMOOR_WIN_ZIP_DIR. So it works in any
# folder of any project, however the engine was found.
function(tessermoor_add_game name)
  cmake_parse_arguments(PARSE_ARGV 1 GAME "" "TITLE" "SOURCES;PACKS;FILES")
  if(GAME_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessermoor_add_game(${name}): unknown arguments ${GAME_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT GAME_SOURCES)
    message(FATAL_ERROR "tessermoor_add_game(${name}): SOURCES is required")
  endif()
  if(NOT GAME_TITLE)
    set(GAME_TITLE ${name})
  endif()
  get_property(platform GLOBAL PROPERTY TESSERMOOR_PLATFORM)
  if(NOT COMMAND tm_game_${platform})
    message(FATAL_ERROR "tessermoor_add_game(${name}): no engine for the platform \"${platform}\" was found")
  endif()

  add_executable(${name} ${GAME_SOURCES})
  target_link_libraries(${name} PRIVATE Tessermoor::tessermoor)
  tessermoor_sanitize_program(${name})
  tm_game_files(from to "${GAME_PACKS}" "${GAME_FILES}")
  cmake_language(CALL tm_game_${platform} ${name} "${GAME_TITLE}" "${GAME_PACKS}" "${from}" "${to}")
endfunction()

# The files a game reads beside itself, as two lists of the same length: where each is
# taken from (from) and its path beside the program (to).
function(tm_game_files out_from out_to packs files)
  set(from)
  set(to)
  foreach(pack IN LISTS packs)
    if(TARGET ${pack})
      get_target_property(file ${pack} TESSERMOOR_PACK)
    endif()
    if(NOT TARGET ${pack} OR NOT file)
      message(FATAL_ERROR "PACKS ${pack}: not a target of tessermoor_add_pack")
    endif()
    get_filename_component(base ${file} NAME)
    list(APPEND from ${file})
    list(APPEND to ${base})
  endforeach()
  foreach(item IN LISTS files)
    get_filename_component(path "${item}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/+$" "" path "${path}")
    get_filename_component(base "${path}" NAME)
    if(IS_DIRECTORY "${path}")
      file(GLOB_RECURSE inside LIST_DIRECTORIES false CONFIGURE_DEPENDS "${path}/*")
      foreach(file IN LISTS inside)
        file(RELATIVE_PATH inner "${path}" "${file}")
        list(APPEND from "${file}")
        list(APPEND to "${base}/${inner}")
      endforeach()
    else()
      # A file made by the build itself need not exist yet.
      list(APPEND from "${path}")
      list(APPEND to "${base}")
    endif()
  endforeach()
  set(seen)
  foreach(name IN LISTS to)
    if(name IN_LIST seen)
      message(FATAL_ERROR "Two of the game's files would lie beside it as ${name}")
    endif()
    list(APPEND seen ${name})
  endforeach()
  set(${out_from} "${from}" PARENT_SCOPE)
  set(${out_to} "${to}" PARENT_SCOPE)
endfunction()

# tessermoor_sanitize_program(TARGET)
#
# Under an engine built with a sanitizer, the program TARGET carries the suppressions of the
# system libraries' own reports (cmake/TessermoorSanitize.cpp.in) and, under
# AddressSanitizer, keeps Mesa's driver loaded to the end (cmake/TessermoorKeepDriver.cpp),
# so that it runs clean with no settings. tessermoor_add_game calls it for the game; a
# program of the game's own that runs the engine (a test through the harness) calls it
# too. Under the plain engine it does nothing.
function(tessermoor_sanitize_program name)
  get_property(kind GLOBAL PROPERTY TESSERMOOR_SANITIZE)
  get_property(dir GLOBAL PROPERTY TESSERMOOR_SUPPRESSIONS_DIR)
  if(kind STREQUAL "address")
    set(TOOL lsan)
  elseif(kind STREQUAL "thread")
    set(TOOL tsan)
  else()
    return()
  endif()
  file(STRINGS ${dir}/${TOOL}.supp lines REGEX "^[a-z_]+:")
  set(TEXT)
  foreach(line IN LISTS lines)
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(APPEND TEXT "\n         \"${line}\\n\"")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_sanitize.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TessermoorSanitize.cpp.in ${source} @ONLY)
  target_sources(${name} PRIVATE ${source} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TessermoorKeepDriver.cpp)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
endfunction()

# ---- What the desktop and Windows share ----

# The files beside the program in its build folder, copied as they change (a pack built
# there already is), before the program is built: the target NAME_files.
function(tm_game_beside name packs from to)
  get_target_property(dir ${name} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copies)
  foreach(source target IN ZIP_LISTS from to)
    set(copy ${dir}/${target})
    if(NOT source STREQUAL copy)
      add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                         DEPENDS ${source} COMMENT "Beside ${name}: ${target}" VERBATIM)
      list(APPEND copies ${copy})
    endif()
  endforeach()
  add_custom_target(${name}_files DEPENDS ${copies})
  if(packs)
    add_dependencies(${name}_files ${packs})
  endif()
  add_dependencies(${name} ${name}_files)
endfunction()

# NAME_package: ZIP, made by TessermoorBundle.cmake from what the build made. The manifest
# it reads holds the program, the game's files and the settings given as "NAME VALUE"
# pairs in ARGN.
function(tm_game_bundle name title from to zip)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-package)
  set(manifest ${work}-$<CONFIG>.cmake)
  set(settings)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs key value)
    string(APPEND settings "set(${key} \"${value}\")\n")
  endwhile()
  file(GENERATE OUTPUT ${manifest} CONTENT
"set(GAME \"$<TARGET_FILE:${name}>\")
set(NAME \"${name}\")
set(TITLE \"${title}\")
set(PROCESSOR \"${CMAKE_SYSTEM_PROCESSOR}\")
set(FROM \"${from}\")
set(TO \"${to}\")
set(WORK \"${work}\")
set(ZIP \"${zip}\")
set(STRIP \"${CMAKE_STRIP}\")
${settings}")
  add_custom_command(OUTPUT ${zip}
                     COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest}
                             -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TessermoorBundle.cmake
                     DEPENDS ${name} $<TARGET_FILE:${name}> ${from} ${manifest}
                             ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TessermoorBundle.cmake
                     COMMENT "Zip of ${name} for its players: ${zip}"
                     VERBATIM)
  add_custom_target(${name}_package DEPENDS ${zip})
endfunction()

# ---- The Linux desktop ----

function(tm_game_desktop name title packs from to)
  tm_game_beside(${name} "${packs}" "${from}" "${to}")

  # The program finds the libraries of its zip in lib/ beside it. The path is DT_RPATH
  # (not RUNPATH), which the dynamic loader also searches for a library that another one
  # loads: sdl12-compat opens SDL2 by name (dlopen("libSDL2-2.0.so.0")) at run time, and
  # SDL_mixer's codecs are loaded by SDL_mixer.
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/lib" INSTALL_RPATH "$ORIGIN/lib")
  target_link_options(${name} PRIVATE LINKER:--disable-new-dtags)

  # NAME_package: the zip, with the libraries it loads.
  find_library(TESSERMOOR_SDL2_LIBRARY NAMES libSDL2-2.0.so.0 SDL2-2.0 SDL2
               DOC "SDL2, which sdl12-compat loads at run time: it rides in a game's zip")
  tm_game_bundle(${name} "${title}" "${from}" "${to}" ${CMAKE_BINARY_DIR}/${name}-linux-${CMAKE_SYSTEM_PROCESSOR}.zip
                 PLATFORM desktop SDL2 "${TESSERMOOR_SDL2_LIBRARY}")
endfunction()

# ---- Windows ----

# The program is a Windows program already (cmake/TessermoorWin.cmake makes every program
# that links the engine one). SDL's DLLs lie beside it with its files, so that it runs from
# its build folder too; the zip holds those, the licences and a README.txt. In the engine's
# own build every zip is part of the default build (the target tm_win_zips).
function(tm_game_windows name title packs from to)
  get_property(dlls GLOBAL PROPERTY TESSERMOOR_WIN_DLLS)
  get_property(licences GLOBAL PROPERTY TESSERMOOR_WIN_LICENCES)
  get_property(zip_dir GLOBAL PROPERTY TESSERMOOR_WIN_ZIP_DIR)
  if(NOT zip_dir)
    set(zip_dir ${CMAKE_BINARY_DIR})
  endif()
  foreach(dll IN LISTS dlls)
    get_filename_component(base ${dll} NAME)
    list(APPEND from ${dll})
    list(APPEND to ${base})
  endforeach()
  tm_game_beside(${name} "${packs}" "${from}" "${to}")
  file(GLOB licence_files LIST_DIRECTORIES false ${licences}/*.txt)
  foreach(file IN LISTS licence_files)
    get_filename_component(base ${file} NAME)
    list(APPEND from ${file})
    list(APPEND to licences/${base})
  endforeach()
  tm_game_bundle(${name} "${title}" "${from}" "${to}" ${zip_dir}/${name}-windows-${CMAKE_SYSTEM_PROCESSOR}.zip
                 PLATFORM windows)
  if(TARGET tm_win_zips)
    add_dependencies(tm_win_zips ${name}_package)
  endif()
endfunction()

# ---- The browser ----

# The game as a page: its main runs under the page's entry (web_main.cpp, which the package
# gives), and its files are preloaded into the page's file system, in the folder the game
# starts in, under the names they have beside the desktop program.
function(tm_game_web name title packs from to)
  get_property(web_main GLOBAL PROPERTY TESSERMOOR_WEB_MAIN)
  set(preload)
  foreach(source target IN ZIP_LISTS from to)
    list(APPEND preload "SHELL:--preload-file ${source}@/${target}")
  endforeach()
  if(packs)
    add_dependencies(${name} ${packs})
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX .js LINK_DEPENDS "${from}")
  target_compile_definitions(${name} PRIVATE main=tm_game_main)
  target_sources(${name} PRIVATE ${web_main})
  target_link_options(${name} PRIVATE ${preload})
  set(data FALSE)
  if(from)
    set(data TRUE)
  endif()
  tm_web_page(${name} "${title}" ${data})
endfunction()

# site/NAME/ (index.html, the page's own files, the game's .js, .wasm, worker and data) and
# site/NAME.zip holding the same, remade when the program or the page changes: the target
# NAME_page, part of the default build, and NAME_package, which asks for it.
function(tm_web_page name title data)
  get_property(page_dir GLOBAL PROPERTY TESSERMOOR_WEB_PAGE_DIR)
  get_property(site_dir GLOBAL PROPERTY TESSERMOOR_SITE_DIR)
  if(NOT site_dir)
    set(site_dir ${CMAKE_BINARY_DIR}/site)
  endif()
  get_target_property(bin ${name} BINARY_DIR)
  set(site ${site_dir}/${name})
  set(TM_WEB_GAME ${name})
  set(TM_WEB_TITLE ${title})
  set(TM_WEB_DATA "")
  if(data)
    set(TM_WEB_DATA ${name}.data)
  endif()
  configure_file(${page_dir}/index.html.in ${bin}/${name}-index.html @ONLY)
  file(GLOB page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${page_dir}/*)
  list(FILTER page_files EXCLUDE REGEX "\\.in$")
  set(outputs ${bin}/${name}.js ${bin}/${name}.wasm ${bin}/${name}.worker.js)
  if(data)
    list(APPEND outputs ${bin}/${name}.data)
  endif()
  add_custom_command(OUTPUT ${site_dir}/${name}.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${site}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${site}
    COMMAND ${CMAKE_COMMAND} -E copy ${outputs} ${page_files} ${site}
    COMMAND ${CMAKE_COMMAND} -E copy ${bin}/${name}-index.html ${site}/index.html
    COMMAND ${CMAKE_COMMAND} -E chdir ${site} ${CMAKE_COMMAND} -E tar cf ${site_dir}/${name}.zip --format=zip .
    DEPENDS ${name} $<TARGET_FILE:${name}> ${page_files} ${bin}/${name}-index.html
    COMMENT "Page of ${name}: ${site}/ and ${site}.zip"
    VERBATIM)
  add_custom_target(${name}_page ALL DEPENDS ${site_dir}/${name}.zip)
  add_custom_target(${name}_package DEPENDS ${name}_page)
endfunction()

# tessermoor_web_game(TARGET [TITLE text] [DATA_ONLY] [DATA file[@name]...])
# Makes an executable of the browser build a page, as tessermoor_add_game does for a game
# it makes: the page's file system holds the packs tessermoor_add_pack built in TARGET's
# folder and the maps, tilesets, sounds, pictures and fonts that lie in its build folder
# (.tmx .tsx .wav .ogg .png .ttf .otf; not with DATA_ONLY), plus DATA (a file, placed as
# name when given).
function(tessermoor_web_game target)
  cmake_parse_arguments(WEB "DATA_ONLY" "TITLE" "DATA" ${ARGN})
  if(NOT WEB_TITLE)
    set(WEB_TITLE ${target})
  endif()
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(src ${target} SOURCE_DIR)
  get_property(files DIRECTORY ${src} PROPERTY TESSERMOOR_PACKS)
  if(NOT WEB_DATA_ONLY)
    set(kinds)
    foreach(kind tmx tsx wav ogg png ttf otf)
      list(APPEND kinds ${bin}/*.${kind})
    endforeach()
    file(GLOB beside LIST_DIRECTORIES false ${kinds})
    list(APPEND files ${beside})
  endif()
  set(names)
  foreach(file IN LISTS files)
    get_filename_component(base ${file} NAME)
    list(APPEND names ${base})
  endforeach()
  foreach(item IN LISTS WEB_DATA)
    string(REPLACE "@" ";" pair "${item}")
    list(GET pair 0 file)
    list(LENGTH pair n)
    if(n GREATER 1)
      list(GET pair 1 base)
    else()
      get_filename_component(base ${file} NAME)
    endif()
    list(APPEND files ${file})
    list(APPEND names ${base})
  endforeach()
  tm_game_web(${target} "${WEB_TITLE}" "" "${files}" "${names}")
endfunction()
