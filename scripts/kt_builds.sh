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

# kt_configure_asan_build SOURCE_DIR BUILD_DIR: every test with
# AddressSanitizer and UndefinedBehaviorSanitizer. Every build compiles the
# library several files to a unit (files whose local names clash are
# compiled alone): compile time is most of the run.
kt_configure_asan_build() {
  cmake -S "$1" -B "$2" -G Ninja -DKT_SANITIZE=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" "${kt_launcher[@]}" >/dev/null
}

# The second and third builds compile without optimisation: they exist to
# run the thread tests and the fuzz targets briefly.
# kt_configure_tsan_build SOURCE_DIR BUILD_DIR: the thread suites with
# ThreadSanitizer.
kt_configure_tsan_build() {
  cmake -S "$1" -B "$2" -G Ninja -DKT_TSAN=ON -DKT_LIBRARY_UNITY=ON -DKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" "${kt_launcher[@]}" >/dev/null
}

# kt_configure_fuzz_build SOURCE_DIR BUILD_DIR: the fuzz targets, with clang.
kt_configure_fuzz_build() {
  CC=clang CXX=clang++ cmake -S "$1" -B "$2" -G Ninja -DKT_FUZZ=ON -DKT_LIBRARY_UNITY=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" "${kt_launcher[@]}" >/dev/null
}
