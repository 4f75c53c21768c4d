#!/usr/bin/env bash
# scripts/deps.sh [run|web|win|test|peers]
# Installs the Debian packages that building and running the engine needs ("run": the
# engine, the pack tool, the examples, the test suite and its tour under a private X
# server), or those and the web build's ("web": emscripten, and what builds the libraries
# from Debian's sources), or those and the Windows build's ("win": MinGW-w64, Wine to run
# the programs, what builds the libraries from Debian's sources), or all of those and what
# the tests need besides ("test", the default: the browser stage plays the pages in
# Chromium, the Windows stage under Wine), or all of those and the bunnymark's peers
# ("peers": LÖVE, SFML, perf for bench/peers/).
# As root it runs apt-get; otherwise it prints the command and stops.
set -euo pipefail

RUN_PACKAGES=(
  cmake ninja-build make g++ pkg-config
  ccache                     # a fresh clone compiles only what no clone on this machine compiled before
  libsdl1.2-compat-dev libgl-dev libgl1-mesa-dri libx11-dev libxtst-dev libpng-dev
  libsdl-mixer1.2-dev        # sound
  libsdl-ttf2.0-dev          # TrueType fonts
  libpugixml-dev zlib1g-dev libzstd-dev   # levels from the Tiled editor
  xvfb
  ffmpeg                     # tools/tm-replay-frames: a replay's frames as a GIF or a video
)
WEB_PACKAGES=(
  emscripten node-acorn   # the compiler; acorn for its JavaScript optimizer
  dpkg-dev                # apt-get source unpacks pugixml, zlib and zstd to build for the web
)
WIN_PACKAGES=(
  g++-mingw-w64-x86-64-posix   # the cross compilers, with the posix thread model
  wine wine64                  # runs the Windows programs: the tests, and a game tried out
  dpkg-dev                     # apt-get source unpacks the libraries to build for Windows
  googletest                   # its sources, built for the Windows tests
)
TEST_PACKAGES=(
  chromium python3-websockets   # the browser stage: headless Chromium, driven over DevTools
  clang libclang-rt-14-dev   # the pack fuzzer
  libsdl2-dev                # virtual game controllers
  libgtest-dev libbenchmark-dev
  xdotool x11-utils
  universal-ctags            # the table of what crosses the threads is checked against the code
  unzip                      # the package test unpacks a game's zip as a player does
  tiled                      # writes the test maps in every encoding it knows
)

PEER_PACKAGES=(
  love libsfml-dev   # the engines the bunnymark is measured against
  linux-perf procps  # its profile, and the processes' CPU
)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-test}" in
  run) ;;
  web) PACKAGES+=("${WEB_PACKAGES[@]}") ;;
  win) PACKAGES+=("${WIN_PACKAGES[@]}") ;;
  test) PACKAGES+=("${WEB_PACKAGES[@]}" "${WIN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  peers) PACKAGES+=("${WEB_PACKAGES[@]}" "${WIN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PEER_PACKAGES[@]}") ;;
  *) echo "usage: scripts/deps.sh [run|web|win|test|peers]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run as root:" >&2
  echo "  $cmd" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
