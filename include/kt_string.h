/* Kernel text primitives over single-byte Windows-1252 ("ANSI") text:
 * bounded copies, trimming and case, comparisons, reading numbers, booleans
 * and fields out of configuration text, wildcard matching, removal of
 * diacritics, little-endian readers, the character tables and conversion
 * between ANSI, the host's OEM code page and 32-bit wide characters.
 *
 * Buffer conventions of every function here:
 * - A size n counts the destination buffer in bytes including its
 *   terminator: a copy writes at most n-1 characters and always terminates.
 *   A size of 0 writes nothing at all.
 * - A length len of KT_STR_WHOLE (0xFFFF) means the whole NUL-terminated
 *   source, terminator included; any other len converts exactly len units
 *   and writes no terminator.
 * - Functions without a size write at most as many characters as the source
 *   holds; destination and source may be the same buffer.
 * - A blank is the space 0x20 alone; white space is any code with
 *   attribute KT_ATTR_SPACE (TAB, LF, VT, FF, CR and space).
 * Nothing here allocates, locks or signals; the tables are constant. */
#ifndef KT_STRING_H
#define KT_STRING_H

#include "kt_base.h"

KT_BEGIN_DECLS

#define KT_STR_WHOLE 0xFFFFu

/* ---- Character tables ----------------------------------------------------
 * 256 entries each, indexed by the unsigned byte value. */

#define KT_ATTR_CONTROL   0x01u
#define KT_ATTR_PRINTABLE 0x02u
#define KT_ATTR_SPACE     0x04u
#define KT_ATTR_PUNCT     0x08u
#define KT_ATTR_LETTER    0x10u
#define KT_ATTR_DIGIT     0x20u
#define KT_ATTR_UPPER     0x40u
#define KT_ATTR_LOWER     0x80u

/* Attribute bits; codes 0x80-0xFF have none (fold them first). */
KT_API extern const unsigned char gabyAsciiAttr[256];
/* Each code folded to its ASCII look-alike (accent-insensitive comparison). */
KT_API extern const unsigned char gachAsciiCodePage[256];
KT_API extern const unsigned char gachAnsiUpperCase[256];
KT_API extern const unsigned char gachAnsiLowerCase[256];
/* Windows-1252 to DOS code page 850 and back. */
KT_API extern const unsigned char gachAnsiToDos[256];
KT_API extern const unsigned char gachDosToAnsi[256];
/* Windows-1252 to EBCDIC code page 37 and back. */
KT_API extern const unsigned char gachAsciiToEbcdic[256];
KT_API extern const unsigned char gachEbcdicToAscii[256];

/* ---- Copying, trimming and case ------------------------------------------
 * Each returns the position of the terminator it wrote (dst itself when
 * n is 0 and nothing was written). */

/* Copies src, at most n-1 characters. */
KT_API char *KTStrCpyMax(char *psDst, const char *psSrc, size_t n);
/* Appends src to the text in dst so that the whole stays within n bytes.
 * A dst with no terminator within its n bytes is cut to n-1 characters. */
KT_API void KTStrCatMax(char *psDst, const char *psSrc, size_t n);
/* Copies src without its leading and trailing blanks. */
KT_API char *KTStrTrim(char *psDst, const char *psSrc);
/* Copies src leaving out every blank. */
KT_API char *KTStrStrip(char *psDst, const char *psSrc);
/* Copies src through gachAnsiUpperCase or gachAnsiLowerCase. */
KT_API char *KTStrUpper(char *psDst, const char *psSrc);
KT_API char *KTStrLower(char *psDst, const char *psSrc);
KT_API char *KTStrCpyMaxAnsi(char *psDst, const char *psSrc, size_t n);
KT_API char *KTStrCpyMaxNative(char *psDst, const char *psSrc, size_t n);
KT_API char *KTStrCpyMaxOem(char *psDst, const char *psSrc, size_t n);
/* As KTStrCatMax, returning the position of the terminator. */
KT_API char *KTStrCatMaxAnsi(char *psDst, const char *psSrc, size_t n);
KT_API char *KTStrCatMaxNative(char *psDst, const char *psSrc, size_t n);
KT_API char *KTStrCatMaxOem(char *psDst, const char *psSrc, size_t n);
KT_API char *KTStrUpperAnsi(char *psDst, const char *psSrc);
KT_API char *KTStrUpperOem(char *psDst, const char *psSrc);
KT_API char *KTStrLowerAnsi(char *psDst, const char *psSrc);
KT_API char *KTStrLowerOem(char *psDst, const char *psSrc);
/* Copies src with TAB, CR, LF and ',' as separators: a run of separators
 * becomes one ',', separators at the start and the end are dropped. At
 * most n-1 source characters are read, so the output is never longer. */
KT_API char *KTCommaDelimit(char *psDst, const char *psSrc, size_t n);
/* The number of occurrences of ch in the text. */
KT_API size_t KTCountChar(const char *psText, char ch);

/* ---- Comparisons ----------------------------------------------------------
 * Negative, 0 or positive. A difference is taken between two table values
 * read as signed 8-bit numbers, so codes 0x80-0xFF order before 0x00-0x7F.
 * The N forms stop with 0 after n characters. */

/* Ignoring case (gachAnsiUpperCase); accents count. */
KT_API int _StrICmp(const char *psA, const char *psB);
KT_API int _StrNICmp(const char *psA, const char *psB, uint64_t n);
/* At the first differing byte: the difference of the folded codes
 * (gachAsciiCodePage) when they differ, else of the raw codes. */
KT_API int KTStrCmpAnsi(const char *psA, const char *psB);
KT_API int KTStrNCmpAnsi(const char *psA, const char *psB, uint64_t n);
KT_API int KTStrCmpOem(const char *psA, const char *psB);
KT_API int KTStrNCmpOem(const char *psA, const char *psB, uint64_t n);
/* Ignoring case and accents: upper case of the folded codes. */
KT_API int KTStrICmpAnsi(const char *psA, const char *psB);
KT_API int KTStrNICmpAnsi(const char *psA, const char *psB, uint64_t n);
KT_API int KTStrICmpOem(const char *psA, const char *psB);
KT_API int KTStrNICmpOem(const char *psA, const char *psB, uint64_t n);

/* ---- Reading text ---------------------------------------------------------- */

/* Reads a number: blanks, an apostrophe and a character (its code), or an
 * optional sign and decimal or "0x" hexadecimal digits; a leading ',', '/'
 * or ':' is an empty field worth 0. Then blanks and one ',', '/' or ':'
 * separator with the blanks after it are passed over. *ppsNext (when given)
 * receives the position after what was read, or the start when nothing was.
 * The value accumulates in 64 bits without overflow checks. */
KT_API int64_t KTStrVal(const char *psText, const char **ppsNext);

#define KT_STRINT_CHAR        0x0001u /* the code of the first character */
#define KT_STRINT_HEX         0x0002u /* hexadecimal digits, no prefix */
#define KT_STRINT_DECIMAL     0x0004u /* decimal digits, no sign */
#define KT_STRINT_BASE_MASK   0x0007u /* none of these: as KTStrVal, no empty field */
#define KT_STRINT_SKIP_BLANKS 0x1000u /* skip blanks before the number */
#define KT_STRINT_SKIP_SEP    0x2000u /* with a named base: skip blanks and a separator behind */

/* Reads a number as the flags choose (KT_STRINT_...). Without a base bit
 * it reads as KTStrVal, except that blanks are skipped only with
 * KT_STRINT_SKIP_BLANKS, a leading ',', '/' or ':' is not a number and
 * nothing behind the number is passed over. Of several base bits the
 * lowest counts. No number gives 0 with *ppsNext at the start. */
KT_API int64_t KTStrIntMax(const char *psText, uint32_t dwFlags, const char **ppsNext);

/* Copies the first field of src into dst (at most n-1 characters; the rest
 * of a longer field is passed over) and returns the start of the next
 * field, or NULL when there is none. With a delimiter other than a blank
 * the text behind the last delimiter is a field even when empty; with a
 * blank, fields are runs of non-white characters and empty fields do not
 * exist. */
KT_API const char *KTStrCpyDelim(char *psDst, const char *psSrc, size_t n, char chDelimiter);

/* 1 when, after leading blanks, the text begins with '1', 'T', 't', 'Y' or
 * 'y', or with "On" in any case; else 0. */
KT_API int KTStrBool(const char *psText);

/* 1 when text matches pattern ignoring case ('*' any run, '?' exactly one
 * character), else 0. A '*' takes the leftmost occurrence of the literal
 * run behind it and never backtracks, so "*a?" does not match "aab". */
KT_API int KTMatchPattern(const char *psPattern, const char *psText);

/* Little-endian readers of unaligned bytes. */
KT_API int32_t _GetSWord(const void *pvBytes);  /* 16 bits, sign-extended */
KT_API int64_t _GetSDWord(const void *pvBytes); /* 32 bits, sign-extended */
KT_API int64_t _GetSQWord(const void *pvBytes); /* 64 bits */

/* ---- Character sets ------------------------------------------------------ */

/* 32-bit code page identifier: kind in bits 24-30, bit 23 strip diacritics,
 * code page number in bits 0-15. */
typedef uint32_t CodePageId;

#define KT_CP_KIND_SHIFT        24
#define KT_CP_KIND_MASK         0x7F000000u
#define KT_CP_KIND_ANSI         1u
#define KT_CP_KIND_DOS          2u
#define KT_CP_KIND_EBCDIC       3u
#define KT_CP_STRIP_DIACRITICS  0x00800000u
#define KT_CP_NUMBER_MASK       0x0000FFFFu
#define KT_CP_ANSI_1252         0x010004E4u
#define KT_CP_ASCII             0x018004E4u /* ANSI 1252 without diacritics */
#define KT_CP_DOS_850           0x02000352u
#define KT_CP_EBCDIC_37         0x03000025u

/* The code page of the text that hosts pass through the general API, set by
 * CodePageStartup; KT_CP_ANSI_1252 at load. */
KT_API extern CodePageId gdwOemCodePageId;
/* 1 when gdwOemCodePageId asks for diacritics to be removed, else 0. */
KT_API extern uint32_t gbStripDiacritics;

/* Plain copies of len bytes (KT_STR_WHOLE: the terminated text); the
 * buffers may overlap. */
KT_API void KTAnsiToNative(char *psDst, const char *psSrc, size_t len);
KT_API void KTNativeToAnsi(char *psDst, const char *psSrc, size_t len);
KT_API void KTAnsiToOem(char *psDst, const char *psSrc, size_t len);
KT_API void KTOemToAnsi(char *psDst, const char *psSrc, size_t len);
/* Each byte widened as an unsigned value. */
KT_API void KTAnsiToUnicode(uint32_t *pwDst, const char *psSrc, size_t len);
/* Each character through _ChrUnicodeToAnsi. */
KT_API void KTUnicodeToAnsi(char *psDst, const uint32_t *pwSrc, size_t len);
/* Codes 0-255 unchanged, any other '?'. */
KT_API char _ChrUnicodeToAnsi(uint32_t wChar);
/* Through gachAsciiToEbcdic or gachEbcdicToAscii. */
KT_API void KTAsciiToEbcdic(char *psDst, const char *psSrc, size_t len);
KT_API void KTEbcdicToAscii(char *psDst, const char *psSrc, size_t len);

/* Converts the terminated src from the source code page to the target one
 * (bit 23 of both ignored), at most n-1 bytes, always terminated; returns
 * the position of the terminator. A code page without tables (ANSI, or
 * one that is not known) passes its bytes through unchanged. */
KT_API char *_StrConvertCodePage(char *psDst, size_t n, CodePageId dwTarget, const char *psSrc,
                                 CodePageId dwSource);

#define KT_DIACRITICS_KEEP_CASE  0x0u
#define KT_DIACRITICS_LOWER      0x1u
#define KT_DIACRITICS_UPPER      0x2u
#define KT_DIACRITICS_CAPITALISE 0x3u
#define KT_DIACRITICS_CASE_MASK  0x3u

/* Copies src (len bytes, KT_STR_WHOLE: up to its terminator) into dst with
 * accented letters replaced by their base letters: Æ æ Œ œ Þ þ ß always
 * become two letters ("Ae" ... "ss"); with language 49 Ä Ö Ü ä ö ü take a
 * following 'e', with 45 or 47 Å å take 'a' and Ø ø 'e'. Flags bits 0-1
 * change the case (KT_DIACRITICS_...). At most n-1 characters, always
 * terminated (a pair is cut at the end of the buffer); returns the number
 * of characters written before the terminator. dst and src must not
 * overlap: the output may run ahead of the input. */
KT_API size_t KTRemoveDiacriticsEx(uint32_t dwFlags, int iLanguage, char *psDst, size_t n, const char *psSrc,
                                   size_t len);
/* KTRemoveDiacriticsEx with flags 0. */
KT_API size_t KTRemoveDiacritics(int iLanguage, char *psDst, size_t n, const char *psSrc, size_t len);

/* The CodePageId that a description names: an optional kind ("Ansi",
 * "Ascii", "Dos", "Ebcdic", any case; ANSI when none), an optional
 * "NoDiacritics" and an optional number. A number that is not a known
 * code page of that kind leaves the kind's default. */
KT_API CodePageId KTCodePageNumber(const char *psText);
/* Writes the description of a code page ("Ansi", "DOS" or "EBCDIC", then
 * " NoDiacritics" and the number when not the kind's default) into dst (n
 * bytes, cut and terminated); returns 0, or KT_ERR_CODE_PAGE_KIND with an
 * empty dst for an unknown kind. */
KT_API StatusCode KTCodePageName(CodePageId dwId, char *psDst, size_t n);
/* Sets gdwOemCodePageId and gbStripDiacritics from the application-section
 * keys OemCharacterSet and OemCodePage. A start-up step of the kernel,
 * called once under the start-up lock after the log keys are read. */
KT_API void CodePageStartup(void);

KT_END_DECLS

#endif
