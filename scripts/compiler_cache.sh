# scripts/compiler_cache.sh, sourced by the build scripts: tm_compiler_cache holds the CMake
# settings that put ccache in front of the compilers when it is installed (none otherwise).
# Paths under the repository are hashed relative to it and the working folder is left out,
# so a fresh clone's builds take from the cache what any clone on this machine compiled
# from the same sources with the same flags; precompiled headers are cached too.
# TM_COMPILER_CACHE=0 builds without it.
tm_compiler_cache=()
if [[ ${TM_COMPILER_CACHE:-1} != 0 ]] && command -v ccache >/dev/null; then
  tm_cache_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  tm_cache_launcher="env;CCACHE_BASEDIR=$tm_cache_root;CCACHE_NOHASHDIR=1"
  tm_cache_launcher+=";CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  tm_compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER="$tm_cache_launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$tm_cache_launcher")
  unset tm_cache_root tm_cache_launcher
fi
