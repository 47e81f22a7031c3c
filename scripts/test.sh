#!/usr/bin/env bash
# The project's one test command. Installs what is missing (Debian), then:
#  1. builds every test and every fuzz target with clang, AddressSanitizer +
#     UndefinedBehaviorSanitizer (one build: the library objects carry the
#     fuzzer's coverage instrumentation, the tests link them without the
#     fuzzer) and runs every test;
#  2. builds the test files that hold thread suites with clang's
#     ThreadSanitizer and runs the tests labelled "threads";
#  3. runs each fuzz target on every seed of its corpus and then on a few
#     hundred inputs of its own making (a crash fails the run and keeps the
#     input under build/asan/fuzz/artifacts).
# Build trees stay under build/ (or $KT_BUILD_ROOT), so a second run is
# incremental; where ccache is installed every build goes through it.
# Each fuzz target runs every seed, then KT_FUZZ_RUNS new inputs (default
# 300), stopping two seconds after its start if not done (the slow targets
# stop there, some right after their seeds); as many targets run at a time
# as there are cores. KT_FUZZ_SECONDS instead runs each target for that
# many seconds. KT_JOBS sets the jobs of builds, tests and fuzz runs
# (default: the number of cores). Longer fuzzing, which keeps what it
# finds: scripts/fuzz.sh.
#
# Each phase prints its wall minutes and its CPU minutes (user + system time
# of the processes it ran), and the run ends with a table of both: on a busy
# machine the wall minutes grow, the CPU minutes hardly.
#
# Options: -h, --help prints this text and runs nothing. Variables:
# KT_JOBS, KT_FUZZ_RUNS, KT_FUZZ_SECONDS (above), KT_BUILD_ROOT (where the
# build trees go, default build/).
set -euo pipefail

case "${1:-}" in
  "") ;;
  -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  *) echo "test.sh: unknown option $1 (see --help); the test command takes no arguments" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KT_BUILD_ROOT:-$root/build}
jobs=${KT_JOBS:-$(nproc)}
fuzz_seconds=${KT_FUZZ_SECONDS:-}
fuzz_runs=${KT_FUZZ_RUNS:-300}
for value in "$fuzz_runs" ${fuzz_seconds:+"$fuzz_seconds"}; do
  [[ $value =~ ^[0-9]+$ ]] || { echo "test.sh: KT_FUZZ_RUNS and KT_FUZZ_SECONDS take a whole number" >&2; exit 2; }
done

packages=(cmake ninja-build g++ clang libclang-rt-14-dev lld libgtest-dev libbenchmark-dev libsqlite3-dev python3-aiosmtpd pkg-config)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "== installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wall time from $SECONDS; CPU time from the shell's own and its waited-for
# children's user and system ticks (/proc/<pid>/stat), which include every
# process that a build, CTest or a fuzz run started.
tick=$(getconf CLK_TCK 2>/dev/null || echo 100)
cpu_ticks() {
  local stat fields
  stat=$(</proc/$$/stat)
  read -r -a fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12] + fields[13] + fields[14]))
}
# Tenths of seconds as minutes, "m.t".
minutes() { printf '%d.%d' $(($1 / 600)) $(($1 % 600 / 60)); }
phase_names=()
phase_wall=()
phase_cpu=()
phase_start=$SECONDS
phase_cpu_start=$(cpu_ticks)
run_cpu_start=$phase_cpu_start
phase_done() {
  local now=$SECONDS cpu wall used
  cpu=$(cpu_ticks)
  wall=$((now - phase_start))
  used=$(((cpu - phase_cpu_start) * 10 / tick))
  phase_names+=("$1")
  phase_wall+=("$wall")
  phase_cpu+=("$used")
  printf '== %s: %s wall min, %s CPU min (run so far: %s wall min, %s CPU min)\n' "$1" \
    "$(minutes $((wall * 10)))" "$(minutes "$used")" "$(minutes $((now * 10)))" \
    "$(minutes $(((cpu - run_cpu_start) * 10 / tick)))"
  phase_start=$now
  phase_cpu_start=$cpu
}
# The table of phases, printed at the end of the run, failed or not.
print_phases() {
  local i
  [ ${#phase_names[@]} -gt 0 ] || return 0
  printf '== %-24s %9s %9s\n' phase "wall min" "CPU min"
  for i in "${!phase_names[@]}"; do
    printf '   %-24s %9s %9s\n' "${phase_names[$i]}" "$(minutes $((phase_wall[i] * 10)))" "$(minutes "${phase_cpu[$i]}")"
  done
  printf '   %-24s %9s %9s\n' "whole run" "$(minutes $((SECONDS * 10)))" \
    "$(minutes $((($(cpu_ticks) - run_cpu_start) * 10 / tick)))"
}
trap print_phases EXIT

# shellcheck source=scripts/kt_builds.sh
source "$root/scripts/kt_builds.sh"

echo "== ASan + UBSan build: all tests and fuzz targets"
kt_configure_asan_build "$root" "$build/asan"
cmake --build "$build/asan" -j "$jobs"
phase_done "ASan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure --timeout 900
phase_done "ASan tests"

echo "== ThreadSanitizer build: tests labelled threads"
kt_configure_tsan_build "$root" "$build/tsan"
cmake --build "$build/tsan" -j "$jobs" --target threads_tests
phase_done "ThreadSanitizer build"
# Some kernels map memory where the sanitizer runtime does not expect it;
# running without address-space randomisation avoids that.
norandom=""
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom="setarch $(uname -m) -R"
fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $norandom ctest --test-dir "$build/tsan" -L threads -j "$jobs" --output-on-failure --timeout 900
phase_done "ThreadSanitizer tests"

echo "== fuzz targets"
# Runs one target on every seed of its corpus, then on new inputs: by
# default KT_FUZZ_RUNS of them, or fewer if two seconds from its start come
# first (libFuzzer counts the seeds, and the empty input it tries first,
# among its runs, and runs every seed whatever the limits say); with
# KT_FUZZ_SECONDS, for that many seconds. Its output stays in a log that is
# shown only when it fails. One input that runs longer than 30 seconds is a
# failure (a reader that stands still), reported at once rather than after
# libFuzzer's default of twenty minutes.
run_fuzz_target() {
  local target=$1 name seeds work status=0 count=0 limits=()
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  local dirs=("$work")
  if [ -d "$seeds" ]; then
    dirs+=("$seeds")
    count=$(find "$seeds" -type f | wc -l)
  fi
  if [ -n "$fuzz_seconds" ]; then
    limits=(-max_total_time="$fuzz_seconds")
  else
    limits=(-runs=$((count + 1 + fuzz_runs)) -max_total_time=2)
  fi
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  "$target" "${limits[@]}" -timeout=30 -print_final_stats=0 -artifact_prefix="$artifacts/$name-" \
    "${dirs[@]}" >"$work.log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    echo "-- $name FAILED ($status)"
    tail -n 60 "$work.log"
  else
    echo "-- $name"
  fi
  rm -rf "$work" "$work.log"
  return $status
}
# Inputs that crash a target are kept here.
artifacts="$build/asan/fuzz/artifacts"
mkdir -p "$artifacts"
targets=()
for target in "$build"/asan/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
if [ -n "$fuzz_seconds" ]; then
  echo "== running ${#targets[@]} fuzz targets, ${fuzz_seconds}s each, $jobs at a time"
else
  echo "== running ${#targets[@]} fuzz targets, each on its seeds and ${fuzz_runs} new inputs (at most 2s), $jobs at a time"
fi
failed=0
running=0
for target in "${targets[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_fuzz_target "$target" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
phase_done "fuzz runs"
[ $failed -eq 0 ] || { echo "== a fuzz target failed"; exit 1; }

printf '== all tests passed in %dm%02ds\n' $((SECONDS / 60)) $((SECONDS % 60))
