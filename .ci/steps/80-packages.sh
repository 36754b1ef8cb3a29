#!/usr/bin/env bash
# The packages of scripts/package.sh (dist/), each installed and used as its
# users would, outside the build tree (tests/packages/use_packages.sh): the
# Debian packages with apt in a fresh Debian 12 root, the wheel in a new
# venv, the npm tarball in a new project, the jar with JNA alone, the NuGet
# package under Mono and the Windows zip under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
scripts/package.sh
tests/packages/use_packages.sh dist
