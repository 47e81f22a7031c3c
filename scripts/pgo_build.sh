#!/usr/bin/env bash
# Builds the library, ktclean, ktsample and the batch road's benchmarks in
# Release with profile-guided optimisation (g++), in three steps:
#  1. a training build (KT_PGO=generate) in DIR-train, whose programs count
#     the branches and calls they take;
#  2. training runs: the batch road benchmark on its bulk GBR set (exact,
#     misspelt and postcode-less addresses, one thread), the batch quality
#     benchmark (graded inputs of three countries) and ktclean on the
#     bundled sample addresses; the counts go to DIR-train/pgo-profile;
#  3. the build in DIR (KT_PGO=use), optimised with those counts.
# It takes about twice a plain Release build, plus a minute or two of
# training; DIR-train stays (a whole build and the benchmarks' data sets,
# about 50 MB). After changing the sources run it again: it trains afresh
# and compiles the whole optimised tree with the new counts (building that
# tree alone after an edit fails, its counts no longer matching the code).
#
# Options:
#   --build-dir DIR   the optimised build (default: build/release-pgo)
#   --jobs N          compile N files at a time (default: one per core)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build/release-pgo
jobs=$(nproc 2>/dev/null || echo 2)

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "pgo_build.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

mkdir -p "$build_dir"
# The real path: the counts are named by each object's path below its tree,
# as the compiler sees it.
build_dir=$(cd "$build_dir" && pwd -P)
train_dir=$build_dir-train
profile_dir=$train_dir/pgo-profile
targets=(ktaddr ktclean ktsample engine_batch_road_bench batch_quality_bench)

configure() {  # configure DIR PGO-MODE
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=ON \
    -DKT_LTO_JOBS="$jobs" -DKT_PGO="$2" -DKT_PGO_DIR="$profile_dir" >/dev/null
}

echo "== training build in $train_dir" >&2
configure "$train_dir" generate
cmake --build "$train_dir" --target "${targets[@]}" -j "$jobs"

# Counts of an earlier training would add to these.
rm -rf "$profile_dir"
echo "== training runs" >&2
cache=$train_dir/bench-cache
mkdir -p "$cache"
(cd "$train_dir/bench" &&
  KT_BENCH_CACHE=$cache ./engine_batch_road_bench --benchmark_filter='BatchRoad/.*/threads:1$' \
    --benchmark_min_time=0.1 >/dev/null &&
  KT_BENCH_CACHE=$cache ./batch_quality_bench >/dev/null)
bash "$root/scripts/sample.sh" --build-dir "$train_dir" --work-dir "$train_dir/sample" --out /dev/null

echo "== optimised build in $build_dir" >&2
configure "$build_dir" use
# Objects compiled with earlier counts would otherwise stay.
cmake --build "$build_dir" --target clean
cmake --build "$build_dir" --target "${targets[@]}" -j "$jobs"
echo "== done: $build_dir/libktaddr.so, $build_dir/tools/ktclean, $build_dir/bench/engine_batch_road_bench" >&2
