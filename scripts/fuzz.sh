#!/usr/bin/env bash
# Fuzzes every target (or the targets named) for a given number of minutes
# each, as many at a time as there are cores, and keeps what it finds: the
# inputs that reach new code go to the work directory's corpus of the target
# (the seed corpus in fuzz/corpus/ is read, never written), inputs that
# crash or stand still go to its artifacts. Not part of the test command.
#
#   bash scripts/fuzz.sh MINUTES [TARGET...]      e.g. scripts/fuzz.sh 5 ads tree
#
# The targets are built in the test command's sanitized build
# ($KT_BUILD_ROOT/asan, default build/asan), so after a run of the test
# command only changed files are compiled. The work directory is
# $KT_FUZZ_WORK (default build/fuzz-work): corpus/<name>/, artifacts/ and
# logs/<name>.log; temp/<name>/ holds the target's temporary files and data
# sets while it runs (KT_FUZZ_TEMP, see fuzz/fuzz_temp_dir.h) and is removed
# after it, also when the target crashed or stood still. KT_JOBS sets how
# many targets run at a time (default: the number of cores);
# KT_FUZZ_TIMEOUT the seconds after which one input counts as standing
# still (default 30). Exit status 1 when a target found a crash.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KT_BUILD_ROOT:-$root/build}
jobs=${KT_JOBS:-$(nproc)}
work=${KT_FUZZ_WORK:-$build/fuzz-work}
timeout=${KT_FUZZ_TIMEOUT:-30}

if ! [[ $timeout =~ ^[0-9]+$ ]] || [ "$timeout" -lt 1 ]; then
  echo "KT_FUZZ_TIMEOUT must be a number of seconds, at least 1" >&2
  exit 2
fi
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: bash scripts/fuzz.sh MINUTES [TARGET...]   (minutes per target, at least 1)" >&2
  exit 2
fi
minutes=$1
shift

# shellcheck source=scripts/kt_builds.sh
source "$root/scripts/kt_builds.sh"
kt_configure_asan_build "$root" "$build/asan"
cmake --build "$build/asan" -j "$jobs" --target fuzz_all

bin="$build/asan/fuzz"
targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    name=${name#fuzz_}
    [ -x "$bin/fuzz_$name" ] || { echo "no fuzz target $name (see $bin/fuzz_*)" >&2; exit 2; }
    targets+=("$name")
  done
else
  for target in "$bin"/fuzz_*; do
    [ -x "$target" ] && targets+=("$(basename "${target#"$bin"/fuzz_}")")
  done
fi
mkdir -p "$work/artifacts" "$work/logs"

# Targets that run at most a few hundred inputs a second: libFuzzer's length
# control lets the inputs grow only after many runs without new coverage,
# which these never reach in a run, so they would never try inputs longer
# than their longest seed. They get inputs of any length from the start.
long_inputs=" batch_clean capture_calls store_scan_damage tcp_pipeline "

rounds=$(((${#targets[@]} + jobs - 1) / jobs))
echo "== fuzzing ${#targets[@]} targets, ${minutes} min each, $jobs at a time (about $((rounds * minutes)) min)"
echo "== new inputs: $work/corpus/<name>/   crashes: $work/artifacts/   logs: $work/logs/"

# Runs one target; its corpus in the work directory comes first, so that
# libFuzzer writes the inputs it finds there.
fuzz_one() {
  local name=$1 corpus="$work/corpus/$1" seeds="$root/fuzz/corpus/$1" log="$work/logs/$1.log" status=0
  local temp="$work/temp/$1" before after
  mkdir -p "$corpus"
  rm -rf "$temp"
  mkdir -p "$temp"
  before=$(find "$corpus" -type f | wc -l)
  local dirs=("$corpus") options=()
  [ -d "$seeds" ] && dirs+=("$seeds")
  [[ $long_inputs == *" $name "* ]] && options+=(-len_control=0)
  KT_FUZZ_TEMP="$temp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin/fuzz_$name" -max_total_time=$((minutes * 60)) -timeout="$timeout" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$name-" "${options[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
  rm -rf "$temp"
  after=$(find "$corpus" -type f | wc -l)
  if [ $status -ne 0 ]; then
    echo "-- $name: FOUND A FAILURE (status $status), $((after - before)) new inputs; log $log"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" "$log" | head -n 8 | sed 's/^/     /'
  else
    echo "-- $name: $((after - before)) new inputs"
  fi
  return $status
}

failed=()
running=0
declare -A pid_name=()
reap() {
  local pid status=0
  wait -n -p pid || status=$?
  [ $status -ne 0 ] && failed+=("${pid_name[$pid]}")
  running=$((running - 1))
}
for name in "${targets[@]}"; do
  [ $running -ge "$jobs" ] && reap
  fuzz_one "$name" &
  pid_name[$!]=$name
  running=$((running + 1))
done
while [ $running -gt 0 ]; do reap; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== failures in: ${failed[*]} (inputs in $work/artifacts/)"
  exit 1
fi
echo "== no failures; new inputs are in $work/corpus/ (copy the useful ones to fuzz/corpus/<name>/)"
