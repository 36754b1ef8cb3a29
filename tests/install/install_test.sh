#!/usr/bin/env bash
# The install as a user makes it: `cmake --install` into a scratch prefix,
# then programs outside the project built against it.
#   install_test.sh install BUILD_DIR PREFIX
#   install_test.sh find-package PREFIX CONSUMER_SOURCE WORK_DIR GENERATOR CC CXX FLAGS
#   install_test.sh pkg-config PREFIX CONSUMER_SOURCE WORK_DIR PKG_CONFIG CC CXX FLAGS
set -euo pipefail
mode=$1
shift

# The installed files must do without the build tree's library path.
unset LD_LIBRARY_PATH

case "$mode" in
install)
  build=$1 prefix=$2
  rm -rf "$prefix"
  "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
  for file in include/korin_encrypt.h include/korin_encrypt.hpp bin/korin-encrypt \
    share/doc/korin_encrypt/LICENSE; do
    [[ -f "$prefix/$file" ]] || { echo "not installed: $file"; exit 1; }
  done
  for name in libkorin_encrypt.so.1 korin_encrypt.pc korin_encryptConfig.cmake \
    korin_encryptConfigVersion.cmake korin_encryptTargets.cmake; do
    [[ -n "$(find "$prefix" -name "$name")" ]] || { echo "not installed: $name"; exit 1; }
  done
  # The installed program finds the installed library by itself.
  version=$("$prefix/bin/korin-encrypt" version)
  [[ "$version" == "1.05 22/08/2000 PQT" ]] || { echo "installed program: '$version'"; exit 1; }
  echo "installed into $prefix"
  ;;
find-package)
  prefix=$1 source=$2 work=$3 generator=$4 cc=$5 cxx=$6 flags=$7
  rm -rf "$work"
  "${CMAKE:-cmake}" -S "$source" -B "$work" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work.log" 2>&1 ||
    { cat "$work.log"; exit 1; }
  "${CMAKE:-cmake}" --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  "$work/consumer_c"
  "$work/consumer_cpp"
  ;;
pkg-config)
  prefix=$1 source=$2 work=$3 pkg_config=$4 cc=$5 cxx=$6 flags=$7
  rm -rf "$work" && mkdir -p "$work"
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name korin_encrypt.pc | head -n 1)")
  [[ "$("$pkg_config" --modversion korin_encrypt)" == 1.* ]]
  read -r -a cflags <<<"$("$pkg_config" --cflags korin_encrypt) $flags"
  read -r -a libs <<<"$("$pkg_config" --libs korin_encrypt)"
  libdir=$("$pkg_config" --variable=libdir korin_encrypt)
  "$cc" -std=c99 "${cflags[@]}" "$source/consumer.c" -o "$work/consumer_c" "${libs[@]}" $flags
  "$cxx" -std=c++17 "${cflags[@]}" "$source/consumer.cpp" -o "$work/consumer_cpp" "${libs[@]}" \
    $flags
  LD_LIBRARY_PATH="$libdir" "$work/consumer_c"
  LD_LIBRARY_PATH="$libdir" "$work/consumer_cpp"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
