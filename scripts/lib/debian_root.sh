# Fresh minimal Debian roots, for trying the project as a new machine has it
# (scripts/fresh-root.sh) and for installing its packages as users do
# (tests/packages/debian_root.sh). Sourced by bash scripts.

# debian_root_mirror: the Debian archive this machine's apt uses.
debian_root_mirror() {
  apt-cache policy | awk '$2 ~ /^https?:/ && $2 !~ /security/ && $3 ~ /\/main$/ { print $2; exit }'
}

# debian_root_make RELEASE ROOT LOG: debootstraps RELEASE (minbase) into the
# new folder ROOT from apt's mirror, with the release's updates and security
# archives where this machine's apt has them. No service starts on its own
# there, and PostgreSQL makes no cluster: what runs in the root starts what it
# uses.
debian_root_make() {
  local release="$1" root="$2" log="$3" mirror security
  mirror="$(debian_root_mirror)"
  [[ -n "$mirror" ]] || { echo "no Debian archive among apt's sources" >&2; return 1; }
  echo "::: debootstrap --variant=minbase $release from $mirror"
  debootstrap --variant=minbase "$release" "$root" "$mirror" >"$log" 2>&1 ||
    { tail -20 "$log" >&2; return 1; }
  security="$(apt-cache policy | awk '$2 ~ /^https?:/ && $2 ~ /security/ { print $2; exit }')"
  {
    echo "deb $mirror $release main"
    echo "deb $mirror $release-updates main"
    [[ -z "$security" ]] || echo "deb $security $release-security main"
  } >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The certificate authorities this machine trusts (a proxy's too), one a
  # file where the root's ca-certificates, once installed, adds them to its own.
  mkdir -p "$root/usr/local/share/ca-certificates"
  if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
    awk -v folder="$root/usr/local/share/ca-certificates" '
      /-BEGIN CERTIFICATE-/ { file = sprintf("%s/this-machine-%03d.crt", folder, ++count) }
      file { print > file }
      /-END CERTIFICATE-/ { close(file); file = "" }' /etc/ssl/certs/ca-certificates.crt
  fi
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mkdir -p "$root/etc/postgresql-common"
  echo 'create_main_cluster = false' >"$root/etc/postgresql-common/createcluster.conf"
}

# debian_root_run ROOT COMMAND...: runs COMMAND as root in ROOT, in mount and
# PID namespaces of its own: ROOT is a mount point there (so that its own
# mount table lists "/", as a machine's does), /proc, /sys, /dev/pts and
# /dev/shm are mounted there only, and every process started inside, a server
# too, ends with it.
debian_root_run() {
  local root="$1"
  shift
  unshare --mount --pid --fork bash -c '
    set -e
    root="$1"
    shift
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
    mkdir -p "$root/dev/shm" "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    [[ -e "$root/dev/ptmx" ]] || touch "$root/dev/ptmx"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
    exec chroot "$root" "$@"
  ' debian-root "$root" "$@"
}
