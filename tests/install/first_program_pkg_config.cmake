# The README's first program, compiled and linked as the README says with
# the flags of `pkg-config --cflags --libs ktaddr` from the installed
# prefix, runs where the language file is as the README describes: in the
# working directory, in the directory that ProgDir names, in the
# configuration file's directory; and without it fails with -1036, the log
# naming the full path tried.
#
# Variables: SOURCE_DIR, PREFIX, LIBDIR, VERSION, WORK, CC, HOST_FLAGS (the
# sanitizer flags of the build, may be empty), PKG_CONFIG.
include(${CMAKE_CURRENT_LIST_DIR}/install_test_support.cmake)

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (Debian package pkg-config)")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
unset(ENV{KTINI})  # the runs below choose their configuration themselves
kt_first_program("${WORK}/first.c")

set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
kt_run("pkg-config --modversion" "${PKG_CONFIG}" --modversion ktaddr)
string(STRIP "${KT_RUN_OUTPUT}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives the version ${modversion}, not ${VERSION}")
endif()
kt_run("pkg-config --variable=pkgdatadir" "${PKG_CONFIG}" --variable=pkgdatadir ktaddr)
string(STRIP "${KT_RUN_OUTPUT}" datadir)
kt_run("pkg-config --cflags --libs" "${PKG_CONFIG}" --cflags --libs ktaddr)
separate_arguments(flags UNIX_COMMAND "${KT_RUN_OUTPUT}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")

# The README's command, held to C99 without warnings.
kt_run("compiling first.c" "${CC}" -std=c99 -Wall -Wextra -pedantic -Werror ${host_flags} "${WORK}/first.c"
       ${flags} -o "${WORK}/first")
set(first "${WORK}/first")

# No language file anywhere: -1036, and the log says where it looked.
file(MAKE_DIRECTORY "${WORK}/bare")
kt_run_first("${WORK}/bare" "${first}" 1 "status -1036: Could not locate language file"
             "Language file ${WORK}/bare/first.044")

# The language file in the working directory.
file(MAKE_DIRECTORY "${WORK}/plain")
file(COPY_FILE "${datadir}/ktaddr.044" "${WORK}/plain/first.044")
kt_run_first("${WORK}/plain" "${first}" 0 "Program:\tfirst")

# The sample configuration as first.ini with ProgDir naming the directory of
# the language file; the working directory holds none.
file(MAKE_DIRECTORY "${WORK}/progdir/prog")
file(COPY_FILE "${datadir}/ktaddr.044" "${WORK}/progdir/prog/first.044")
file(READ "${datadir}/ktaddr.ini.sample" sample)
string(REPLACE "\n;ProgDir=/opt/myapp\n" "\nProgDir=${WORK}/progdir/prog\n" configuration "${sample}")
if(configuration STREQUAL sample)
  message(FATAL_ERROR "ktaddr.ini.sample has no line \";ProgDir=/opt/myapp\"")
endif()
file(WRITE "${WORK}/progdir/first.ini" "${configuration}")
kt_run_first("${WORK}/progdir" "${first}" 0 "Program:\tfirst")

# The configuration file, named by KTINI, in another directory: the
# language file is looked for beside it.
file(MAKE_DIRECTORY "${WORK}/confdir/conf")
file(COPY_FILE "${datadir}/ktaddr.ini.sample" "${WORK}/confdir/conf/first.ini")
file(COPY_FILE "${datadir}/ktaddr.044" "${WORK}/confdir/conf/first.044")
set(ENV{KTINI} "${WORK}/confdir/conf/first.ini")
kt_run_first("${WORK}/confdir" "${first}" 0 "Program:\tfirst")
unset(ENV{KTINI})
