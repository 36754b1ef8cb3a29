#!/usr/bin/env bash
# Tries the project as a new user's machine has it: a fresh minimal Debian
# root (debootstrap minbase, from the mirror this machine's apt uses) with
# only the README's build tools, a copy of this work tree's files (tracked
# and new, as a commit of them would hold), then the README's two commands.
#   scripts/fresh-root.sh [--ci] [--keep] bookworm|trixie [ROOT]
# --ci: the whole CI (.ci/run with CI=true) as well, then, with the Debian
#   packages it made installed, the test suite once more, and the plain CMake
#   commands (the default generator, no preset).
# --keep: keep ROOT afterwards (default: a new folder under build/, removed).
# Runs as root (debootstrap, chroot); prints each stage's time.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root_dir/scripts/lib/debian_root.sh"
ci=false keep=false own_folder=""
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --ci) ci=true ;;
    --keep) keep=true ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
release="${1:?usage: scripts/fresh-root.sh [--ci] [--keep] bookworm|trixie [ROOT]}"
case "$release" in bookworm | trixie) ;; *) echo "not a release this is tried on: $release" >&2; exit 2 ;; esac
[[ "$(id -u)" == 0 ]] || { echo "scripts/fresh-root.sh runs as root (debootstrap, chroot)" >&2; exit 2; }
if [[ -n "${2:-}" ]]; then
  root="$2"
else
  mkdir -p "$root_dir/build"
  own_folder="$(mktemp -d "$root_dir/build/fresh-$release.XXXXXX")"
  root="$own_folder/root"
fi
[[ ! -e "$root" ]] || { echo "$root exists: the root must be new" >&2; exit 2; }
mkdir -p "$(dirname "$root")"
# The root and a folder of its logs beside it are this run's own; nothing
# else near them is removed (a root given by path may lie in a folder of
# the user's).
mkdir "$root"
logs="$(mktemp -d "$root.logs.XXXXXX")"
if ! $keep; then
  trap 'rm -rf --one-file-system "$root" "$logs" ${own_folder:+"$own_folder"}' EXIT
fi

# stage NAME: ends the stage before it with its time, and starts NAME.
stage_name="" stage_start=$SECONDS
stage() {
  [[ -z "$stage_name" ]] || echo "::: [$release] $stage_name: $((SECONDS - stage_start)) s"
  stage_name="$1" stage_start=$SECONDS
  echo "::: [$release] $stage_name"
}
stage "debootstrap"
debian_root_make "$release" "$root" "$logs/debootstrap-$release.log"

stage "the README's build tools"
# The list of the README's "Two commands".
tools="g++ cmake ninja-build libgtest-dev python3 git"
debian_root_run "$root" /bin/sh -c "export DEBIAN_FRONTEND=noninteractive &&
  apt-get update -q && apt-get install -y -q --no-install-recommends $tools" >"$logs/tools.log" 2>&1 ||
  { tail -30 "$logs/tools.log"; exit 1; }

stage "a copy of the work tree"
source_copy="$root/src/korin_encrypt"
mkdir -p "$source_copy"
(cd "$root_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e "$file" || -L "$file" ]] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -xf - -C "$source_copy"
# The shared folder beside the project, as CI has it.
if [[ -d "$root_dir/../shared" ]]; then
  cp -a "$root_dir/../shared" "$root/src/shared"
fi
(cd "$source_copy" && git init -q && git add -A && git -c user.name=fresh-root -c user.email=fresh-root@localhost \
  commit -q -m "the work tree")
in_root() { debian_root_run "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  "$@"; }

stage "scripts/run-sample.sh"
in_root /bin/bash -c 'cd /src/korin_encrypt && scripts/run-sample.sh'
stage "scripts/test.sh"
in_root /bin/bash -c 'cd /src/korin_encrypt && scripts/test.sh'
if $ci; then
  stage "CI=true bash .ci/run"
  in_root CI=true /bin/bash -c 'cd /src/korin_encrypt && bash .ci/run </dev/null'
  stage "the test suite beside the project's installed Debian packages"
  in_root /bin/bash -c 'cd /src/korin_encrypt && export DEBIAN_FRONTEND=noninteractive &&
    apt-get install -y -q --no-install-recommends ./dist/*.deb >/tmp/debs.log 2>&1 || { cat /tmp/debs.log; exit 1; }
    rm -rf build/default && scripts/test.sh'
  stage "cmake -S . -B build && cmake --build build && ctest --test-dir build"
  in_root CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" /bin/bash -c 'cd /src/korin_encrypt && rm -rf build/plain &&
    cmake -S . -B build/plain && cmake --build build/plain && ctest --test-dir build/plain -j "$(nproc)"'
fi
stage "done: every command passed in $SECONDS s"
