#!/usr/bin/env bash
# scripts/web/libs.sh PREFIX
# Builds the libraries the engine links for the browser (pugixml, zlib, zstd) as
# WebAssembly from Debian's own source packages, fetched with `apt-get source`, and installs
# them under PREFIX (include/, lib/, lib/pkgconfig). PREFIX is a link into the cache that
# every clone on this machine shares (scripts/debian_source.sh): a set built once is not
# built again. Compiled with -pthread, as every object of a threaded WebAssembly program
# must be.
set -euo pipefail
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
export EMCC_CFLAGS="-pthread"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The deb-src entries, the fetch and the cache every clone shares.
source "$(dirname "$0")/../debian_source.sh"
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

libraries=(zlib pugixml zstd)
sources=(zlib pugixml libzstd)

# The libraries not yet built are fetched and built side by side: each spends most of its
# time in one process at a time (a configure script, a download).
build_all() {
  local todo=() pids=() failed=0 lib i
  for lib in "${libraries[@]}"; do built "$lib" || todo+=("$lib"); done
  for lib in "${todo[@]}"; do
    ("build_$lib"; mark "$lib") &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "building ${todo[$i]} for the web failed" >&2; failed=1; }
  done
  return "$failed"
}

# The set is known by its sources' files, the compiler and the recipes.
folder=$(debian_cache_folder web "$(debian_source_ids "${sources[@]}")" "$(emcc --version | head -n1)" \
           "$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null)" "$(cat "$0" "$(dirname "$0")/../debian_source.sh")")
link=$1
prefix=$folder
src=$prefix/src
mkdir -p "$src" "$prefix/include" "$prefix/lib/pkgconfig"
debian_cache_use "$folder" "$link" build_all
