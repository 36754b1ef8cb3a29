#!/usr/bin/env bash
# The README's two commands on a fresh minimal Debian 13 root with only the
# README's build tools (scripts/fresh-root.sh), so that a build tool or
# package this machine has and a new one lacks fails here, not for a user.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
scripts/fresh-root.sh trixie
