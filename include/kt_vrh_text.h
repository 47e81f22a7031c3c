/* Verification support library: Text scanning, white-space and number forms, and sorted OLT element arrays.
 * Shared by the verification client and the verification engine.
 *
 * Texts are Windows-1252. Digits ('0'-'9') and white space (tab, line feed,
 * vertical tab, form feed, carriage return, blank) are tested on the byte
 * itself; a letter is tested after folding the byte through
 * gachAsciiCodePage, so accented letters count as letters. Nothing here
 * allocates or keeps state; positions given back point into the caller's
 * text. */
#ifndef KT_VRH_TEXT_H
#define KT_VRH_TEXT_H

#include "kt_base.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* ---- Component ---------------------------------------------------------- */

/* Registers the library with the kernel ("KTVRHLD" "1.00") and links its
 * status-text and status-level providers onto the kernel's chains. Calling
 * it again changes nothing. */
KT_API void VRHInit(void);
/* The standard text of a code of the verification client, engine, batch
 * and USPS ranges that the module "VRHErrors" holds; NULL for any other
 * code, so that the next provider is asked. */
KT_API const char *VRHErrorMessage(int iCode);
/* 0 for every code: none of these codes is a warning. */
KT_API int VRHErrorLevel(int iCode);

/* ---- Numbers and number forms --------------------------------------------
 * A NULL out pointer is allowed for every result. */

/* After leading blanks: an apostrophe and a character (its code); or an
 * optional '-' or '+' followed by "0x"/"0X" and hexadecimal digits, or by
 * decimal digits. Decimal digits are taken while the value stays within
 * 2147483647 (2147483648 after '-') and hexadecimal ones until the value reaches 0x10000000 (the
 * 32 bits read as a signed value); the rest is left unread. *ppsNext gets
 * the position after the number and the blanks behind it. No number (no
 * digit after the sign, an empty text): 0 and *ppsNext = psText. */
KT_API int32_t StrVal(const char *psText, const char **ppsNext);
/* Digits at the start: 1, *piValue = StrVal of them, *ppsNext after the
 * digits. Else 0 and *ppsNext = NULL (*piValue untouched). */
KT_API int Num(const char *psText, const char **ppsNext, int32_t *piValue);
/* Digits followed by at least one letter: 1, the value of the digits, the
 * first letter as it stands in the text, *pbSingle 1 when exactly one
 * letter follows, *ppsNext after the letters. Else 0, *ppsNext = NULL and
 * *pbSingle 0 (value and letter untouched). */
KT_API int NumAlpha(const char *psText, const char **ppsNext, int32_t *piValue, char *pchLetter,
                    int *pbSingle);
/* Letters followed by at least one digit: 1, *pbSingle 1 when exactly one
 * letter precedes the digits, *ppsNext after the digits. Else 0,
 * *ppsNext = NULL and *pbSingle 0. */
KT_API int AlphaNum(const char *psText, const char **ppsNext, int *pbSingle);
/* Digits followed by "ST", "ND", "RD" or "TH" in any case and accent: 1,
 * the value of the digits and *ppsNext after the two letters (the suffix
 * is not checked against the number). Else 0 with the outs untouched. */
KT_API int Ordinal(const char *psText, const char **ppsNext, int32_t *piValue);

/* ---- Word boundaries -----------------------------------------------------
 * Each gives the new position and also stores it through ppsNext (when not
 * NULL). */

/* Past letters and digits. */
KT_API const char *JumpNumAlphas(const char *psText, const char **ppsNext);
/* To the next letter or digit, or the end. */
KT_API const char *JumpNonNumAlphas(const char *psText, const char **ppsNext);
/* Past white space. */
KT_API const char *JumpSpaces(const char *psText, const char **ppsNext);
/* To the next white space, or the end. */
KT_API const char *JumpNonSpaces(const char *psText, const char **ppsNext);
/* The length of the run of letters and digits that holds psPos, reaching
 * back no further than psStart; 0 when psPos is not on a letter or digit. */
KT_API uint32_t LengthOfThisWord(const char *psStart, const char *psPos);
/* The smallest of three values. */
KT_API uint32_t Min(uint32_t dwA, uint32_t dwB, uint32_t dwC);

/* ---- Rewriting text ------------------------------------------------------ */

/* Copies psSource to psDest (which may be psSource, and needs room for as
 * many bytes as psSource), each run of white space written as its first
 * character. Gives the position of the terminator written. */
KT_API char *StripDuplicateSpaces(const char *psSource, char *psDest);
/* In place: StripDuplicateSpaces, then removes every blank that does not
 * stand between two digits. Gives the position of the terminator. */
KT_API char *StripSpacesNumeric(char *psText);
/* Reduces psText in place to the characters of the punctuation set
 * % & ( ) + ' - . / : ; @ \ ^ _ | ~ # that are not in psExclusions (NULL:
 * none). When psCollected is not NULL and nSize is not 0, each kept
 * character not yet in psCollected is appended to it within its nSize
 * bytes. Gives 1 when a character was kept, else 0. */
KT_API int ProcessUserChars(char *psCollected, size_t nSize, char *psText, const char *psExclusions);

/* ---- Element arrays ------------------------------------------------------
 * A caller-owned array of OLT with a count, ascending by object code, then
 * level, then tag. */

/* Negative, 0 or positive as a sorts before, with or after b: the
 * difference of the object codes, else of the levels, else of the tags
 * (held to the range of an int). */
KT_API int ElementCmp(const OLT *ptA, const OLT *ptB);
/* Walks the array to the first entry not below ptElement; *pdwIndex (may
 * be NULL) gets its index, dwCount when every entry is below. 1 when that
 * entry equals ptElement, else 0. */
KT_API int FindElement(const OLT *ptArray, uint32_t dwCount, const OLT *ptElement, uint32_t *pdwIndex);
/* Inserts ptElement at its place unless present and raises *pdwCount. The
 * caller guarantees room for one more entry. 1 when it was present
 * (nothing changed), 0 when it was added. */
KT_API int AddElement(OLT *ptArray, uint32_t *pdwCount, const OLT *ptElement);
/* 1 when no entry is above the next one. */
KT_API int ElementsSorted(const OLT *ptArray, uint32_t dwCount);

KT_END_DECLS

#endif
