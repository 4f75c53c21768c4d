# scripts/debian_source.sh, sourced by the scripts that build libraries from Debian's own
# source packages for another platform (scripts/web/libs.sh, scripts/win/libs.sh): the
# deb-src entries apt-get source needs, the fetch of a source package, and the cache of the
# built libraries that every clone on this machine shares.
#
# The cache: one folder for each set of libraries, named by a key of everything that
# changes what is built (the source packages' files as Debian names them, with their
# checksums; the compiler's version; the building script and this one). A clone's PREFIX is
# a link to its folder, where the libraries are built and installed in place (their
# pkg-config and config scripts name the folder), so a second clone links to the same
# folder and builds nothing. The downloaded source packages are kept beside, shared by
# every set. The cache lives in $TM_CACHE_DIR, by default ~/.cache/tessermoor.
debian_cache_root=${TM_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessermoor}

# The deb-src entries: one file of our own beside Debian's, made from the deb entries once
# (as root).
debian_source_add_entries() {
  local list=/etc/apt/sources.list.d/tessermoor-deb-src.sources
  if [[ ! -f $list ]]; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "apt-get source needs deb-src entries: run $0 once as root" >&2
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

# debian_source_ids PACKAGE...: the files of each source package, one "name checksum" line
# each, as apt-get source would fetch them now (the newest version). The deb-src entries
# are made first when apt has none.
debian_source_ids() {
  local ids
  ids=$(apt-get source --print-uris -qq "$@" 2>/dev/null | awk '{print $2, $4}')
  if ! grep -q '\.dsc ' <<<"$ids"; then
    debian_source_add_entries
    ids=$(apt-get source --print-uris -qq "$@" | awk '{print $2, $4}')
  fi
  [[ $(grep -c '\.dsc ' <<<"$ids") -eq $# ]] || { echo "apt-get source knows none of: $*" >&2; exit 1; }
  echo "$ids"
}

# debian_source_download PACKAGE: the source package's .dsc in the shared downloads folder,
# downloaded once; prints its path. The newest source first; a mirror that lacks a security
# update's source still has the release's.
debian_source_download() {
  local downloads=$debian_cache_root/downloads codename dsc spec
  mkdir -p "$downloads"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  for spec in "$1" ${codename:+"$1/$codename"}; do
    dsc=$(apt-get source --print-uris -qq "$spec" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2; exit}')
    [[ -n $dsc ]] || continue
    # Two builds may want the same package at once: one downloads, the other waits.
    (
      flock 9
      [[ -f $downloads/$dsc.done ]] && exit 0
      cd "$downloads" && apt-get source --download-only -qq "$spec" >/dev/null 2>&1 && touch "$dsc.done"
    ) 9>"$downloads/.lock-$1" || continue
    [[ -f $downloads/$dsc.done ]] && { echo "$downloads/$dsc"; return 0; }
  done
  echo "apt-get source $1 failed" >&2
  exit 1
}

# debian_source_fetch PACKAGE FOLDER: the source package unpacked (Debian's patches applied)
# under FOLDER, once; prints its folder.
debian_source_fetch() {
  local dir dsc
  mkdir -p "$2"
  dir=$(find "$2" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  if [[ -z $dir ]]; then
    dsc=$(debian_source_download "$1")
    (cd "$2" && dpkg-source --no-check -x "$dsc" >/dev/null 2>&1) || { echo "unpacking $dsc failed" >&2; exit 1; }
    dir=$(find "$2" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  fi
  echo "$dir"
}

# debian_cache_folder NAME TEXT...: the cache's folder for a set of libraries whose result
# depends on TEXT (the source ids, the compiler's version, the recipe).
debian_cache_folder() {
  local name=$1 key
  shift
  key=$(printf '%s\n' "$@" | sha256sum | cut -c1-16)
  echo "$debian_cache_root/$name-$key"
}

# debian_cache_use FOLDER PREFIX BUILD: makes PREFIX a link to FOLDER, running BUILD (a
# command) first unless FOLDER is complete. A second build of the same set waits for the
# first; a set left unfinished is built on from where it stopped (BUILD skips the libraries
# debian_cache_built names). The sources under FOLDER/src are removed once it is complete.
debian_cache_use() {
  # Names of their own: BUILD sees the caller's variables (a recipe's $prefix).
  local cache_folder=$1 cache_link=$2 cache_build=$3
  mkdir -p "$cache_folder"
  (
    flock 9
    [[ -f $cache_folder/.complete ]] && exit 0
    debian_cache_current=$cache_folder
    "$cache_build"
    rm -rf "$cache_folder/src"
    touch "$cache_folder/.complete"
  ) 9>"$cache_folder.lock"
  # A PREFIX of a clone from before the cache is a folder of its own: it gives way.
  [[ -L $cache_link || ! -e $cache_link ]] || rm -rf "$cache_link"
  mkdir -p "$(dirname "$cache_link")"
  ln -sfn "$cache_folder" "$cache_link"
}

# debian_cache_built LIBRARY / debian_cache_mark LIBRARY: one library of the set that BUILD
# is making has been built.
debian_cache_built() { [[ -f $debian_cache_current/.built-$1 ]]; }
debian_cache_mark() { touch "$debian_cache_current/.built-$1"; }
