#!/usr/bin/env bash
# The project's one test command. Installs what is missing (Debian), then:
#  1. builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and
#     runs every test;
#  2. builds the test files that hold thread suites with ThreadSanitizer and
#     runs the tests labelled "threads";
#  3. builds the fuzz targets with clang and runs each briefly on its seed
#     corpus (a crash fails the run).
# Build trees stay under build/ (or $KT_BUILD_ROOT), so a second run is
# incremental. KT_FUZZ_SECONDS sets the time per fuzz target (default 10).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KT_BUILD_ROOT:-$root/build}
jobs=$(nproc)
fuzz_seconds=${KT_FUZZ_SECONDS:-10}

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libsqlite3-dev python3-aiosmtpd)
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

echo "== ASan + UBSan build: all tests"
cmake -S "$root" -B "$build/asan" -G Ninja -DKT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure --timeout 600

echo "== ($((SECONDS / 60)) min) ThreadSanitizer build: tests labelled threads"
# The second and third builds compile without optimisation: they exist to
# run the thread tests and the fuzz targets briefly, and compile time is most
# of the run.
cmake -S "$root" -B "$build/tsan" -G Ninja -DKT_TSAN=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" >/dev/null
cmake --build "$build/tsan" -j "$jobs" --target threads_tests
# Some kernels map memory where the sanitizer runtime does not expect it;
# running without address-space randomisation avoids that.
norandom=""
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom="setarch $(uname -m) -R"
fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $norandom ctest --test-dir "$build/tsan" -L threads -j "$jobs" --output-on-failure --timeout 600

echo "== ($((SECONDS / 60)) min) fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -G Ninja -DKT_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" >/dev/null
cmake --build "$build/fuzz" -j "$jobs" --target fuzz_all
for target in "$build"/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  echo "-- $name"
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" "$seeds" 2>"$work.log" \
      || { tail -n 60 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
  else
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" 2>"$work.log" \
      || { tail -n 60 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
  fi
  rm -rf "$work" "$work.log"
done

echo "== all tests passed ($((SECONDS / 60)) min)"
