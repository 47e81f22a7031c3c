/* The language resource file: modules of numbered texts and of texts by
 * status code, one file per language, read by the library only.
 *
 * The file is "<application name>.<NNN>" in the program directory, NNN being
 * the three-digit language number (the telephone country code of the
 * language's country, 44 by default). Texts are Windows-1252. A text copied
 * into a buffer of n bytes keeps at most n - 1 characters; a text that does
 * not fit is cut so that its last kept character is '~'. */
#ifndef KT_RESOURCE_H
#define KT_RESOURCE_H

#include "kt_base.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* A module of the open language file: the position of its body in the file,
 * or KT_RES_NO_MODULE (the 32-bit -1) when it is absent. 0 counts as absent
 * too. */
typedef uint32_t ResModuleHandle;
#define KT_RES_NO_MODULE ((ResModuleHandle)0xFFFFFFFFu)

/* Module kinds. */
#define KT_RES_KIND_NUMBER 0u /* texts by number 0, 1, 2, ... */
#define KT_RES_KIND_CODE   1u /* texts by status code */

/* One entry of the list that _ResFiles gives (120 bytes). */
#define KT_RES_TITLE_SIZE 32u
typedef struct ResFileEntry {
    char    sTitle[KT_RES_TITLE_SIZE]; /* the language title, terminated */
    int32_t iLanguage;                 /* the language number of the file's extension */
    uint8_t abReserved[84];
} ResFileEntry;

/* The title of the open language file. */
KT_API extern char gsLanguageTitle[KT_RES_TITLE_SIZE];
/* The kernel's module "KTKernel_Main" (texts by number), looked up at
 * start-up and after every language switch. */
KT_API extern ResModuleHandle gxKrnMain;
/* The kernel's error-text module "KTKernel_ErrMsg"; 0 until the error texts
 * look it up on first use. */
KT_API extern ResModuleHandle gxKrnErrMsg;

/* Opens the language file of gwLanguageCode (0: the key "Language" of the
 * application section, default 44), replacing one that is open. 0, or
 * KT_ERR_RESOURCE_FILE signalled with the file name when it cannot be opened,
 * or with the detail "corrupt?" when it cannot be read or lacks the magic;
 * the file is then closed and lookups give empty texts. */
KT_API StatusCode ResourceOpen(void);
/* Closes the language file. */
KT_API void ResourceClose(void);
/* Sets gwLanguageCode only while it is still 0 (a host's choice before
 * start-up). */
KT_API void _ResSetDefault(uint32_t dwLanguage);

/* The module of that name and kind. The first module of the name decides:
 * its owner (name, blank, version) must be the application's or occur in the
 * list of registered libraries, ignoring case, and its kind must match;
 * otherwise, and when the file holds no such module or is unavailable,
 * KT_RES_NO_MODULE. */
KT_API ResModuleHandle _ResModule(const char *psName, uint32_t dwKind);

/* Copies text number dwNumber of the module into psBuffer (nSize bytes, at
 * least 2) and returns psBuffer. An absent module, a number the module does
 * not hold or an unavailable file give an empty text and still psBuffer; a
 * module or text that cannot be read (damaged file, unknown handle) gives an
 * empty text and NULL. NULL, nothing written, for a NULL buffer or nSize 0; an
 * empty text and NULL for nSize 1. */
KT_API char *_ResStringX(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize);
/* _ResStringX into the calling thread's 256-byte text buffer, valid until the
 * thread's next _ResString or _ResLookup. */
KT_API char *_ResString(ResModuleHandle xModule, uint32_t dwNumber);
/* Copies the text of the status code iCode into psBuffer and returns it;
 * NULL and an empty text when the module is absent, the file unavailable,
 * the code not in the module or the text cannot be read. */
KT_API char *_ResLookupX(ResModuleHandle xModule, int iCode, char *psBuffer, size_t nSize);
/* _ResLookupX into the calling thread's text buffer; NULL when not found. */
KT_API char *_ResLookup(ResModuleHandle xModule, int iCode);
/* Joins the texts dwNumber, dwNumber + 1, ... into psBuffer: an empty text
 * (or the module's end) ends the result, and so does a text ending in '~',
 * which loses the '~'. A full buffer ends it too. Returns psBuffer, or NULL
 * when a text cannot be read. */
KT_API char *_ResStringConcat(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize);

/* Switches the process to language dwLanguage: opens its file, looks up the
 * kernel's modules again and tells gptResLoadChain. 0, or the status of
 * opening the new file, the previous language then staying in use. */
KT_API StatusCode _ResSelect(uint32_t dwLanguage);
/* A sorted list (by title, ignoring case) of ResFileEntry records, one per
 * language file of the application psName (NULL or empty: gsAppName) in the
 * program directory that carries the magic; empty when none is found. NULL
 * only when no list can be made. The caller deletes it. */
KT_API HLIST _ResFiles(const char *psName);

KT_END_DECLS

#endif
