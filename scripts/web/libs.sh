#!/usr/bin/env bash
# scripts/web/libs.sh PREFIX
# Builds the libraries the engine links for the browser (pugixml, zlib, zstd, FreeType and
# SDL_ttf) as WebAssembly from Debian's own source packages, fetched with `apt-get source`,
# and installs them under PREFIX (include/, lib/, lib/pkgconfig). PREFIX is a link into the
# cache that every clone on this machine shares (scripts/debian_source.sh): a set built once
# is not built again. Compiled with -pthread, as every object of a threaded WebAssembly
# program must be.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
export EMCC_CFLAGS="-pthread"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The deb-src entries, the fetch and the cache every clone shares.
source "$root/scripts/debian_source.sh"
fetch() { debian_source_fetch "$1" "$src"; }
built() { debian_cache_built "$1"; }
mark() { debian_cache_mark "$1"; }

build_zlib() {
  local dir
  dir=$(fetch zlib)
  rm -rf "$dir/wasm" && mkdir "$dir/wasm"
  # zlib's own configure: a static library only.
  (cd "$dir/wasm" && CHOST=wasm32 emconfigure ../configure --static --prefix="$prefix" >/dev/null &&
     emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)
}

build_pugixml() {
  local dir
  dir=$(fetch pugixml)
  emcmake cmake -S "$dir" -B "$dir/wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DPUGIXML_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$dir/wasm" -j "$jobs" >/dev/null
  cmake --install "$dir/wasm" >/dev/null
}

build_zstd() {
  local dir
  dir=$(fetch libzstd)
  # The engine only reads zstd (Tiled's compressed layers): the library's own Makefile builds
  # the decompressor alone, without the legacy formats, in C (no x86 assembly).
  emmake make -C "$dir/lib" -j"$jobs" libzstd.a ZSTD_LIB_COMPRESSION=0 ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_ASM=1 >/dev/null
  cp "$dir/lib/libzstd.a" "$prefix/lib/"
  cp "$dir/lib/zstd.h" "$dir/lib/zstd_errors.h" "$prefix/include/"
}

build_freetype() {
  local dir
  dir=$(fetch freetype)
  # TrueType, OpenType, WOFF and FreeType's other formats, with the zlib built here (its
  # own copy of zlib would clash with it); without bzip2, PNG colour glyphs, HarfBuzz and
  # WOFF2's Brotli.
  emcmake cmake -S "$dir" -B "$dir/wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$dir/wasm" -j "$jobs" >/dev/null
  cmake --install "$dir/wasm" >/dev/null
}

# SDL_ttf 2.0 is one C file over FreeType. It reads fonts through SDL_RWops and renders into
# SDL surfaces: it is compiled against the SDL the engine's web build uses, the browser's
# behind the engine's own header (engine/platform/web/include/SDL.h), whose memory streams
# and surfaces it then uses as the engine does. That header takes SDL 1.2's key symbols from
# the system's SDL 1.2 headers, as the engine's build does.
build_sdl_ttf() {
  local dir keys
  dir=$(fetch sdl-ttf2.0)
  keys=$dir/wasm/sdl12
  mkdir -p "$keys"
  cp /usr/include/SDL/SDL_keysym.h "$keys/"
  emcc -O2 -c "$dir/SDL_ttf.c" -o "$dir/wasm/SDL_ttf.o" -I"$root/engine/platform/web/include" -I"$keys" \
    -I"$prefix/include/freetype2"
  rm -f "$prefix/lib/libSDL_ttf.a"
  emar rcs "$prefix/lib/libSDL_ttf.a" "$dir/wasm/SDL_ttf.o"
  cp "$dir/SDL_ttf.h" "$prefix/include/"
}

# FreeType first: SDL_ttf is compiled against its headers.
build_ttf() {
  build_freetype
  build_sdl_ttf
}

# The libraries not yet built are fetched and built side by side: each spends most of its
# time in one process at a time (a configure script, a download). Those that link another
# come in a second round, once the first is built (FreeType reads compressed fonts, WOFF
# and gzip, through zlib).
first=(zlib pugixml zstd)
second=(ttf)
sources=(zlib pugixml libzstd freetype sdl-ttf2.0)
# build_round LIBRARY...: the ones not built yet, side by side; false if one failed.
build_round() {
  local lib pids=() names=() failed=0 i
  for lib in "$@"; do
    built "$lib" && continue
    ("build_$lib"; mark "$lib") &
    pids+=($!)
    names+=("$lib")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "building ${names[$i]} for the web failed" >&2; failed=1; }
  done
  return "$failed"
}
build_all() {
  mkdir -p "$src" "$prefix/include" "$prefix/lib/pkgconfig"
  build_round "${first[@]}"
  build_round "${second[@]}"
}

# The set is known by its sources' files, the compiler and the recipes, with the engine's
# SDL header that SDL_ttf is compiled against.
folder=$(debian_cache_folder web "$(debian_source_ids "${sources[@]}")" "$(emcc --version | head -n1)" \
           "$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null)" \
           "$(cat "$0" "$root/scripts/debian_source.sh" "$root"/engine/platform/web/include/*.h)")
prefix=$folder
src=$prefix/src
debian_cache_use "$folder" "$1" build_all
