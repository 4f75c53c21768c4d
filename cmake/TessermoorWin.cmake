# The Windows build: the engine and its games cross-built with MinGW-w64
# (cmake/mingw-w64.cmake), against the libraries scripts/win/libs.sh builds from Debian's
# source packages. In the engine's own build (scripts/build.sh build-win) TM_WIN_LIBS names
# that prefix and TM_HOST_SPK the pack tool built for this machine; in the installed
# package (build-win/prefix) both lie in the package's own prefix.
#
# What differs from a desktop build lives in engine/platform/win/: the error box, the
# program's entry (WinMain), the executable's folder, outside files, the window's place, the
# console's requests to end.
#
# Every program that links the engine is a Windows program (no console of its own) that
# starts at the engine's WinMain, which calls the game's main (the linker's --wrap sends the
# C runtime's call of main there); the C++ runtime and winpthread are linked in, so a game
# needs only the DLLs of SDL and its two companions beside it.

if(NOT TM_WIN_LIBS OR NOT EXISTS ${TM_WIN_LIBS}/bin/SDL.dll)
  message(FATAL_ERROR "TM_WIN_LIBS must name the prefix scripts/win/libs.sh filled")
endif()

# tm_win_dll(NAME DLL [LIBRARY...]): SDL or one of its companions, as a DLL in bin/.
function(tm_win_dll name dll)
  if(TARGET TessermoorWin::${name})
    return()
  endif()
  add_library(TessermoorWin::${name} SHARED IMPORTED GLOBAL)
  set_target_properties(TessermoorWin::${name} PROPERTIES
    IMPORTED_LOCATION ${TM_WIN_LIBS}/bin/${dll}.dll IMPORTED_IMPLIB ${TM_WIN_LIBS}/lib/lib${dll}.dll.a
    INTERFACE_INCLUDE_DIRECTORIES "${TM_WIN_LIBS}/include/SDL;${TM_WIN_LIBS}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
# tm_win_static(TARGET ARCHIVE): a library linked into the program.
function(tm_win_static target archive)
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${TM_WIN_LIBS}/lib/${archive}
                                             INTERFACE_INCLUDE_DIRECTORIES ${TM_WIN_LIBS}/include)
endfunction()
tm_win_dll(SDL SDL)
tm_win_dll(SDL_mixer SDL_mixer TessermoorWin::SDL)
tm_win_dll(SDL_ttf SDL_ttf TessermoorWin::SDL)
tm_win_static(pugixml::pugixml libpugixml.a)
tm_win_static(ZLIB::ZLIB libz.a)
tm_win_static(TessermoorWin::zstd libzstd.a)
if(NOT TARGET PkgConfig::ZSTD)
  add_library(PkgConfig::ZSTD ALIAS TessermoorWin::zstd)
endif()
find_package(OpenGL REQUIRED)
find_package(Threads REQUIRED)

# What makes a program that links the engine a Windows program, as described above. The
# game's main may lie in a library (a test's, in GoogleTest's gtest_main), which the linker
# reads before the engine's entry asks for main: main is asked for from the start.
if(NOT TARGET TessermoorWin::program)
  add_library(TessermoorWin::program INTERFACE IMPORTED GLOBAL)
  set_target_properties(TessermoorWin::program PROPERTIES
    INTERFACE_LINK_OPTIONS "-mwindows;-Wl,--wrap=main;-Wl,-u,main;-static" INTERFACE_COMPILE_DEFINITIONS NOMINMAX)
endif()

# The pack tool runs on this machine.
if(NOT TARGET Tessermoor::spk)
  if(NOT TM_HOST_SPK OR NOT EXISTS ${TM_HOST_SPK})
    message(FATAL_ERROR "TM_HOST_SPK must name the pack tool built for this machine")
  endif()
  add_executable(Tessermoor::spk IMPORTED GLOBAL)
  set_target_properties(Tessermoor::spk PROPERTIES IMPORTED_LOCATION ${TM_HOST_SPK})
endif()

# The DLLs a Windows game carries: SDL's three.
set(TM_WIN_DLLS ${TM_WIN_LIBS}/bin/SDL.dll ${TM_WIN_LIBS}/bin/SDL_mixer.dll ${TM_WIN_LIBS}/bin/SDL_ttf.dll)

# tessermoor_win_zip(TARGET [FILES file[@name]...])
# Makes TARGET's zip, build-win's TARGET.zip (the target TARGET_win_zip, part of the default
# build): the program, the DLLs it needs and what it reads beside itself, all in the zip's
# top folder, so that it runs where it is unpacked: the packs tessermoor_add_pack built in
# TARGET's folder, the files of TM_WIN_DATA_KINDS there, and FILES (a file, placed as name,
# which may name a folder, when given).
set(TM_WIN_DATA_KINDS tmx tsx wav ogg png ttf)
set(TM_WIN_ZIP_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Where the games' zips go")
function(tessermoor_win_zip target)
  cmake_parse_arguments(ZIP "" "" "FILES" ${ARGN})
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(src ${target} SOURCE_DIR)
  get_property(packs DIRECTORY ${src} PROPERTY TESSERMOOR_PACKS)
  set(kinds)
  foreach(kind IN LISTS TM_WIN_DATA_KINDS)
    list(APPEND kinds ${bin}/*.${kind})
  endforeach()
  file(GLOB beside LIST_DIRECTORIES false ${kinds})
  set(stage ${bin}/${target}-zip)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
               COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${TM_WIN_DLLS} ${stage})
  set(inputs ${packs} ${beside})
  if(packs OR beside)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${packs} ${beside} ${stage})
  endif()
  foreach(item IN LISTS ZIP_FILES)
    tessermoor_file_as("${item}" file name)
    get_filename_component(folder ${stage}/${name} DIRECTORY)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                         COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/${name})
    list(APPEND inputs ${file})
  endforeach()
  set(zip ${TM_WIN_ZIP_DIR}/${target}.zip)
  add_custom_command(OUTPUT ${zip} ${commands}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip .
    DEPENDS ${target} ${inputs}
    COMMENT "Zip of ${target}: ${zip}"
    VERBATIM)
  add_custom_target(${target}_win_zip ALL DEPENDS ${zip})
endfunction()

if(NOT PROJECT_NAME STREQUAL "Tessermoor")
  return()
endif()

# ---- The engine's own build ----

set(TM_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
# OpenGL's header as the engine's sources and tests include it: without windows.h's macros.
include_directories(BEFORE ${PROJECT_SOURCE_DIR}/engine/platform/win/include)
set(TM_BUILD_TOUR OFF CACHE BOOL "" FORCE)
include(${PROJECT_SOURCE_DIR}/cmake/TessermoorPack.cmake)

set(TM_ENGINE_LIBS TessermoorWin::SDL TessermoorWin::SDL_mixer TessermoorWin::SDL_ttf OpenGL::GL Threads::Threads
                   pugixml::pugixml ZLIB::ZLIB PkgConfig::ZSTD TessermoorWin::program)
set(TM_PLATFORM_SOURCES engine/platform/win/msgbox_win.cpp engine/platform/win/window_win.cpp
                        engine/platform/win/main_win.cpp)
set(TM_PLATFORM_FILE_SOURCE engine/platform/win/file_win.cpp)
set(TM_PLATFORM_POSIX_SOURCES engine/platform/win/path_win.cpp engine/platform/win/signal_win.cpp)

if(TM_INSTALL)
  # The libraries beside the engine in its prefix, with this file and the pack tool of this
  # machine, so that a game finds all it needs there.
  install(FILES ${TM_WIN_DLLS} DESTINATION bin)
  install(DIRECTORY ${TM_WIN_LIBS}/include/SDL DESTINATION include)
  install(FILES ${TM_WIN_LIBS}/include/pugixml.hpp ${TM_WIN_LIBS}/include/pugiconfig.hpp ${TM_WIN_LIBS}/include/zlib.h
                ${TM_WIN_LIBS}/include/zconf.h ${TM_WIN_LIBS}/include/zstd.h ${TM_WIN_LIBS}/include/zstd_errors.h
          DESTINATION include)
  install(FILES ${TM_WIN_LIBS}/lib/libSDL.dll.a ${TM_WIN_LIBS}/lib/libSDL_mixer.dll.a ${TM_WIN_LIBS}/lib/libSDL_ttf.dll.a
                ${TM_WIN_LIBS}/lib/libpugixml.a ${TM_WIN_LIBS}/lib/libz.a ${TM_WIN_LIBS}/lib/libzstd.a
          DESTINATION lib)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/TessermoorWin.cmake DESTINATION lib/cmake/Tessermoor)
  install(PROGRAMS ${TM_HOST_SPK} DESTINATION libexec/tessermoor)
endif()
