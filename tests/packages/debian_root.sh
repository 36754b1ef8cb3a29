#!/usr/bin/env bash
# A fresh Debian root of this machine's release (debootstrap minbase, from
# the mirror this machine's apt uses) in which in_debian_root.sh installs the
# Debian packages and uses them, in namespaces of its own
# (scripts/lib/debian_root.sh): every process started inside, a server too,
# ends with it.
#   debian_root.sh ROOT PACKAGE_DIR [NPM_PROJECT]
# ROOT is a new folder inside a private one (debootstrap's log goes beside
# it); NPM_PROJECT, an npm project with consumer.js and npm-version, is run
# there on Debian's Node.js.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/debian_root.sh"
root="$1" packages="$2" npm_project="${3:-}"

# The packages were built here, against this release's libraries.
release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
debian_root_make "$release" "$root" "$(dirname "$root")/debootstrap.log"

checks="$root/checks"
mkdir -m 700 "$checks" "$checks/packages"
cp "$packages"/*.deb "$checks/packages/"
cp "$here/in_debian_root.sh" "$here/../install/consumer/consumer.c" "$checks/"
if [[ -n "$npm_project" ]]; then
  cp -a "$npm_project" "$checks/npm-project"
fi

debian_root_run "$root" /bin/sh /checks/in_debian_root.sh
