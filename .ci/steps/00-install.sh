#!/usr/bin/env bash
# Installs what a fresh machine lacks. The package list is .ci/packages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
mapfile -t packages < <(grep -v '^\s*\(#\|$\)' .ci/packages)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
# npm: Debian's, beside Debian's Node.js, where the machine's Node.js brought
# none.
command -v npm >/dev/null || missing+=(npm)
# libnode-dev: Debian's Node-API headers, for the Node.js addon, where the
# machine's Node.js brought none (a Node.js from elsewhere ships its own
# /usr/include/node, which Debian's package would collide with).
[[ -f /usr/include/node/node_api.h ]] || missing+=(libnode-dev)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
