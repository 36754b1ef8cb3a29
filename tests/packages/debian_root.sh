#!/usr/bin/env bash
# A fresh Debian 12 root (debootstrap minbase, from the mirror this machine's
# apt uses) in which in_debian_root.sh installs the Debian packages and uses
# them. It runs in mount and PID namespaces of its own: /proc and /dev/shm
# are mounted there only, and every process started inside, a server too,
# ends with it.
#   debian_root.sh ROOT PACKAGE_DIR [NPM_PROJECT]
# ROOT is a new folder inside a private one (debootstrap's log goes beside
# it); NPM_PROJECT, an npm project with consumer.js and npm-version, is run
# there on Debian's Node.js.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$1" packages="$2" npm_project="${3:-}"

mirror="$(apt-cache policy | awk '/ bookworm\/main / && $2 ~ /^https?:/ { print $2; exit }')"
[[ -n "$mirror" ]] || { echo "no Debian 12 mirror among apt's sources" >&2; exit 1; }
log="$(dirname "$root")/debootstrap.log"
echo "::: debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1 ||
  { tail -20 "$log"; exit 1; }

cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts on its own in the root, and PostgreSQL makes no cluster:
# the checks start the one server they use.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/etc/postgresql-common"
echo 'create_main_cluster = false' >"$root/etc/postgresql-common/createcluster.conf"

checks="$root/checks"
mkdir -m 700 "$checks" "$checks/packages"
cp "$packages"/*.deb "$checks/packages/"
cp "$here/in_debian_root.sh" "$here/../install/consumer/consumer.c" "$checks/"
if [[ -n "$npm_project" ]]; then
  cp -a "$npm_project" "$checks/npm-project"
fi

unshare --mount --pid --fork --mount-proc="$root/proc" bash -c '
  set -e
  mkdir -p "$1/dev/shm"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$1/dev/shm"
  exec chroot "$1" /bin/sh /checks/in_debian_root.sh
' debian-root "$root"
