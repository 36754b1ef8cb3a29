#!/usr/bin/env bash
# Free Pascal for Windows, made from Debian's fpc-source: the Windows RTLs for
# win64 (with the installed x86-64 compiler) and win32 (with a 32-bit cross
# compiler built from the compiler's sources), and a wrapper per target that
# compiles a program with the RTL and the package sources it needs (FCL,
# fpcunit, processes), compiled on demand. Free Pascal's internal linker
# needs no binutils.
#   scripts/fpc-windows-toolchain.sh FOLDER
# leaves FOLDER/bin/fpc-win32 and FOLDER/bin/fpc-win64, used as fpc is:
#   FOLDER/bin/fpc-win64 -FEout -FUout/units program.pas
# Made once: a second run with the same compiler finds it done.
set -euo pipefail

folder="$(mkdir -p "$1" && cd "$1" && pwd)"
version="$(fpc -iV)"
source="/usr/share/fpcsrc/$version"
messages="/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/fpc/$version/msg/errore.msg"
[[ -d "$source/rtl/win64" && -d "$source/compiler" ]] || {
  echo "no Free Pascal sources in $source (Debian's fpc-source-$version)" >&2
  exit 1
}
stamp="$folder/made-with-$version"
[[ -f "$stamp" && -x "$folder/bin/fpc-win32" && -x "$folder/bin/fpc-win64" ]] && exit 0
mkdir -p "$folder/bin" "$folder/log"

# The cross compiler needs the message tables that Debian's sources leave
# out; they are made from the message file the installed compiler carries.
mkdir -p "$folder/messages"
fpc -O1 -FU"$folder/messages" -FE"$folder/messages" "$source/compiler/utils/msg2inc.pp" \
  >"$folder/log/msg2inc.log" 2>&1 || { cat "$folder/log/msg2inc.log"; exit 1; }
(cd "$folder/messages" && ./msg2inc "$messages" msg msg >/dev/null)

mkdir -p "$folder/ppcross386/units"
(cd "$source/compiler" &&
  fpc -O2 -Xs -di386 -dRELEASE -Fux86 -Fusystems -Fui386 -Fii386 -Fix86 -Fiinc \
    -Fi"$folder/messages" -FU"$folder/ppcross386/units" -FE"$folder/ppcross386" \
    -oppcross386 pp.pas) >"$folder/log/ppcross386.log" 2>&1 ||
  { tail -20 "$folder/log/ppcross386.log"; exit 1; }

packages="$source/packages"
for target in win32 win64; do
  case "$target" in
    win32) compiler="$folder/ppcross386/ppcross386" cpu=i386 ;;
    win64) compiler="$(command -v ppcx64)" cpu=x86_64 ;;
  esac
  rtl="$source/rtl"
  units="$folder/rtl/$target"
  mkdir -p "$units"
  paths=()
  for dir in inc "$cpu" win "$target" win/wininc objpas objpas/sysutils objpas/classes; do
    paths+=("-Fi$rtl/$dir" "-Fu$rtl/$dir")
  done
  for dir in "$rtl"/objpas/*/; do paths+=("-Fu$dir"); done
  "$compiler" -T"$target" -n -O2 "${paths[@]}" -FU"$units" -Us -Sg "$rtl/$target/system.pp" \
    >"$folder/log/$target-system.log" 2>&1 || { tail -20 "$folder/log/$target-system.log"; exit 1; }
  "$compiler" -T"$target" -n -O2 "${paths[@]}" -Fu"$units" -FU"$units" -Sg "$rtl/$target/buildrtl.pp" \
    >"$folder/log/$target-rtl.log" 2>&1 || { tail -20 "$folder/log/$target-rtl.log"; exit 1; }

  # The wrapper: the RTL's units, then the package sources a program may use.
  config="$folder/$target.cfg"
  {
    echo "-T$target"
    echo "-n"
    echo "-Fu$units"
    for dir in fcl-base/src fcl-base/src/win fcl-process/src fcl-process/src/win \
      fcl-process/src/winall fcl-fpcunit/src fcl-xml/src fcl-res/src rtl-objpas/src/inc \
      rtl-objpas/src/win rtl-extra/src/inc rtl-extra/src/win winunits-base/src paszlib/src \
      hash/src fcl-json/src; do
      echo "-Fu$packages/$dir"
      echo "-Fi$packages/$dir"
    done
  } >"$config"
  cat >"$folder/bin/fpc-$target" <<EOF
#!/bin/sh
exec "$compiler" @"$config" "\$@"
EOF
  chmod +x "$folder/bin/fpc-$target"
done
touch "$stamp"
