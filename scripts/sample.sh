#!/usr/bin/env bash
# Cleans the bundled sample addresses end to end on a fresh Debian machine:
#  1. installs what is missing (cmake, ninja-build, g++; sudo when not root);
#  2. builds the library, its language file, ktclean and ktsample in
#     Release (build/release), and nothing else, showing the build's
#     progress; the first build takes a few minutes, later runs seconds;
#     `cmake --install build/release --prefix P` works after it;
#  3. writes the sample GBR data set and its configuration (ktsample) into a
#     work directory (build/sample);
#  4. cleans examples/addresses.csv with ktclean and prints the result.
#
# Options:
#   --build-dir DIR   use the ktclean and ktsample of an existing build in
#                     DIR (tools/ below it): no installing, no building
#   --work-dir DIR    where the sample data set goes (default: build/sample,
#                     or DIR/sample with --build-dir)
#   --input FILE      the addresses to clean (default examples/addresses.csv)
#   --jobs N          compile N files at a time (default: one per core)
#   --out FILE        write ktclean's output to FILE instead of the terminal
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=""
work_dir=""
input=$root/examples/addresses.csv
out=""
jobs=$(nproc 2>/dev/null || echo 2)

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    --work-dir) work_dir=${2:?--work-dir needs a directory}; shift 2 ;;
    --input) input=${2:?--input needs a file}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --out) out=${2:?--out needs a file}; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "sample.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ -z "$build_dir" ]; then
  packages=(cmake ninja-build g++)
  missing=()
  for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "== installing: ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  build_dir=$root/build/release
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ ! -x "$build_dir/tools/ktclean" ] || [ ! -x "$build_dir/tools/ktsample" ]; then
    echo "== first run: building the library, ktclean and ktsample takes about 4 minutes on 2 idle cores" >&2
    echo "   (about 3 on 4, longer on a busy machine); later runs take seconds" >&2
  fi
  echo "== building the library, ktclean and ktsample (Release, $jobs at a time) in $build_dir" >&2
  # The library is compiled several files to a translation unit, which
  # more than halves the first build.
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=OFF \
    -DKT_LIBRARY_UNITY=ON -DKT_LTO_JOBS="$jobs" "${launcher[@]}" >/dev/null
  # Ninja's progress goes to standard error, so that --out gets ktclean's
  # output alone. Without tests and benchmarks the default target is the
  # library, its language file, ktclean and ktsample: all that
  # `cmake --install build/release` copies, which works after this.
  # The library's files first; then the link, which optimises the library
  # across its files and shows one unchanging line while it does.
  cmake --build "$build_dir" --target ktaddr_static -j "$jobs" >&2
  if [ ! -f "$build_dir/libktaddr.so" ] || [ -n "$(find "$build_dir" -maxdepth 1 -name libktaddr_static.a -newer "$build_dir/libktaddr.so")" ]; then
    echo "== linking libktaddr.so: g++ optimises the library across its files as it links it;" >&2
    echo "   this step shows one line for 1 to 3 minutes" >&2
  fi
  cmake --build "$build_dir" -j "$jobs" >&2
  [ -n "$work_dir" ] || work_dir=$root/build/sample
else
  build_dir=$(cd "$build_dir" && pwd)
  [ -n "$work_dir" ] || work_dir=$build_dir/sample
fi

for program in ktclean ktsample; do
  if [ ! -x "$build_dir/tools/$program" ]; then
    echo "sample.sh: $build_dir/tools/$program is missing (build the target $program)" >&2
    exit 1
  fi
done

echo "== writing the sample data set into $work_dir" >&2
"$build_dir/tools/ktsample" "$work_dir"

echo "== cleaning $input" >&2
if [ -n "$out" ]; then
  "$build_dir/tools/ktclean" -c "$work_dir/ktfarol.ini" "$input" >"$out"
else
  "$build_dir/tools/ktclean" -c "$work_dir/ktfarol.ini" "$input"
fi
