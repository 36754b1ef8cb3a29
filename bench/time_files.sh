#!/usr/bin/env bash
# Whole-process timings of file encryption and decryption against the tools
# that move or hex-encode the same bytes, with a warm page cache:
#   encryptf          vs  cat in in > out     (2n bytes out, as encryptf
#                                              writes; cat also reads 2n)
#   decryptf          vs  cat cipher > out    (the same reads: 2n bytes in)
#   encryptf          vs  basenc --base16 -w0 and xxd -p (hex encoders)
# cat copies inside the kernel (copy_file_range), so the bytes never pass
# through user space; the same copies made with read and write (dd, 128 KiB
# blocks) are timed too, as the floor for any program that looks at the bytes.
# Every round runs each command once, in an order that rotates from round to
# round; the medians of all rounds and their ratios are printed. Then the
# peak resident memory of encrypting a small and a large file is compared.
#
#   bench/time_files.sh [build-dir]
# Environment: SIZE_MIB (256), ROUNDS (7), RSS_MIB (1024, 0 skips the memory
# check), WORK_DIR (a scratch folder; default under /dev/shm, a tmpfs, when
# it exists, else under the build folder on disk), BASELINE (another build
# folder holding bin/korin_file_tool and lib/: its encryptf and decryptf are
# timed in the same rounds, for a before-and-after comparison).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
size_mib="${SIZE_MIB:-256}"
rounds="${ROUNDS:-7}"
rss_mib="${RSS_MIB:-1024}"
key="a key for the timings"

cmake -S "$root" --preset bench -B "$build" >/dev/null
cmake --build "$build" --target korin_file_tool >/dev/null
tool="$build/bin/korin_file_tool"

if [[ -n "${WORK_DIR:-}" ]]; then
  work="$(mktemp -d "$WORK_DIR/korin-timings.XXXXXX")"
elif [[ -d /dev/shm && -w /dev/shm ]]; then
  work="$(mktemp -d /dev/shm/korin-timings.XXXXXX)"
else
  work="$(mktemp -d "$build/korin-timings.XXXXXX")"
fi
trap 'rm -rf "$work"' EXIT
echo "scratch folder: $work ($(stat -f -c %T "$work"))"

head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/in"
"$tool" encrypt "$work/in" "$work/cipher" "$key"
cat "$work/in" "$work/cipher" >/dev/null # warm the page cache

declare -A command=(
  [encryptf]="\"$tool\" encrypt \"$work/in\" \"$work/out\" \"$key\""
  [cat_in_in]="cat \"$work/in\" \"$work/in\" >\"$work/out\""
  [dd_in_in]="{ dd if=\"$work/in\" bs=128K status=none; dd if=\"$work/in\" bs=128K status=none; } >\"$work/out\""
  [basenc]="basenc --base16 -w0 \"$work/in\" >\"$work/out\""
  [xxd]="xxd -p \"$work/in\" >\"$work/out\""
  [decryptf]="\"$tool\" decrypt \"$work/cipher\" \"$work/out\" \"$key\""
  [cat_cipher]="cat \"$work/cipher\" >\"$work/out\""
  [dd_cipher]="dd if=\"$work/cipher\" bs=128K status=none >\"$work/out\""
)
names=(encryptf cat_in_in dd_in_in basenc xxd decryptf cat_cipher dd_cipher)
if [[ -n "${BASELINE:-}" ]]; then
  baseline="$(cd "$BASELINE" && pwd)"
  command[encryptf_base]="LD_LIBRARY_PATH=\"$baseline/lib\" \"$baseline/bin/korin_file_tool\" encrypt \"$work/in\" \"$work/out\" \"$key\""
  command[decryptf_base]="LD_LIBRARY_PATH=\"$baseline/lib\" \"$baseline/bin/korin_file_tool\" decrypt \"$work/cipher\" \"$work/out\" \"$key\""
  names+=(encryptf_base decryptf_base)
fi
declare -A seconds=()

for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#names[@]}; ++i)); do
    name="${names[(i + round) % ${#names[@]}]}"
    rm -f "$work/out"
    start=$EPOCHREALTIME
    eval "${command[$name]}"
    end=$EPOCHREALTIME
    seconds[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') "
  done
done

# The decryption of the last round must give the input back.
"$tool" decrypt "$work/cipher" "$work/out" "$key"
cmp -s "$work/in" "$work/out" || { echo "decryption did not give the input back" >&2; exit 1; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A med=()
echo
echo "$size_mib MiB, median of $rounds alternating rounds (seconds):"
for name in "${names[@]}"; do
  med[$name]="$(echo "${seconds[$name]}" | median)"
  printf '  %-11s %8.3f   (all: %s)\n' "$name" "${med[$name]}" "${seconds[$name]}"
done
ratio() { awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "ratios of the medians:"
echo "  encryptf / cat in in > out   $(ratio encryptf cat_in_in)"
echo "  decryptf / cat cipher > out  $(ratio decryptf cat_cipher)"
echo "  encryptf / dd in in > out    $(ratio encryptf dd_in_in)"
echo "  decryptf / dd cipher > out   $(ratio decryptf dd_cipher)"
echo "  dd in in / cat in in         $(ratio dd_in_in cat_in_in)"
echo "  encryptf / basenc            $(ratio encryptf basenc)"
echo "  encryptf / xxd -p            $(ratio encryptf xxd)"
echo "  basenc / cat in in           $(ratio basenc cat_in_in)"
if [[ -n "${BASELINE:-}" ]]; then
  echo "  encryptf / baseline          $(ratio encryptf encryptf_base)"
  echo "  decryptf / baseline          $(ratio decryptf decryptf_base)"
fi
mbps() { awk -v s="$size_mib" -v t="${med[$1]}" 'BEGIN {printf "%.0f", s * 1.048576 / t}'; }
echo "  MB/s of plain bytes: encryptf $(mbps encryptf), decryptf $(mbps decryptf)"

if ((rss_mib > 0)); then
  rm -f "$work/in" "$work/cipher" "$work/out"
  head -c "$((1024 * 1024))" /dev/urandom >"$work/small"
  head -c "$((rss_mib * 1024 * 1024))" /dev/urandom >"$work/large"
  small_kib="$("$tool" --rss encrypt "$work/small" "$work/out" "$key")"
  large_kib="$("$tool" --rss encrypt "$work/large" "$work/out" "$key")"
  echo
  echo "peak resident memory of encryptf: 1 MiB input $small_kib KiB," \
    "$rss_mib MiB input $large_kib KiB (output in $(stat -f -c %T "$work"))"
fi
