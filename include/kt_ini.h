/* Ini environments: one ini text held in memory with its lookup state, and
 * the KTIni* functions that read, enumerate, change, load and write it.
 *
 * Text rules: a section begins with '[' at the start of the text or just
 * after a line break and runs to the next such line; its header text
 * (between '[' and the first ']' of the line) is a pattern with '*' and '?'
 * matched against the name asked for, ignoring case. A key line is the key,
 * '=' and the value, the key beginning the line and compared ignoring case
 * over its whole length; a line beginning '+' continues the value above it.
 * A key missing from its section is looked up in section "KTDefault".
 *
 * Every ...Ex function takes the environment first; the form without "Ex"
 * works on the main configuration environment gtIniEnv. A section argument
 * of NULL means the current section (or, when there is none, the first
 * section of the text). An environment is not locked: one thread uses it
 * at a time. */
#ifndef KT_INI_H
#define KT_INI_H

#include "kt_base.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* Mode bits (KTIniModeEx). */
#define KT_INI_NO_DEFAULT      0x1u /* no fallback to section "KTDefault" */
#define KT_INI_EXACT_SECTIONS  0x2u /* section names compared whole (ignoring case), no wildcards */
#define KT_INI_PLAIN_KEY       0x4u /* with a key prefix set, also try the plain key */

#define KT_INI_SECTION_SIZE    80   /* a section name and its terminator */
#define KT_INI_PREFIX_SIZE     40   /* a key prefix, or a full key, and its terminator */

/* One ini text and its lookup state. The text buffer belongs to the
 * environment (heap layer of the allocator); the pointers of the lookup
 * state point into it and are dropped whenever the text moves. A zeroed
 * record is a closed environment. */
typedef struct IniEnv {
    int32_t  iOpenCount;        /* 1 after opening; gtIniEnv counts nested KTIniOpen */
    uint32_t dwMode;            /* KT_INI_* mode bits */
    char    *psText;            /* the text, followed by "\n[" and a NUL; NULL when none */
    uint64_t qwAllocSize;       /* bytes of the text buffer */
    uint64_t qwTextLength;      /* characters of text, not counting the "\n[" that follows */
    char    *psCursor;          /* after a lookup: start of the line after the value;
                                   after a write: end of the line written */
    char    *psSection;         /* start of the current section's name in its header; NULL: none */
    char    *psHeaderEnd;       /* the ']' of that header */
    char    *psBodyStart;       /* first character after the header line */
    char    *psBodyEnd;         /* the '[' that begins the next section line */
    char     sSectionName[KT_INI_SECTION_SIZE]; /* name under which the current section was found */
    char     sKeyPrefix[KT_INI_PREFIX_SIZE];    /* put in front of every key looked up or written */
    char    *psEnumCursor;      /* position of KTIniGetSectionEx and KTIniGetKeyEx */
} IniEnv;

typedef IniEnv *HINI;

/* The main configuration environment. */
KT_API extern IniEnv gtIniEnv;
/* The two characters that follow every text: "\n[". */
KT_API extern const char gsIniSectionStart[];

/* ---- Opening, loading and closing -------------------------------------- */

/* Opens the file (default extension "ini") and loads its whole text, every
 * carriage return removed; a NULL name gives an empty text. The environment
 * is reset first (open count 1, mode 0) without freeing what it held:
 * pass a closed or zeroed record. 0, KT_ERR_NO_MEMORY, or the file layer's
 * status (KT_ERR_FILE_NOT_FOUND when missing), the environment then holding
 * no text. */
KT_API StatusCode KTIniOpenEx(HINI hIni, const char *psName);
/* Opens gtIniEnv when its open count is 0, else only counts in (the name is
 * then ignored); 0 or the status of the opening. */
KT_API StatusCode KTIniOpen(const char *psName);
/* Loads the whole of an open file from its start, as KTIniOpenEx does. */
KT_API StatusCode KTIniReadEx(HINI hIni, int hFile);
KT_API StatusCode KTIniRead(int hFile);
/* Frees the text and clears the whole record; gives the environment. */
KT_API HINI KTIniCloseEx(HINI hIni);
/* Counts out of gtIniEnv; the call that takes the count from 1 to 0 frees
 * it. Nothing while gbInitInstance is 0. */
KT_API void KTIniClose(void);

/* ---- Lookups -------------------------------------------------------------
 * A lookup finds the section, then in it the key prefix followed by the key
 * (at most 39 characters in all), then with KT_INI_PLAIN_KEY the plain key;
 * when still missing, unless the section argument is NULL or "KTDefault" or
 * KT_INI_NO_DEFAULT is set, both again in section "KTDefault", which then
 * becomes the current section. */

/* 1 and the value (up to its line end, at most nSize - 1 characters,
 * trailing blanks removed); 0 and the default (NULL: empty) copied, cut
 * to nSize - 1 characters, unless it is the buffer itself. Nothing is
 * written for nSize 0. */
KT_API int KTIniGetStrEx(HINI hIni, const char *psSection, const char *psKey, const char *psDefault,
                         char *psBuffer, size_t nSize);
KT_API int KTIniGetStr(const char *psSection, const char *psKey, const char *psDefault, char *psBuffer,
                       size_t nSize);
/* The value read by KTStrVal, or the default. */
KT_API long KTIniGetLongEx(HINI hIni, const char *psSection, const char *psKey, long lDefault);
KT_API long KTIniGetLong(const char *psSection, const char *psKey, long lDefault);
/* The value read by KTStrIntMax (blanks before it skipped), or the default. */
KT_API int64_t KTIniGetIntMaxEx(HINI hIni, const char *psSection, const char *psKey, int64_t iDefault);
KT_API int64_t KTIniGetIntMax(const char *psSection, const char *psKey, int64_t iDefault);
/* KTStrBool of the value, or the default. */
KT_API int KTIniGetBoolEx(HINI hIni, const char *psSection, const char *psKey, int bDefault);
KT_API int KTIniGetBool(const char *psSection, const char *psKey, int bDefault);
/* After a lookup (or a previous call): 1 and the next continuation line
 * without its '+' (a carriage return ends it; at most nSize - 1 characters,
 * trailing blanks removed), moving on; 0, the buffer untouched, when the
 * next line is no continuation line or the last lookup failed. */
KT_API int KTIniGetNextEx(HINI hIni, char *psBuffer, size_t nSize);
KT_API int KTIniGetNext(char *psBuffer, size_t nSize);
/* Splits the value and each continuation line at the delimiter and adds
 * each item (at most 199 characters; blanks trimmed unless the delimiter is
 * a blank; empty items left out) to the list with _ListAdd. 0 (also when
 * the key is missing) or the list's status. */
KT_API StatusCode KTIniAddListEx(HINI hIni, const char *psSection, const char *psKey, HLIST hList,
                                 char chDelimiter);
KT_API StatusCode KTIniAddList(const char *psSection, const char *psKey, HLIST hList, char chDelimiter);
/* Copies the template into the output (nSize bytes, always terminated),
 * replacing each "#key#" by the key's value in the section (cut to the room
 * left); a key not found, or of 40 characters or more, vanishes with its
 * marks; "##" gives one '#'; a '#' without a closing one is dropped. */
KT_API void KTIniStrReplaceEx(HINI hIni, const char *psSection, const char *psTemplate, char *psOutput,
                              size_t nSize);
KT_API void KTIniStrReplace(const char *psSection, const char *psTemplate, char *psOutput, size_t nSize);

/* ---- Lookup state -------------------------------------------------------- */

/* Sets the key prefix (at most 39 characters kept) or clears it with NULL. */
KT_API void KTIniKeyPrefixEx(HINI hIni, const char *psPrefix);
KT_API void KTIniKeyPrefix(const char *psPrefix);
/* 1 and the section made current, or 0. */
KT_API int KTIniFindSectionEx(HINI hIni, const char *psSection);
KT_API int KTIniFindSection(const char *psSection);
/* 1 and the current section's header text as written (up to its ']', at
 * most nSize - 1 characters); 0 and an empty buffer without one. */
KT_API int KTIniCurrentSectionEx(HINI hIni, char *psBuffer, size_t nSize);
KT_API int KTIniCurrentSection(char *psBuffer, size_t nSize);
/* Sets the mode bits; gives the previous ones. */
KT_API uint32_t KTIniModeEx(HINI hIni, uint32_t dwMode);
KT_API uint32_t KTIniMode(uint32_t dwMode);

/* ---- Enumeration -----------------------------------------------------------
 * Both share one enumeration cursor; the first call of an enumeration must
 * restart. A change of the text ends an enumeration in progress. */

/* Section names in text order (at most nSize - 1 characters): 1 with the
 * next, 0 with an empty buffer at the end. Drops the current section. */
KT_API int KTIniGetSectionEx(HINI hIni, int bRestart, char *psBuffer, size_t nSize);
KT_API int KTIniGetSection(int bRestart, char *psBuffer, size_t nSize);
/* Keys of the current section in text order, lines whose first character
 * (folded to ASCII) is no letter or digit left out: 1 with the next, 0 at
 * the end or without a current section. */
KT_API int KTIniGetKeyEx(HINI hIni, int bRestart, char *psBuffer, size_t nSize);
KT_API int KTIniGetKey(int bRestart, char *psBuffer, size_t nSize);

/* ---- Push and pop ---------------------------------------------------------- */

/* Copies the whole environment into the caller's record (the current
 * section dropped first); with bClear the environment is then zeroed, so
 * that the record alone holds the text. */
KT_API void KTIniPushEnvEx(IniEnv *ptRecord, HINI hIni, int bClear);
KT_API void KTIniPushEnv(IniEnv *ptRecord, int bClear);
/* Copies the record back over the environment. Whatever text the
 * environment holds that is not the record's must be closed first. */
KT_API void KTIniPopEnvEx(const IniEnv *ptRecord, HINI hIni);
KT_API void KTIniPopEnv(const IniEnv *ptRecord);

/* ---- Writing and copying ----------------------------------------------------- */

/* Writes the text (without the "\n[" that follows it) to an open file at
 * its position; KT_ERR_FILE_NOT_FOUND (signalled) when there is none, or
 * the file layer's status. */
KT_API StatusCode KTIniWriteEx(HINI hIni, int hFile);
KT_API StatusCode KTIniWrite(int hFile);
/* Creates or empties the file (default extension "ini"), writes the text
 * and closes it; an environment without text gives KT_ERR_FILE_NOT_FOUND
 * and leaves the file alone. */
KT_API StatusCode KTIniSaveEx(HINI hIni, const char *psName);
KT_API StatusCode KTIniSave(const char *psName);
/* A new block (_AllocFixed; the caller frees it with KTFreeFixed) with the
 * whole text and a NUL; NULL when there is no text or no memory. */
KT_API char *KTIniCopyEx(HINI hIni);
KT_API char *KTIniCopy(void);
/* A new block with the body of the section (without the line break that
 * follows the text when the section is the last) and a NUL; NULL when the
 * section is missing or no memory. The section becomes current. */
KT_API char *KTIniCopySectionEx(HINI hIni, const char *psSection);
KT_API char *KTIniCopySection(const char *psSection);

/* ---- Changes -----------------------------------------------------------------
 * Each drops the current section and ends any enumeration; growing the text
 * without memory gives KT_ERR_NO_MEMORY (signalled) and leaves it
 * unchanged; an environment without text gives KT_ERR_FILE_NOT_FOUND
 * (signalled). */

/* Sets the key (the key prefix in front) in the section: an existing value
 * and its continuation lines are replaced by the value; a NULL value
 * deletes the key line and its continuation lines; a missing key is added
 * after the section's last line that is not empty; a missing section
 * ("KTDefault" for NULL) is appended with the key line and an empty line.
 * The write position is left at the end of the line written. */
KT_API StatusCode KTIniSetStrEx(HINI hIni, const char *psSection, const char *psKey, const char *psValue);
KT_API StatusCode KTIniSetStr(const char *psSection, const char *psKey, const char *psValue);
/* Write the number as "%ld", or "Yes" or "No", through KTIniSetStrEx. */
KT_API StatusCode KTIniSetLongEx(HINI hIni, const char *psSection, const char *psKey, long lValue);
KT_API StatusCode KTIniSetLong(const char *psSection, const char *psKey, long lValue);
KT_API StatusCode KTIniSetIntMaxEx(HINI hIni, const char *psSection, const char *psKey, int64_t iValue);
KT_API StatusCode KTIniSetIntMax(const char *psSection, const char *psKey, int64_t iValue);
KT_API StatusCode KTIniSetBoolEx(HINI hIni, const char *psSection, const char *psKey, int bValue);
KT_API StatusCode KTIniSetBool(const char *psSection, const char *psKey, int bValue);
/* Inserts the continuation line "+text" after the line written (or read)
 * last, moving the write position to its end, so that successive calls add
 * lines in order. KT_ERR_NO_MEMORY (signalled) without such a line or
 * without memory. */
KT_API StatusCode KTIniSetNextEx(HINI hIni, const char *psText);
KT_API StatusCode KTIniSetNext(const char *psText);
/* Removes the section from its header to the next section line; gives the
 * new text length, or 0 when the section is missing. */
KT_API uint64_t KTIniDeleteSectionEx(HINI hIni, const char *psSection);
KT_API uint64_t KTIniDeleteSection(const char *psSection);
/* Appends "[section]", a line break and the body (carriage returns
 * removed), without looking for a section of that name; a NULL body adds
 * nothing. 0 or a status. */
KT_API StatusCode KTIniAddSectionEx(HINI hIni, const char *psSection, const char *psBody);
KT_API StatusCode KTIniAddSection(const char *psSection, const char *psBody);

KT_END_DECLS

#endif
