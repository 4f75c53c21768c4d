# cmake -DMANIFEST=file -P TessermoorBundle.cmake
# The zip of a game for its players (the target NAME_package of tessermoor_add_game): one
# folder NAME holding the program, the files it reads beside itself and a README.txt, so
# the folder runs wherever it is unpacked. The manifest, written by tessermoor_add_game, sets
# GAME (the program), NAME, TITLE, PROCESSOR, FROM and TO (the files and their names beside
# the program), WORK (a folder of this script's own), ZIP, STRIP and PLATFORM:
# - desktop: in lib/ each shared library the program loads that a desktop may lack, with
#   that library's copyright file; the program finds lib/ from its own folder (its DT_RPATH
#   is $ORIGIN/lib), from any working folder. SDL2 names the SDL2 that sdl12-compat loads.
# - windows: FROM and TO hold SDL's DLLs and the licences too; Windows looks for a DLL
#   beside the program first.
include(${MANIFEST})

# The libraries every desktop has, which stay the player's own: the C library and the C++
# runtime (the system's OpenGL drivers need its newest), OpenGL, X11 and Wayland, the
# sound server, and the base the desktop itself runs on. Two copies of one of them in a
# process would clash. Everything else the program loads rides in the zip: SDL 1.2 and
# SDL2, SDL_mixer with its codecs and what those need, SDL_ttf, pugixml.
set(system
  "^ld-linux" "^lib(c|m|mvec|dl|pthread|rt|resolv|util|anl|nsl|thread_db|BrokenLocale)\\.so" "^libnss_"
  "^lib(stdc\\+\\+|gcc_s)\\.so"
  "^lib(GL|GLX|GLU|GLdispatch|OpenGL|EGL|GLESv[0-9_a-zA-Z]*|glapi|gbm|drm|drm_[a-z]+|vulkan)\\.so"
  "^lib(X[A-Za-z0-9]*|X11-xcb|ICE|SM)\\.so" "^libxcb" "^libxkbcommon" "^libwayland-"
  "^lib(asound|pulse|pulse-simple|pulsecommon-[0-9.]+|pipewire-[0-9.]+|jack|jackserver)\\.so"
  "^lib(dbus-1|systemd|udev|glib-2\\.0|gobject-2\\.0|gmodule-2\\.0|gio-2\\.0|gthread-2\\.0|ffi)\\.so"
  "^libpcre"
  "^lib(z|zstd|lzma|lz4|bz2|expat|cap|gcrypt|gpg-error|selinux|mount|blkid|uuid|tinfo)\\.so"
  "^lib(freetype|fontconfig|png16|brotlicommon|brotlidec|harfbuzz|graphite2|sndfile)\\.so")

# The libraries the program and EXTRA load, but the system's: sets libs to their paths.
function(tm_bundle_resolve out extra)
  file(GET_RUNTIME_DEPENDENCIES
       EXECUTABLES ${GAME}
       LIBRARIES ${extra}
       RESOLVED_DEPENDENCIES_VAR libs
       UNRESOLVED_DEPENDENCIES_VAR missing
       CONFLICTING_DEPENDENCIES_PREFIX conflict
       PRE_EXCLUDE_REGEXES ${system})
  if(missing)
    message(FATAL_ERROR "${NAME} needs ${missing}, which this machine does not have")
  endif()
  # One name found in two folders (/lib and /usr/lib of a merged system): the first.
  foreach(lib IN LISTS conflict_FILENAMES)
    list(GET conflict_${lib} 0 first)
    list(APPEND libs ${first})
  endforeach()
  list(APPEND libs ${extra})
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# The desktop: the libraries the program loads that a desktop may lack, in lib/; the README.
function(tm_bundle_desktop folder program)
  tm_bundle_resolve(libs "")
  # sdl12-compat opens SDL2 by name at run time (dlopen("libSDL2-2.0.so.0")): no program lists
  # it, so it is asked for when the SDL 1.2 library names it.
  foreach(lib IN LISTS libs)
    get_filename_component(base ${lib} NAME)
    if(base MATCHES "^libSDL-1\\.2\\.so")
      file(STRINGS ${lib} loads REGEX "libSDL2-2\\.0\\.so\\.0")
      if(loads)
        if(NOT SDL2)
          message(FATAL_ERROR "${lib} loads SDL2 at run time, and SDL2 was not found")
        endif()
        tm_bundle_resolve(libs "${SDL2}")
      endif()
    endif()
  endforeach()

  # Each library under the name the program asks for, its copyright file in lib/licences/
  # (Debian's, found through the package that holds it).
  # The package is asked for by the file's own name: on a merged /usr the loader's path
  # (/usr/lib/...) need not be the one the package lists (/lib/...).
  set(patterns)
  foreach(lib IN LISTS libs)
    get_filename_component(base ${lib} NAME)
    file(REAL_PATH ${lib} real)
    configure_file(${real} ${folder}/lib/${base} COPYONLY)
    get_filename_component(real_name ${real} NAME)
    list(APPEND patterns "*/${real_name}")
  endforeach()
  find_program(DPKG_QUERY dpkg-query)
  if(DPKG_QUERY AND patterns)
    execute_process(COMMAND ${DPKG_QUERY} -S ${patterns} OUTPUT_VARIABLE owners ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)[^:\n]+" packages "${owners}")
    list(TRANSFORM packages STRIP)
    list(REMOVE_DUPLICATES packages)
    foreach(package IN LISTS packages)
      if(EXISTS /usr/share/doc/${package}/copyright)
        configure_file(/usr/share/doc/${package}/copyright ${folder}/lib/licences/${package}.txt COPYONLY)
      endif()
    endforeach()
  endif()

  file(WRITE ${folder}/README.txt
"${TITLE}

To play, start ${program} in this folder (from a file manager, or ./${program} in a
terminal). It needs a Linux desktop on ${PROCESSOR} with OpenGL; the other libraries it
uses are in lib/, with their licences in lib/licences/.
")
endfunction()

# Windows: the DLLs and licences came with FROM and TO; the README, whose lines end in CR LF
# as Windows reads a text file's.
function(tm_bundle_windows folder program)
  file(CONFIGURE OUTPUT ${folder}/README.txt NEWLINE_STYLE CRLF CONTENT
"${TITLE}

To play, unpack this folder where you can write (not Program Files) and start ${program}
in it. It needs 64-bit Windows with OpenGL, nothing else installed: the libraries it uses
are beside it, with their licences in licences/. The game writes its log, tmlog.txt, here.
")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(folder ${WORK}/${NAME})
file(MAKE_DIRECTORY ${folder})
get_filename_component(program ${GAME} NAME)
configure_file(${GAME} ${folder}/${program} COPYONLY)
# Without its debugging information (its symbols stay, for a report's stack).
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-debug ${folder}/${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} failed on ${program}")
  endif()
endif()
foreach(source target IN ZIP_LISTS FROM TO)
  configure_file(${source} ${folder}/${target} COPYONLY)
endforeach()
cmake_language(CALL tm_bundle_${PLATFORM} ${folder} ${program})

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${NAME}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
