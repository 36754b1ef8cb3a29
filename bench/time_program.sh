#!/usr/bin/env bash
# Whole-process timings of the program's file commands, with hyperfine:
#   large  encrypt-file and decrypt-file of one SIZE_MB MiB random file, each
#          beside `cat FILE > out` as the floor of reading and writing the
#          same bytes without looking at them
#   batch  encrypt-file and decrypt-file --output-dir of FILES random 4 KiB
#          files, with --jobs 1 and --jobs 8
#   rekey  rekey of one SIZE_MB MiB cipher-text file in place, beside
#          decrypt-file followed by encrypt-file of the same file, the way
#          to rotate a key without rekey (PROGRAM only: BASELINE may lack it)
# Every timed run creates its outputs anew: --prepare removes the previous
# ones (and syncs, so no earlier run's dirty pages are written back during
# the next one). The program writes each output to a temporary file, fsyncs
# and renames it, so the work folder must be on a disk, not a tmpfs.
# Before any timing, each program's cipher texts must decrypt, with each
# program, to the inputs (a cipher text's offset and counter are drawn from
# the clock, so encryptions are compared by their round trips, not bytes).
#
#   bench/time_program.sh PROGRAM [BASELINE]
# PROGRAM and BASELINE are korin-encrypt executables; BASELINE's commands are
# timed in the same hyperfine runs, and the table gains its medians and the
# ratio PROGRAM/BASELINE.
# Environment:
#   SIZE_MB      size of the large file in MiB (100)
#   FILES        number of small files (2000)
#   RUNS         hyperfine runs per command, after one warmup run (10)
#   SETS         which sets to time: "large batch rekey" (all)
#   KORIN_KEY    the key the programs read (a fixed key of 21 bytes)
#   WORK_DIR     folder in which a scratch folder is made and removed on exit
#                (/var/tmp)
#   RESULTS_DIR  where hyperfine's JSON and markdown exports and table.md go
#                (build/time_program.DATE-TIME in the checkout, which git ignores)
# Run under `taskset -c 0,1` to see the batch rows on two processors.
set -euo pipefail

usage() { echo "usage: $0 PROGRAM [BASELINE]" >&2; exit 2; }
(($# == 1 || $# == 2)) || usage
executable() {
  [[ -f "$1" && -x "$1" ]] || { echo "$1: not an executable file" >&2; exit 2; }
  realpath "$1"
}
program="$(executable "$1")"
baseline=""
[[ $# == 2 ]] && baseline="$(executable "$2")"
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is missing (apt-get install jq)" >&2; exit 1; }

size_mb="${SIZE_MB:-100}"
files="${FILES:-2000}"
runs="${RUNS:-10}"
sets="${SETS:-large batch rekey}"
export KORIN_KEY="${KORIN_KEY:-a key for the timings}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
results="$(realpath -m "${RESULTS_DIR:-$root/build/time_program.$(date +%Y%m%d-%H%M%S)}")"
mkdir -p "$results"

work="$(mktemp -d "${WORK_DIR:-/var/tmp}/korin-time-program.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM # so the EXIT trap removes the work folder
fs="$(df --output=fstype "$work" | tail -n 1)"
echo "work folder: $work ($fs)"
[[ "$fs" == tmpfs || "$fs" == ramfs ]] && echo "warning: $work is in memory; fsync costs nothing there" >&2
echo "results: $results"
cd "$work"

# Command lines as hyperfine's bash runs them, with the paths quoted.
q() { printf '%q' "$1"; }
P="$(q "$program")"
B="$(q "$baseline")"

# Programs under test: PROGRAM, then BASELINE when given. A row's name is
# the command's; a baseline row's name is "baseline: " and the same.
programs=("$program")
[[ -n "$baseline" ]] && programs+=("$baseline")
rows=() # names of PROGRAM's rows and the reference rows, in table order

# time_set NAME ROW-NAME PREPARE COMMAND-TEMPLATE [REFERENCE-NAME REFERENCE-COMMAND]
# Times COMMAND-TEMPLATE, in which @ stands for the program, for PROGRAM and
# BASELINE, and the reference command if given, in one hyperfine call.
time_set() {
  local set="$1" name="$2" prepare="$3" template="$4"
  local arguments=(--warmup 1 --runs "$runs" --shell bash --prepare "$prepare"
    --export-json "$results/$set.json" --export-markdown "$results/$set.md")
  arguments+=(--command-name "$name" "${template//@/$P}")
  rows+=("$name")
  if [[ -n "$baseline" ]]; then
    arguments+=(--command-name "baseline: $name" "${template//@/$B}")
  fi
  if (($# == 6)); then
    arguments+=(--command-name "$5" "$6")
    rows+=("$5")
  fi
  echo
  hyperfine "${arguments[@]}"
}

if [[ " $sets " == *" large "* ]]; then
  echo "making a $size_mb MiB random file"
  head -c "${size_mb}M" /dev/urandom >in.bin
  "$program" encrypt-file in.bin in.korin
  for p in "${programs[@]}"; do
    "$p" encrypt-file in.bin check.korin
    for d in "${programs[@]}"; do
      "$d" decrypt-file check.korin check.bin
      cmp -s in.bin check.bin || { echo "$d: decrypt-file of $p's cipher text does not give the input back" >&2; exit 1; }
    done
  done
  rm -f check.korin check.bin
  cat in.bin in.korin >/dev/null # warm the page cache

  time_set encrypt-large "encrypt-file ${size_mb} MiB" 'rm -f out.korin out; sync' \
    '@ encrypt-file in.bin out.korin' "cat in.bin > out" 'cat in.bin > out'
  time_set decrypt-large "decrypt-file ${size_mb} MiB" 'rm -f out.bin out; sync' \
    '@ decrypt-file in.korin out.bin' "cat in.korin > out" 'cat in.korin > out'
  rm -f in.bin in.korin out.korin out.bin out
fi

if [[ " $sets " == *" batch "* ]]; then
  echo
  echo "making $files random 4 KiB files"
  mkdir plain cipher enc
  width="${#files}"
  head -c "$((files * 4096))" /dev/urandom | split -b 4096 -d -a "$width" - plain/f
  (cd plain && "$program" encrypt-file --jobs 1 --output-dir ../cipher f*)
  for p in "${programs[@]}"; do
    rm -rf check && mkdir check
    (cd plain && "$p" encrypt-file --output-dir ../check f*)
    for d in "${programs[@]}"; do
      rm -rf dec && mkdir dec
      (cd check && "$d" decrypt-file --output-dir ../dec f*)
      diff -rq plain dec >/dev/null || { echo "$d: decrypt-file --output-dir of $p's cipher texts does not give the inputs back" >&2; exit 1; }
    done
  done
  rm -rf check
  cat plain/* cipher/* >/dev/null

  for jobs in 1 8; do
    time_set "encrypt-batch-jobs$jobs" "encrypt-file ${files} x 4 KiB --jobs $jobs" \
      'rm -rf enc && mkdir enc && sync' "cd plain && @ encrypt-file --jobs $jobs --output-dir ../enc f*"
  done
  for jobs in 1 8; do
    time_set "decrypt-batch-jobs$jobs" "decrypt-file ${files} x 4 KiB --jobs $jobs" \
      'rm -rf dec && mkdir dec && sync' "cd cipher && @ decrypt-file --jobs $jobs --output-dir ../dec f*"
  done
fi

if [[ " $sets " == *" rekey "* ]]; then
  echo
  echo "making a $size_mb MiB random file for rekey"
  head -c "${size_mb}M" /dev/urandom >in.bin
  "$program" encrypt-file in.bin in.korin
  export NEW_KEY="the new key of the timings"
  cp in.korin check.korin
  "$program" rekey --new-key-env NEW_KEY check.korin
  KORIN_KEY="$NEW_KEY" "$program" decrypt-file check.korin check.bin
  cmp -s in.bin check.bin || { echo "rekey does not give a cipher text of the input under the new key" >&2; exit 1; }
  rm -f check.korin check.bin in.bin
  cat in.korin >/dev/null
  # Each run starts from the same cipher text under the old key.
  echo
  hyperfine --warmup 1 --runs "$runs" --shell bash \
    --export-json "$results/rekey-large.json" --export-markdown "$results/rekey-large.md" \
    --prepare 'rm -f work.korin out.bin out.korin; cp in.korin work.korin; sync' \
    --command-name "rekey ${size_mb} MiB" "$P rekey --new-key-env NEW_KEY work.korin" \
    --command-name "decrypt-file + encrypt-file ${size_mb} MiB" \
    "$P decrypt-file in.korin out.bin && KORIN_KEY=\"\$NEW_KEY\" $P encrypt-file out.bin out.korin"
  rows+=("rekey ${size_mb} MiB" "decrypt-file + encrypt-file ${size_mb} MiB")
  rm -f in.korin work.korin out.bin out.korin
fi

# The medians of all exports, as one markdown table.
declare -A median=()
while IFS=$'\t' read -r name value; do
  median[$name]="$value"
done < <(jq -r '.results[] | [.command, (.median | tostring)] | @tsv' "$results"/*.json)

# shellcheck disable=SC2016 # the backticks are markdown
{
  echo
  echo "Medians of $runs runs (seconds); work folder on $fs; $(nproc) processors available"
  echo
  if [[ -n "$baseline" ]]; then
    echo "| command | median | baseline median | new/baseline |"
    echo "| --- | ---: | ---: | ---: |"
  else
    echo "| command | median |"
    echo "| --- | ---: |"
  fi
  for name in "${rows[@]}"; do
    if [[ -z "$baseline" ]]; then
      printf '| `%s` | %.4f |\n' "$name" "${median[$name]}"
    elif [[ -n "${median[baseline: $name]:-}" ]]; then
      awk -v n="$name" -v a="${median[$name]}" -v b="${median[baseline: $name]}" \
        'BEGIN { printf "| `%s` | %.4f | %.4f | %.3f |\n", n, a, b, a / b }'
    else
      printf '| `%s` | %.4f | | |\n' "$name" "${median[$name]}"
    fi
  done
  rekey_row="rekey ${size_mb} MiB"
  pair_row="decrypt-file + encrypt-file ${size_mb} MiB"
  if [[ -n "${median[$rekey_row]:-}" ]]; then
    echo
    awk -v a="${median[$rekey_row]}" -v b="${median[$pair_row]}" \
      'BEGIN { printf "rekey / (decrypt-file + encrypt-file): %.3f\n", a / b }'
  fi
} | tee "$results/table.md"
