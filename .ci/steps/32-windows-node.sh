#!/usr/bin/env bash
# The Node.js package under Node.js for Windows, x64 and ia32, under Wine:
# the npm tarball made from the Linux libraries and the Windows DLLs
# (bindings/node/pack.sh), installed by npm for win32 and each architecture
# (which brings koffi's Windows build), and the package's suite run there by
# node.exe; the 32-bit text family is __stdcall, which koffi is told. Then a
# link made on the Unix side, which Wine shows as the file it names, and the
# cross-language check over the Linux Node.js tool and both Windows ones.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
start=$SECONDS

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/build/wine-node-prefix"
unset DISPLAY
work="$PWD/build/windows-node"
mkdir -p "$work"

# Node.js for Windows wants a prefix that reports Windows 10. A persistent
# server spares each node.exe its start.
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
wineserver --wait
wineserver --persistent=900
trap 'wineserver --kill || true' EXIT
scripts/node-windows.sh "$work/node" &
fetching=$!

# The libraries: Linux's from the bindings preset, which also stages the
# package's tests; the DLLs from the Windows presets, where the Windows step
# built them already, else built here.
[[ -f build/bindings/build.ninja ]] || cmake --preset bindings >"$work/configure-linux.log"
cmake --build --preset bindings --target korin_node_package
for preset in windows-x86 windows-x64; do
  [[ -f "build/win-${preset#windows-}/build.ninja" ]] || cmake --preset "$preset" >"$work/configure-$preset.log"
  cmake --build --preset "$preset" --target korin_encrypt korin_encrypt_safe
done
package_tests=build/bindings/bindings/node/package/test
tarball="$(bindings/node/pack.sh "$work/stage" "$work" \
  linux-x64=build/bindings/lib/libkorin_encrypt.so.1 linux-x64=build/bindings/lib/libkorin_encrypt_safe.so.1 \
  win32-ia32=build/win-x86/bin/korin_encrypt.dll win32-ia32=build/win-x86/bin/korin_encrypt_safe.dll \
  win32-x64=build/win-x64/bin/korin_encrypt.dll win32-x64=build/win-x64/bin/korin_encrypt_safe.dll)"
wait "$fetching"

# The tarball installed as a user installs it, for this machine and for each
# Windows architecture; the tests beside the installed package, which they
# load from their parent folder. No library variable is set: the package
# finds its own.
install_package() {
  local folder="$work/install-$1"
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  echo '{ "private": true }' >"$folder/package.json"
  (cd "$folder" && npm install --no-audit --no-fund --loglevel=error "$@" "$tarball")
  cp -r "$package_tests" "$folder/node_modules/korin-encrypt/"
}
install_package linux
for arch in x64 ia32; do
  install_package "$arch" --os=win32 --cpu="$arch"
  [[ -f "$work/install-$arch/node_modules/@koromix/koffi-win32-$arch/package.json" ]] ||
    { echo "npm brought no koffi for win32-$arch" >&2; exit 1; }
done

# node.exe with its standard streams in files (a pipe from Linux gives
# EBADF): windows_node ARCH OUT ERR ARGS..., run in the installed package.
windows_node() {
  local arch="$1" out="$2" err="$3"
  shift 3
  (cd "$work/install-$arch/node_modules/korin-encrypt" &&
    wine "$work/node/$arch/node.exe" "$@" >"$out" 2>"$err" </dev/null)
}

# The suite: every test passes or is skipped for a reason it names.
for arch in x64 ia32; do
  echo "::: Node.js for Windows, $arch"
  log="$work/suite-$arch"
  suite_start=$SECONDS
  status=0
  KORIN_ENCRYPT_EXPECTED_BACKEND=koffi windows_node "$arch" "$log.out" "$log.err" \
    --test test/korin-encrypt.test.js test/columns.test.js || status=$?
  grep -E '^# (tests|pass|fail|skipped|cancelled|todo) ' "$log.out" | tr '\n' ' '
  echo "($((SECONDS - suite_start)) s)"
  grep -E '# SKIP' "$log.out" | sed 's/^ *//' || true
  unnamed="$(grep -E '# SKIP *$' "$log.out" || true)"
  if ((status != 0)) || ! grep -Eq '^# fail 0$' "$log.out" || ! grep -Eq '^# pass [1-9]' "$log.out" ||
    [[ -n "$unnamed" ]]; then
    cat "$log.out" "$log.err"
    echo "the Node.js suite failed under Node.js for Windows $arch (status $status)${unnamed:+, a skip without its reason}" >&2
    exit 1
  fi
done

# Wine makes no symbolic link for a Windows program (its CreateSymbolicLinkW
# does nothing), so the suite cannot make one; a link made here, which Wine
# opens as the file it names, is the input itself and refused.
check="$work/link-check"
rm -rf "$check"
mkdir -p "$check"
printf 'plain\r\n' >"$check/plain.txt"
ln -s plain.txt "$check/link.txt"
for arch in x64 ia32; do
  status=0
  windows_node "$arch" "$check/out" "$check/err" test/cipher-tool.js encrypt-file \
    "$(winepath -w "$check/plain.txt")" "$(winepath -w "$check/link.txt")" 'a key of some length' || status=$?
  if ((status != 1)) || ! grep -q '^failed -2 0$' "$check/err" || ! grep -q 'is the input file itself' "$check/err" ||
    [[ "$(cat "$check/plain.txt")" != $'plain\r' ]] || [[ ! -L "$check/link.txt" ]]; then
    cat "$check/err"
    echo "$arch: an output that is a link to the input was not refused (status $status)" >&2
    exit 1
  fi
done
echo "a link to the input as output: refused on x64 and ia32"

# Each tool's cipher text read by every other: the installed package on
# Linux and under each Windows node.exe.
cat >"$work/windows-tool.sh" <<EOF
#!/usr/bin/env bash
# The installed package's cipher tool under node.exe for Windows \$1.
arch="\$1"
shift
status=0
cd "$work/install-\$arch/node_modules/korin-encrypt" &&
  wine "$work/node/\$arch/node.exe" test/cipher-tool.js "\$@" >"$work/tool-\$arch.out" 2>"$work/tool-\$arch.err" </dev/null ||
  status=\$?
cat "$work/tool-\$arch.out"
cat "$work/tool-\$arch.err" >&2
exit \$status
EOF
chmod +x "$work/windows-tool.sh"
LC_ALL=C.UTF-8 cmake -DNAMES=node_linux,node_windows_x64,node_windows_ia32 \
  "-DTOOL_node_linux=node|$work/install-linux/node_modules/korin-encrypt/test/cipher-tool.js" \
  "-DTOOL_node_windows_x64=$work/windows-tool.sh|x64" \
  "-DTOOL_node_windows_ia32=$work/windows-tool.sh|ia32" \
  -P bindings/cross_language_check.cmake
echo "Node.js for Windows step: $((SECONDS - start)) s"
