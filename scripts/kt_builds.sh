# The build trees of the test command, configured the same way by
# scripts/test.sh and scripts/fuzz.sh (sourced by both; needs $root).
#
# ccache, where installed: the base directory makes a clone in another folder
# hit the same cache entries; the precompiled test header needs the
# sloppiness below to be cached.
kt_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${root:?}" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  kt_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# LLVM's linker, where installed, links the sanitized programs (about 55 MB
# each, a dozen test programs and the fuzz program per build) in a quarter
# of the time of the default linker: 1.5 against 5.5 CPU seconds a test
# program.
kt_linker=()
if command -v ld.lld >/dev/null; then
  kt_linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
             -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi

# kt_configure_clang SOURCE_DIR BUILD_DIR CMAKE_ARGS...: configures BUILD_DIR
# with clang. A tree that an older version of this script configured with
# g++ is configured afresh (CMake keeps the compiler it found first).
kt_configure_clang() {
  if [ -f "$2/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$2/CMakeCache.txt"; then
    rm -rf "$2/CMakeCache.txt" "$2/CMakeFiles"
  fi
  CC=clang CXX=clang++ cmake -S "$1" -B "$2" -G Ninja "${@:3}" "${kt_launcher[@]}" "${kt_linker[@]}" >/dev/null
}

# kt_configure_asan_build SOURCE_DIR BUILD_DIR: every test and every fuzz
# target, with clang's AddressSanitizer and UndefinedBehaviorSanitizer. The
# library objects carry libFuzzer's coverage instrumentation (KT_FUZZ), so
# that the tests and the fuzz targets share them: the library is compiled
# once for both. Every build compiles the library several files to a unit
# (files whose local names clash are compiled alone), the units sharing one
# precompiled header of the standard headers: compile time is most of the
# run. The check of stack memory used after its function returned is off
# in the sanitizer's runtime unless ASAN_OPTIONS asks for it, which neither
# the tests nor the fuzz runs do: the code that would serve it is left out
# (a test file compiles in about 5% less time).
kt_configure_asan_build() {
  local flags="-g1 -fsanitize-address-use-after-return=never"
  kt_configure_clang "$1" "$2" -DKT_SANITIZE=ON -DKT_FUZZ=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 $flags" -DCMAKE_C_FLAGS_DEBUG="-O1 $flags"
}

# kt_configure_tsan_build SOURCE_DIR BUILD_DIR: the thread suites with
# clang's ThreadSanitizer, compiled without optimisation: the build exists
# to run them once. clang compiles it in about half the CPU time g++ takes.
# Unlike g++, clang does not announce the sanitizer with
# __SANITIZE_THREAD__, which the kernel's timed lock reads to take the lock
# call the sanitizer's runtime intercepts (clang 14's runtime does not
# intercept pthread_mutex_clocklock): the build defines it.
kt_configure_tsan_build() {
  local flags="-O0 -g1 -D__SANITIZE_THREAD__=1"
  kt_configure_clang "$1" "$2" -DKT_TSAN=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags"
}
