# The toolchain file for Windows programs, cross-built on Debian with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix, installed by scripts/deps.sh win). A game passes it with the
# Windows engine's prefix:
#   cmake -S mygame -B b -DCMAKE_TOOLCHAIN_FILE=<engine>/cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH=<engine>/build-win/prefix
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TM_MINGW_HOST x86_64-w64-mingw32)
# The posix flavour: its C++ runtime has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${TM_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_HOST}-windres)
# Libraries, headers and packages come from MinGW's own folder and the prefixes named,
# never from this machine's; programs (the pack tool) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_HOST} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
