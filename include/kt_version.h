/* The release of the library whose headers a host compiles against. The
 * build takes its project version from here; the shared library's SONAME
 * carries the major number (libktaddr.so.0), which changes only when the
 * exported functions or records change incompatibly. */
#ifndef KT_VERSION_H
#define KT_VERSION_H

#define KTADDR_VERSION_MAJOR 0
#define KTADDR_VERSION_MINOR 1
#define KTADDR_VERSION_PATCH 0
#define KTADDR_VERSION_STRING "0.1.0"

/* One number for comparisons in the preprocessor: major * 10000 + minor *
 * 100 + patch (0.1.0 is 100). */
#define KTADDR_VERSION (KTADDR_VERSION_MAJOR * 10000 + KTADDR_VERSION_MINOR * 100 + KTADDR_VERSION_PATCH)

#endif
