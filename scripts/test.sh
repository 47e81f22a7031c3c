#!/usr/bin/env bash
# The project's one test command. Installs what is missing (Debian), then:
#  1. builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and
#     runs every test;
#  2. builds the test files that hold thread suites with ThreadSanitizer and
#     runs the tests labelled "threads";
#  3. builds the fuzz targets with clang and runs each briefly on its seed
#     corpus (a crash fails the run).
# Build trees stay under build/ (or $KT_BUILD_ROOT), so a second run is
# incremental; where ccache is installed every build goes through it.
# The fuzz targets share a budget of about 45 seconds of wall time (each
# runs 1 to 10 seconds, as many at a time as there are cores);
# KT_FUZZ_SECONDS sets the time per target instead. Each phase prints its
# minutes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KT_BUILD_ROOT:-$root/build}
jobs=$(nproc)
fuzz_seconds=${KT_FUZZ_SECONDS:-}
fuzz_budget=45

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libsqlite3-dev python3-aiosmtpd pkg-config)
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

# Minutes and seconds since the run started, and of the phase that ends.
phase_start=$SECONDS
phase_done() {
  local now=$SECONDS
  printf '== %s took %dm%02ds (run so far %dm%02ds)\n' "$1" $(((now - phase_start) / 60)) $(((now - phase_start) % 60)) \
    $((now / 60)) $((now % 60))
  phase_start=$now
}

# ccache, where installed: the base directory makes a clone in another folder
# hit the same cache entries; the precompiled test header needs the
# sloppiness below to be cached.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== ASan + UBSan build: all tests"
# Every build compiles the library several files to a unit (files whose
# local names clash are compiled alone): compile time is most of the run.
cmake -S "$root" -B "$build/asan" -G Ninja -DKT_SANITIZE=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" "${launcher[@]}" >/dev/null
cmake --build "$build/asan" -j "$jobs"
phase_done "ASan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure --timeout 900
phase_done "ASan tests"

echo "== ThreadSanitizer build: tests labelled threads"
# The second and third builds compile without optimisation: they exist to
# run the thread tests and the fuzz targets briefly.
cmake -S "$root" -B "$build/tsan" -G Ninja -DKT_TSAN=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" "${launcher[@]}" >/dev/null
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
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -G Ninja -DKT_FUZZ=ON -DKT_LIBRARY_UNITY=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" "${launcher[@]}" >/dev/null
cmake --build "$build/fuzz" -j "$jobs" --target fuzz_all
phase_done "fuzz build"

# Runs one target on its seed corpus; its output stays in a log that is
# shown only when it fails. One input that runs longer than 30 seconds is
# a failure (a reader that stands still), reported at once rather than
# after libFuzzer's default of twenty minutes.
run_fuzz_target() {
  local target=$1 name seeds work status=0
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$fuzz_seconds" -timeout=30 -print_final_stats=0 -artifact_prefix="$artifacts/$name-" "$work" "$seeds" >"$work.log" 2>&1 || status=$?
  else
    "$target" -max_total_time="$fuzz_seconds" -timeout=30 -print_final_stats=0 -artifact_prefix="$artifacts/$name-" "$work" >"$work.log" 2>&1 || status=$?
  fi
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
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
targets=()
for target in "$build"/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
if [ -z "$fuzz_seconds" ]; then
  fuzz_seconds=$((fuzz_budget * jobs / (${#targets[@]} > 0 ? ${#targets[@]} : 1)))
  [ "$fuzz_seconds" -lt 1 ] && fuzz_seconds=1
  [ "$fuzz_seconds" -gt 10 ] && fuzz_seconds=10
fi
echo "== running ${#targets[@]} fuzz targets, ${fuzz_seconds}s each, $jobs at a time"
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
