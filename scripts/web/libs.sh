#!/usr/bin/env bash
# scripts/web/libs.sh PREFIX
# Builds the libraries the engine links for the browser (pugixml, zlib, zstd) as
# WebAssembly from Debian's own source packages, fetched with `apt-get source`, and installs
# them under PREFIX (include/, lib/, lib/pkgconfig). Each is built once and kept: a library
# whose stamp is in PREFIX is not built again. Compiled with -pthread, as every object of a
# threaded WebAssembly program must be.
set -euo pipefail
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
src=$prefix/src
mkdir -p "$src" "$prefix/include" "$prefix/lib/pkgconfig"
jobs=$(nproc 2>/dev/null || echo 2)
export EMCC_CFLAGS="-pthread"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# apt-get source needs a deb-src line for the suites the machine installs from: one file of
# our own beside Debian's, made from the deb entries once (as root).
sources_ready() { apt-get source --print-uris pugixml 2>/dev/null | grep -q "\.dsc"; }
add_deb_src() {
  local list=/etc/apt/sources.list.d/tessermoor-deb-src.sources
  if [[ ! -f $list ]]; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "apt-get source needs deb-src entries: run scripts/web/libs.sh once as root" >&2
      exit 1
    fi
    # The deb entries of Debian's own sources, with their type turned to deb-src.
    sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
      sed 's/^Types:.*/Types: deb-src/' >"$list"
    if [[ ! -s $list ]] && [[ -f /etc/apt/sources.list ]]; then
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${list%.sources}.list"
      rm -f "$list"
    fi
  fi
  apt-get update -qq
}

# fetch PACKAGE: the source package unpacked under $src; prints its folder.
fetch() {
  local dir
  dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  if [[ -z $dir ]]; then
    sources_ready || add_deb_src
    # The newest source first; a mirror that lacks a security update's source still has the
    # release's.
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    (cd "$src" && { apt-get source -qq "$1" >/dev/null 2>&1 ||
                    { [[ -n $codename ]] && apt-get source -qq "$1/$codename" >/dev/null 2>&1; }; }) ||
      { echo "apt-get source $1 failed" >&2; exit 1; }
    dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  fi
  echo "$dir"
}

built() { [[ -f $prefix/.built-$1 ]]; }
mark() { touch "$prefix/.built-$1"; }

if ! built zlib; then
  dir=$(fetch zlib)
  rm -rf "$dir/wasm" && mkdir "$dir/wasm"
  # zlib's own configure: a static library only.
  (cd "$dir/wasm" && CHOST=wasm32 emconfigure ../configure --static --prefix="$prefix" >/dev/null &&
     emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)
  mark zlib
fi

if ! built pugixml; then
  dir=$(fetch pugixml)
  emcmake cmake -S "$dir" -B "$dir/wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DPUGIXML_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$dir/wasm" -j "$jobs" >/dev/null
  cmake --install "$dir/wasm" >/dev/null
  mark pugixml
fi

if ! built zstd; then
  dir=$(fetch libzstd)
  # The library alone, without its programs or its legacy formats.
  emcmake cmake -S "$dir/build/cmake" -B "$dir/wasm" -DCMAKE_BUILD_TYPE=Release \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$dir/wasm" -j "$jobs" >/dev/null
  cmake --install "$dir/wasm" >/dev/null
  mark zstd
fi
