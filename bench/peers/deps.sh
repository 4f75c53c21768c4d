#!/usr/bin/env bash
# bench/peers/deps.sh
# Installs what the bunnymark against its peers needs besides the engine's own build
# (scripts/deps.sh): LÖVE, SFML's headers and libraries, perf for the profile, g++ and
# pkg-config to build the SFML program. As root it runs apt-get; otherwise it prints the
# command and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/deps.sh"

PACKAGES=(love libsfml-dev linux-perf g++ pkg-config procps)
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
