/* ktclean's conversions between UTF-8 and Windows-1252 (see
 * ktclean_codepage.h). */
#include "ktclean_codepage.h"

#include <stdint.h>

/* The characters of the Windows-1252 bytes 0x80-0x9F; the undefined bytes
 * stand for the C1 control of their own value. */
static const uint16_t ktclean_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/* The Windows-1252 byte of a character, or -1 when it has none. */
static int ktclean_cp1252_byte(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (int)c;
    for (int i = 0; i < 32; ++i)
        if (ktclean_cp1252_high[i] == c) return 0x80 + i;
    return -1;
}

int ktclean_utf8_to_cp1252(const char *bytes, size_t count, KtCleanText *out, size_t *unmapped, size_t *badOffset) {
    const unsigned char *s = (const unsigned char *)bytes;
    size_t i = 0;
    while (i < count) {
        /* A run of ASCII is the same bytes in both: added at once. */
        size_t ascii = i;
        while (ascii < count && s[ascii] < 0x80) ++ascii;
        if (ascii > i) {
            if (!ktclean_text_add(out, bytes + i, ascii - i)) return 0;
            i = ascii;
            continue;
        }
        const size_t start = i;
        uint32_t c = s[i++];
        if (c >= 0x80) {
            /* The sequence's length from its lead byte, and the least value
             * it may carry (a smaller one is an overlong form). */
            size_t more;
            uint32_t least;
            if (c >= 0xC2 && c <= 0xDF) {
                more = 1, least = 0x80, c &= 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                more = 2, least = 0x800, c &= 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                more = 3, least = 0x10000, c &= 0x07;
            } else {
                *badOffset = start;
                return -1;
            }
            for (size_t k = 0; k < more; ++k, ++i) {
                if (i >= count || (s[i] & 0xC0) != 0x80) {
                    *badOffset = start;
                    return -1;
                }
                c = (c << 6) | (s[i] & 0x3F);
            }
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                *badOffset = start;
                return -1;
            }
        }
        int b = ktclean_cp1252_byte(c);
        if (b < 0) {
            b = '?';
            ++*unmapped;
        }
        if (!ktclean_text_add_char(out, (char)b)) return 0;
    }
    return 1;
}

int ktclean_cp1252_to_utf8(const char *bytes, size_t count, KtCleanText *out) {
    for (size_t i = 0; i < count; ++i) {
        /* A run of ASCII is the same bytes in both: added at once. */
        size_t ascii = i;
        while (ascii < count && (unsigned char)bytes[ascii] < 0x80) ++ascii;
        if (ascii > i) {
            if (!ktclean_text_add(out, bytes + i, ascii - i)) return 0;
            if (ascii == count) break;
            i = ascii;
        }
        const unsigned char b = (unsigned char)bytes[i];
        const uint32_t c = b >= 0x80 && b < 0xA0 ? ktclean_cp1252_high[b - 0x80] : b;
        char u[3];
        size_t n;
        if (c < 0x80) {
            u[0] = (char)c, n = 1;
        } else if (c < 0x800) {
            u[0] = (char)(0xC0 | (c >> 6)), u[1] = (char)(0x80 | (c & 0x3F)), n = 2;
        } else {
            u[0] = (char)(0xE0 | (c >> 12)), u[1] = (char)(0x80 | ((c >> 6) & 0x3F)), u[2] = (char)(0x80 | (c & 0x3F));
            n = 3;
        }
        if (!ktclean_text_add(out, u, n)) return 0;
    }
    return 1;
}
