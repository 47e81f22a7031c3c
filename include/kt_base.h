/* Basic declarations shared by every public header of the address library:
 * export marker, C linkage brackets and the status code type. */
#ifndef KT_BASE_H
#define KT_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define KT_BEGIN_DECLS extern "C" {
#define KT_END_DECLS }
#else
#define KT_BEGIN_DECLS
#define KT_END_DECLS
#endif

/* Marks a function or table that the shared library exports. */
#define KT_API __attribute__((visibility("default")))

/* The result of every operation: 0 success, negative an error, a few
 * positive values informational. */
typedef int StatusCode;

#define KT_OK 0

#endif
