# The Windows build: the engine and its games cross-built with MinGW-w64
# (cmake/mingw-w64.cmake), against the libraries scripts/win/libs.sh builds from Debian's
# source packages. In the engine's own build (scripts/build.sh build-win) TM_WIN_LIBS names
# that prefix and TM_HOST_SPK the pack tool built for this machine; in the installed
# package (build-win/prefix) the libraries and bin/spk lie in the package's own prefix.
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

# The pack tool runs on this machine (the installed package names it before this file).
if(NOT TARGET Tessermoor::spk)
  if(NOT TM_HOST_SPK OR NOT EXISTS ${TM_HOST_SPK})
    message(FATAL_ERROR "TM_HOST_SPK must name the pack tool built for this machine")
  endif()
  add_executable(Tessermoor::spk IMPORTED GLOBAL)
  set_target_properties(Tessermoor::spk PROPERTIES IMPORTED_LOCATION ${TM_HOST_SPK})
endif()

# What a game carries (tessermoor_add_game, cmake/TessermoorGame.cmake): SDL's three DLLs,
# and the licences of the libraries in them and in the program.
set(TM_WIN_DLLS ${TM_WIN_LIBS}/bin/SDL.dll ${TM_WIN_LIBS}/bin/SDL_mixer.dll ${TM_WIN_LIBS}/bin/SDL_ttf.dll)
set_property(GLOBAL PROPERTY TESSERMOOR_WIN_DLLS ${TM_WIN_DLLS})
set_property(GLOBAL PROPERTY TESSERMOOR_WIN_LICENCES ${TM_WIN_LIBS}/share/licences)

if(NOT PROJECT_NAME STREQUAL "Tessermoor")
  return()
endif()

# ---- The engine's own build ----

set(TM_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
# Every game's zip is part of the default build, in TM_WIN_ZIP_DIR.
set(TM_WIN_ZIP_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Where the games' zips go")
set_property(GLOBAL PROPERTY TESSERMOOR_WIN_ZIP_DIR ${TM_WIN_ZIP_DIR})
add_custom_target(tm_win_zips ALL)
# OpenGL's header as the engine's sources and tests include it: without windows.h's macros.
include_directories(BEFORE ${PROJECT_SOURCE_DIR}/engine/platform/win/include)
set(TM_BUILD_TOUR OFF CACHE BOOL "" FORCE)
include(${PROJECT_SOURCE_DIR}/cmake/TessermoorPack.cmake)

set(TM_ENGINE_LIBS TessermoorWin::SDL TessermoorWin::SDL_mixer TessermoorWin::SDL_ttf OpenGL::GL Threads::Threads
                   pugixml::pugixml ZLIB::ZLIB PkgConfig::ZSTD TessermoorWin::program)
set(TM_PLATFORM_SOURCES engine/platform/win/msgbox_win.cpp engine/platform/win/window_win.cpp
                        engine/platform/window_no_x11.cpp engine/platform/win/main_win.cpp)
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
  install(FILES ${TM_WIN_LIBS}/lib/libSDL.dll.a ${TM_WIN_LIBS}/lib/libSDL_mixer.dll.a
                ${TM_WIN_LIBS}/lib/libSDL_ttf.dll.a
                ${TM_WIN_LIBS}/lib/libpugixml.a ${TM_WIN_LIBS}/lib/libz.a ${TM_WIN_LIBS}/lib/libzstd.a
          DESTINATION lib)
  install(DIRECTORY ${TM_WIN_LIBS}/share/licences DESTINATION share)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/TessermoorWin.cmake DESTINATION lib/cmake/Tessermoor)
  install(PROGRAMS ${TM_HOST_SPK} DESTINATION bin RENAME spk)
endif()
