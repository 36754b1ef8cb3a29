#!/usr/bin/env bash
# The Python package's decrypt against its floors (decrypt_bench.py), over
# the package and libraries of a build with the bindings (a Release build,
# for times that mean anything): once through its compiled module, once
# through ctypes. The floors' extension module (floor_module.c) is built
# into the build's folder first, for the interpreter the build's CMake found
# (PYTHON overrides it). The ctypes floor calls korin_bench_empty_call of
# the benchmarks' libkorin_empty_call.so (KORIN_EMPTY_CALL, else the
# one in BUILD).
#   taskset -c 4 bench/bindings/python/decrypt_bench.sh BUILD [--short]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
python="${PYTHON:-$(sed -n 's/^_Python3_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")}"
python="${python:-python3}"
floor="$build/bench/python-floor"
mkdir -p "$floor"
include="$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"
if [[ ! -f "$include/Python.h" ]]; then
  echo "no Python.h for $python (python3-dev): the Python decrypt benchmark is not run"
  exit 0
fi
suffix="$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
"${CC:-cc}" -O2 -shared -fPIC -Wall -Wextra -Werror -I"$include" -I"$here/../../../include" \
  -o "$floor/korin_floor$suffix" "$here/floor_module.c" \
  -L"$build/lib" -l:libkorin_encrypt_safe.so.1 -Wl,-rpath,"$build/lib"
export KORIN_ENCRYPT_LIBRARY="$build/lib/libkorin_encrypt.so.1"
export KORIN_ENCRYPT_SAFE_LIBRARY="$build/lib/libkorin_encrypt_safe.so.1"
export KORIN_EMPTY_CALL="${KORIN_EMPTY_CALL:-$build/lib/libkorin_empty_call.so}"
export PYTHONPATH="$floor:$build/bindings/python/package"
"$python" "$here/decrypt_bench.py" "${@:2}"
KORIN_ENCRYPT_BACKEND=ctypes "$python" "$here/decrypt_bench.py" "${@:2}"
