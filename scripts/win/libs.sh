#!/usr/bin/env bash
# scripts/win/libs.sh PREFIX
# Cross-builds the libraries the engine links on Windows with MinGW-w64 from Debian's own
# source packages, fetched with `apt-get source`, and installs them under PREFIX (bin/ the
# DLLs, include/, lib/): SDL 1.2 (Debian's classic SDL 1.2.15: the archive serves
# sdl12-compat's description but not its sources), SDL_mixer 1.2 with libogg and libvorbis,
# SDL_ttf 2.0 with FreeType, pugixml, zlib and zstd, each with its licence (Debian's copyright
# file) in share/licences/ for the games' zips; and for the engine's tests GoogleTest, from
# the sources Debian's googletest package ships, and libpng, which reads their pictures.
# SDL and its two companions are DLLs (the LGPL's way: a player may swap them), everything
# else is linked into them or into the program. PREFIX is a link into the cache every clone on this machine shares
# (scripts/debian_source.sh): a set built once is not built again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
host=x86_64-w64-mingw32
build=$(gcc -dumpmachine)
command -v $host-gcc-posix >/dev/null || { echo "MinGW-w64 is missing: scripts/deps.sh win" >&2; exit 1; }

source "$root/scripts/debian_source.sh"
fetch() { debian_source_fetch "$1" "$src"; }

# What every recipe builds with. The posix flavour of the compilers, whose C++ runtime has
# std::thread. Libraries that link the C runtime's helpers take them statically, so no
# compiler DLL travels with a game.
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
export WINDRES=$host-windres RC=$host-windres
export PKG_CONFIG_LIBDIR= PKG_CONFIG_PATH=
export CFLAGS="-O2" CXXFLAGS="-O2"
# configure scripts of the autotools: the build is a cross build, said outright, so none of
# them tries to run a test program (which Wine could answer).
configure_host() { ./configure --host=$host --build="$build" --prefix="$prefix" "$@" >/dev/null; }
# Old libtool scripts turn paths into Windows ones with winepath, which starts Wine and makes
# a ~/.wine as it goes: a stand-in that knows no answer keeps the paths as they are.
stand_ins=$(mktemp -d)
trap 'rm -rf "$stand_ins"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$stand_ins/winepath"
chmod +x "$stand_ins/winepath"
export PATH=$stand_ins:$PATH
# A library that links others built here finds them in the prefix.
use_prefix() {
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib -static-libgcc" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
}
cmake_host() {
  cmake -S "$1" -B "$1/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "${@:2}" >/dev/null
  cmake --build "$1/win" -j "$jobs" >/dev/null
  cmake --install "$1/win" >/dev/null
}

build_zlib() {
  local dir
  dir=$(fetch zlib)
  rm -rf "$dir/win" && mkdir "$dir/win"
  # zlib's own configure, a static library only (Debian's sources have no win32/ folder).
  (cd "$dir/win" && CHOST=$host ../configure --static --prefix="$prefix" >/dev/null &&
     make -j"$jobs" libz.a >/dev/null && make install >/dev/null)
}

build_pugixml() { cmake_host "$(fetch pugixml)" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF; }

build_zstd() {
  local dir
  dir=$(fetch libzstd)
  # The engine only reads zstd (Tiled's compressed layers): the decompressor alone.
  make -C "$dir/lib" -j"$jobs" libzstd.a ZSTD_LIB_COMPRESSION=0 ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_ASM=1 >/dev/null
  cp "$dir/lib/libzstd.a" "$prefix/lib/"
  cp "$dir/lib/zstd.h" "$dir/lib/zstd_errors.h" "$prefix/include/"
}

build_vorbis() {
  local dir
  dir=$(fetch libogg)
  (cd "$dir" && configure_host --disable-shared && make -j"$jobs" >/dev/null && make install >/dev/null)
  dir=$(fetch libvorbis)
  (cd "$dir" && use_prefix && configure_host --disable-shared --disable-oggtest --disable-docs --disable-examples &&
     make -C lib -j"$jobs" >/dev/null && make -C lib install >/dev/null && make -C include install >/dev/null &&
     make install-pkgconfigDATA >/dev/null)
}

build_freetype() {
  local dir
  dir=$(fetch freetype)
  # No other library inside: the engine's fonts are plain TrueType files. SDL_ttf's
  # configure asks freetype-config.
  (cd "$dir" && CC_BUILD=gcc configure_host --disable-shared --enable-freetype-config --with-zlib=no --with-bzip2=no \
                  --with-png=no --with-harfbuzz=no --with-brotli=no &&
     make -j"$jobs" >/dev/null && make install >/dev/null)
}

build_sdl() {
  local dir
  dir=$(fetch libsdl1.2)
  # The engine brings its own entry (engine/platform/win/): SDL's leaves standard output
  # where it is.
  (cd "$dir" && configure_host --disable-static --disable-stdio-redirect --disable-cdrom --disable-nasm &&
     make -j"$jobs" >/dev/null && make install >/dev/null)
}

build_sdl_mixer() {
  local dir
  dir=$(fetch sdl-mixer1.2)
  # Sounds in WAV and music in Ogg Vorbis, what the engine plays, the static Vorbis linked
  # in (its configure links vorbisfile alone, which needs the two under it); its sample
  # programs do not link, so the library is built alone.
  (cd "$dir" && use_prefix && LIBS="-lvorbis -logg" configure_host --disable-static --with-sdl-prefix="$prefix" \
                  --enable-music-wave --enable-music-ogg --disable-music-ogg-shared --disable-music-mod \
                  --disable-music-midi --disable-music-mp3 --disable-music-flac --disable-music-cmd &&
     { grep -q -- -DOGG_MUSIC Makefile || { echo "SDL_mixer's configure found no Ogg Vorbis" >&2; exit 1; }; } &&
     make -j"$jobs" build/libSDL_mixer.la >/dev/null && make install-hdrs install-lib >/dev/null)
}

build_sdl_ttf() {
  local dir
  dir=$(fetch sdl-ttf2.0)
  (cd "$dir" && use_prefix && configure_host --disable-static --with-sdl-prefix="$prefix" \
                  --with-freetype-prefix="$prefix" --without-x &&
     make -j"$jobs" libSDL_ttf.la >/dev/null &&
     make install-libLTLIBRARIES install-libSDL_ttfincludeHEADERS install-pkgconfigDATA >/dev/null)
}

build_png() {
  local dir
  dir=$(fetch libpng1.6)
  # The library alone (its test programs are not needed here).
  (cd "$dir" && use_prefix && configure_host --disable-shared &&
     make -j"$jobs" libpng16.la >/dev/null && make install-libLTLIBRARIES install-pkgincludeHEADERS \
       install-nodist_pkgincludeHEADERS install-pkgconfigDATA install-header-links install-library-links >/dev/null)
}

build_gtest() {
  rm -rf "$src/googletest" && cp -r /usr/src/googletest "$src/googletest"
  cmake_host "$src/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

# Each library with the ones it needs built first; the rest side by side, since each spends
# much of its time in one process at a time (a configure script, a download).
libraries=(zlib pugixml zstd vorbis freetype sdl gtest png sdl_mixer sdl_ttf)
sources=(zlib pugixml libzstd libogg libvorbis freetype libsdl1.2 sdl-mixer1.2 sdl-ttf2.0 libpng1.6)
needs_sdl_mixer="sdl vorbis"
needs_sdl_ttf="sdl freetype"
needs_png="zlib"

build_one() {
  local lib=$1 need needs="needs_$1"
  debian_cache_built "$lib" && return 0
  for need in ${!needs:-}; do
    while [[ ! -f $prefix/.built-$need ]]; do
      [[ -f $prefix/.failed-$need ]] && return 1
      sleep 0.2
    done
  done
  # Run apart and waited for, so that the recipe stops at its first failing command.
  # What the recipe prints goes to its log, shown when it fails.
  local log=$prefix/build-$lib.log
  ("build_$lib") >"$log" 2>&1 &
  if wait $!; then
    debian_cache_mark "$lib"
  else
    touch "$prefix/.failed-$lib"
    tail -n 40 "$log" >&2
    echo "building $lib for Windows failed: see $log" >&2
    return 1
  fi
}

# What a game's zip carries of the licences: each library's that is in a game (all but
# libpng's, which only the tests use), and MinGW-w64's, whose winpthread is linked into the
# program; each under its source package's name.
licences() {
  local dir name
  mkdir -p "$prefix/share/licences"
  for dir in "$src"/*/; do
    name=$(basename "$dir")
    name=${name%%-[0-9]*}
    [[ -f $dir/debian/copyright && $name != libpng1.6 ]] || continue
    cp "$dir/debian/copyright" "$prefix/share/licences/$name.txt"
  done
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$prefix/share/licences/mingw-w64.txt"
}

build_all() {
  local pids=() lib pid failed=0
  rm -f "$prefix"/.failed-*
  mkdir -p "$src" "$prefix/include" "$prefix/lib"
  for lib in "${libraries[@]}"; do
    build_one "$lib" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [[ $failed -eq 0 ]] || return 1
  # The DLLs travel with every game: without their symbols they are a third of the size.
  $STRIP --strip-unneeded "$prefix"/bin/*.dll
  licences
}

# The set is known by its sources' files, the compilers, GoogleTest's version and the recipes.
compilers=$(dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
              mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 googletest 2>/dev/null)
folder=$(debian_cache_folder win "$(debian_source_ids "${sources[@]}")" "$compilers" \
           "$(cat "$0" "$root/scripts/debian_source.sh" "$root/cmake/mingw-w64.cmake")")
prefix=$folder
src=$prefix/src
debian_cache_use "$folder" "$1" build_all
