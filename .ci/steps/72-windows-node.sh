#!/usr/bin/env bash
# The Node.js package under Node.js for Windows, x64 and ia32, under Wine:
# the npm tarball made from the Linux libraries and the Windows DLLs
# (bindings/node/pack.sh), installed by npm for win32 and each architecture
# (which brings koffi's Windows build), and the package's suite run there by
# node.exe; the 32-bit text family is __stdcall, which koffi is told. Then a
# link made on the Unix side, which Wine shows as the file it names, and the
# cross-language check of the bindings with the installed package's tool on
# Linux and under both node.exe added. After the Windows and the bindings
# steps, whose builds it takes (and makes, where they are missing).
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

# The libraries and the bindings' cipher tools from the bindings preset,
# which also stages the package's tests; the DLLs from the Windows presets.
[[ -f build/bindings/build.ninja ]] || cmake --preset bindings >"$work/configure-linux.log"
cmake --build --preset bindings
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
# load from their parent folder.
install_package() {
  local folder="$work/install-$1"
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  echo '{ "private": true }' >"$folder/package.json"
  (cd "$folder" && npm install --no-audit --no-fund --loglevel=error "$@" "$tarball")
  cp -r "$package_tests" "$folder/node_modules/korin-encrypt/"
}
# npm before 10 (Debian's) takes no --os or --cpu and leaves koffi's Windows
# build out: it is then fetched by itself, at the version of the package's
# lock file and checked against the lock file's hash, as npm would.
koffi_for_windows() {
  local arch="$1" entry="node_modules/@koromix/koffi-win32-$1"
  local folder="$work/install-$arch/$entry"
  [[ -f "$folder/package.json" ]] && return 0
  local lock=bindings/node/package-lock.json version integrity download tarball
  version="$(node -p "require('./$lock').packages['$entry'].version")"
  integrity="$(node -p "require('./$lock').packages['$entry'].integrity")"
  download="$(mktemp -d "$work/koffi.XXXXXX")"
  tarball="$download/$(cd "$download" && npm pack --silent "@koromix/koffi-win32-$arch@$version")"
  if [[ "$(node -e "const c = require('crypto'), f = require('fs');
    console.log('sha512-' + c.createHash('sha512').update(f.readFileSync(process.argv[1])).digest('base64'))" \
    "$tarball")" != "$integrity" ]]; then
    echo "@koromix/koffi-win32-$arch@$version does not have the lock file's hash: not used" >&2
    exit 1
  fi
  mkdir -p "$folder"
  tar -xzf "$tarball" -C "$folder" --strip-components=1
  rm -rf "$download"
}
install_package linux
for arch in x64 ia32; do
  install_package "$arch" --os=win32 --cpu="$arch"
  koffi_for_windows "$arch"
  [[ -f "$work/install-$arch/node_modules/@koromix/koffi-win32-$arch/package.json" ]] ||
    { echo "npm brought no koffi for win32-$arch" >&2; exit 1; }
done

# node.exe with its standard streams in files (a pipe from Linux gives
# EBADF), in the installed package, which finds its own DLLs (Wine would
# hand a Windows program the variables naming Linux libraries). The same as
# a script, for the cross-language check: windows-node.sh ARCH ARGS...
cat >"$work/windows-node.sh" <<TOOL
#!/usr/bin/env bash
set -uo pipefail
arch="\$1"
shift
log="$work/windows-node-\$arch-\$\$"
cd "$work/install-\$arch/node_modules/korin-encrypt" || exit 1
env -u KORIN_ENCRYPT_LIBRARY -u KORIN_ENCRYPT_SAFE_LIBRARY -u KORIN_ENCRYPT_ADDON -u LD_LIBRARY_PATH \\
  wine "$work/node/\$arch/node.exe" "\$@" >"\$log.out" 2>"\$log.err" </dev/null
status=\$?
cat "\$log.out"
cat "\$log.err" >&2
rm -f "\$log.out" "\$log.err"
exit \$status
TOOL
chmod +x "$work/windows-node.sh"

# The suite: every test passes or is skipped for a reason it names.
for arch in x64 ia32; do
  echo "::: Node.js for Windows, $arch"
  log="$work/suite-$arch"
  suite_start=$SECONDS
  status=0
  KORIN_ENCRYPT_EXPECTED_BACKEND=koffi "$work/windows-node.sh" "$arch" \
    --test test/korin-encrypt.test.js test/columns.test.js >"$log.out" 2>"$log.err" || status=$?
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
  "$work/windows-node.sh" "$arch" test/cipher-tool.js encrypt-file "$(winepath -w "$check/plain.txt")" \
    "$(winepath -w "$check/link.txt")" 'a key of some length' >"$check/out" 2>"$check/err" || status=$?
  if ((status != 1)) || ! grep -q '^failed -2 0$' "$check/err" || ! grep -q 'is the input file itself' "$check/err" ||
    [[ "$(cat "$check/plain.txt")" != $'plain\r' ]] || [[ ! -L "$check/link.txt" ]]; then
    cat "$check/err"
    echo "$arch: an output that is a link to the input was not refused (status $status)" >&2
    exit 1
  fi
done
echo "a link to the input as output: refused on x64 and ia32"

# Each tool's cipher text read by every other: the bindings build's tools
# (from its cross-language check, with its environment), the installed
# package on Linux (from its own prebuilds) and under each node.exe.
python3 - "$work" <<'CHECK'
import json, os, subprocess, sys
work = sys.argv[1]
listing = subprocess.run(['ctest', '--test-dir', 'build/bindings', '-R', '^bindings_cross_language$',
                          '--show-only=json-v1'], check=True, capture_output=True, text=True).stdout
tests = json.loads(listing)['tests']
names, tools, environment = [], [], dict(os.environ, LC_ALL='C.UTF-8')
if tests:
    for argument in tests[0]['command']:
        if argument.startswith('-DNAMES='):
            names = argument[len('-DNAMES='):].split(',')
        elif argument.startswith('-DTOOL_'):
            tools.append(argument)
    for item in tests[0].get('properties', []):
        if item['name'] == 'ENVIRONMENT':
            environment.update(value.split('=', 1) for value in item['value'])
else:
    print('the bindings build has no cross-language check (fewer than two bindings): the Node.js tools only')
installed = f'{work}/install-linux/node_modules/korin-encrypt/test/cipher-tool.js'
names += ['node_package_linux', 'node_windows_x64', 'node_windows_ia32']
tools += [f'-DTOOL_node_package_linux=env|-u|KORIN_ENCRYPT_LIBRARY|-u|KORIN_ENCRYPT_SAFE_LIBRARY|node|{installed}',
          f'-DTOOL_node_windows_x64={work}/windows-node.sh|x64|test/cipher-tool.js',
          f'-DTOOL_node_windows_ia32={work}/windows-node.sh|ia32|test/cipher-tool.js']
command = ['cmake', '-DNAMES=' + ','.join(names), *tools, '-P', 'bindings/cross_language_check.cmake']
sys.exit(subprocess.run(command, env=environment).returncode)
CHECK
echo "Node.js for Windows step: $((SECONDS - start)) s"
