/* ktclean's text conversions between the input and output files (UTF-8,
 * or Latin-1 input) and the library's code page, Windows-1252. No library
 * calls: the kernel holds no UTF-8 codec, and its Unicode pair maps the
 * bytes 0x80-0x9F as Latin-1 controls, where Windows-1252 has letters such
 * as S and Z with caron and the OE ligature. */
#ifndef KTCLEAN_CODEPAGE_H
#define KTCLEAN_CODEPAGE_H

#include <stddef.h>

#include "ktclean_input.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the Windows-1252 form of the UTF-8 text (bytes, count) to out.
 * A character that Windows-1252 lacks becomes '?' and is counted in
 * *unmapped. Gives 1; 0 when memory runs out; -1 when the bytes are not
 * UTF-8 (a stray or missing continuation byte, an overlong form, a
 * surrogate or a value above U+10FFFF), with *badOffset the offset of the
 * first wrong byte. out may hold part of the text on 0 or -1. */
int ktclean_utf8_to_cp1252(const char *bytes, size_t count, KtCleanText *out, size_t *unmapped, size_t *badOffset);

/* Appends the UTF-8 form of the Windows-1252 text (bytes, count) to out; the
 * five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
 * become the C1 controls of the same value. 1, or 0 when memory runs out. */
int ktclean_cp1252_to_utf8(const char *bytes, size_t count, KtCleanText *out);

#ifdef __cplusplus
}
#endif

#endif
