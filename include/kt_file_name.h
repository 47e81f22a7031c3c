/* File names, directories, the data directories, directory listings and
 * the CRC-32 checksum of the kernel's file layer.
 *
 * Naming rules of KTCreateFileName: a name beginning with '!' ignores the
 * directory argument (the home directory is used); a name beginning with '$'
 * lies in the data directory, or in each data directory in turn when several
 * are set; a default extension beginning with '!' replaces the name's own.
 * A full name is at most 255 characters (buffers of KT_PATH_SIZE bytes);
 * every component of a directory or file name keeps its first 64 characters. */
#ifndef KT_FILE_NAME_H
#define KT_FILE_NAME_H

#include "kt_base.h"

KT_BEGIN_DECLS

#define KT_PATH_SIZE       256u /* buffer of a full name or directory */
#define KT_NAME_SIZE       65u  /* buffer of one name component */
#define KT_EXT_SIZE        9u   /* buffer of an extension */
#define KT_MAX_DATA_DIRS   16u

/* Flags of KTConfirmDirectoryEx. */
#define KT_CONFIRM_CREATE  0x1u /* create a missing directory (one level) */

/* Flags and entry kinds of the directory listing. */
#define KT_DIRLIST_FILES   0x1u /* regular files (kind 1) */
#define KT_DIRLIST_DIRS    0x2u /* directories (kind 2) */
#define KT_DIRLIST_HIDDEN  0x8u /* include names beginning with '.' */

/* Flag of KTStartDriveList: list the root. */
#define KT_DRIVELIST_ROOT  0x1u

/* The data directories: up to 16 blocks of KT_PATH_SIZE bytes while more
 * than one is set (gsDataDir then holds "$"), their number (0 while only
 * gsDataDir is used) and the index of the one in which the last '$' name
 * was found. Read under ghFileLock; changed by KTSetDataDirEx. */
KT_API extern char    *gapsSearchDir[KT_MAX_DATA_DIRS];
KT_API extern uint32_t gwSearchCount;
KT_API extern uint32_t gwSearchCurrent;

/* Builds the full name of psName in psDir (NULL or empty: the home
 * directory) with the default extension psExt (NULL: none) into psFullName
 * (KT_PATH_SIZE bytes). The name is written in every case. Returns 0,
 * KT_ERR_NO_CWD or KT_ERR_NO_DIRECTORY when the directory cannot be resolved
 * or does not exist, or KT_ERR_NAME_TOO_LONG when the full name does not fit
 * 255 characters (it is then cut). */
KT_API StatusCode KTCreateFileName(char *psFullName, const char *psDir, const char *psName, const char *psExt);

/* Trims psPath (KT_PATH_SIZE bytes), rewrites it as a full path and checks
 * that it is a directory, creating a missing one with KT_CONFIRM_CREATE.
 * An empty path (the current directory) stays empty and is confirmed.
 * Returns 0, KT_ERR_NO_DIRECTORY or KT_ERR_DIR_CREATE; with application flag
 * 0x10 always 0, except for a path beginning with '$'. */
KT_API StatusCode KTConfirmDirectoryEx(char *psPath, uint32_t dwFlags);
KT_API StatusCode KTConfirmDirectory(char *psPath, int bCreate);

/* Changes the working directory (nothing for an empty path or with
 * application flag 0x80); KT_ERR_NO_DIRECTORY on failure. */
KT_API StatusCode KTChangeDirectory(const char *psPath);
/* Removes an empty directory; KT_ERR_NO_DIRECTORY on failure. */
KT_API StatusCode KTRemoveDirectory(const char *psPath);

/* 1 when the named file opens for reading, else 0; nothing is signalled.
 * A '$' name is looked for in the data directories in turn, from the one of
 * the last success. psFullName (KT_PATH_SIZE bytes, may be NULL) receives
 * the full name. */
KT_API int KTFileExists(char *psFullName, const char *psDir, const char *psName, const char *psExt);

/* Looks for a file in the home directory, the program directory and each
 * directory of the colon-separated environment variable psVariable (may be
 * NULL); with application flag 0x100 in the program directory only. 1 and
 * the full name when found, else 0 and an empty name. */
KT_API int KTSearchForFile(char *psFullName, const char *psName, const char *psExt, const char *psVariable);

/* Adds a data directory after confirming it (bReset first forgets every data
 * directory; a NULL path then only resets). A directory already set (ignoring
 * case) is not added again; beyond 16 a further one is ignored. Returns 0,
 * the status of the check, KT_ERR_NAME_TOO_LONG or KT_ERR_NO_MEMORY. */
KT_API StatusCode KTSetDataDirEx(const char *psPath, int bReset);
/* 1 and data directory dwIndex in psDest (KT_PATH_SIZE bytes); with no list,
 * index 0 gives gsDataDir. 0 and an empty text beyond the last one. */
KT_API int KTGetDataDirEx(uint32_t dwIndex, char *psDest);

/* Splits a path into its full directory (KT_PATH_SIZE), name (KT_NAME_SIZE)
 * and extension (KT_EXT_SIZE, may be NULL). An existing directory gives
 * itself with an empty name. Returns 0 or the status of naming the
 * directory. */
KT_API StatusCode KTParseFileName(const char *psPath, char *psDir, char *psName, char *psExt);
/* The part of psPath after its last '/', or psPath itself. */
KT_API const char *KTBaseFileName(const char *psPath);
/* Shortens psPath for display into psDest (dwWidth + 1 bytes): the whole
 * path when it fits (0), else "/.." and its longest tail of whole components
 * that fits, or the start of its last component (1). */
KT_API int KTFormatDirStr(const char *psPath, char *psDest, uint32_t dwWidth);
/* 1 when the specification holds '*' or '?'. */
KT_API int KTWildFileSpec(const char *psSpec);

/* Directory listing, one at a time in the process: the start takes
 * ghDirLock and keeps it until KTEndDirList, also when it fails. The
 * specification is a directory and a pattern ('*', '?', '\' escapes,
 * case-sensitive) as its last component. Returns 0 or KT_ERR_NO_DIRECTORY. */
KT_API StatusCode KTStartDirList(const char *psSpec, uint32_t dwFlags);
KT_API StatusCode KTStartDirListEx(const char *psSpec, uint32_t dwFlags);
/* Gives the next matching entry's name (no directory) in psName
 * (KT_PATH_SIZE bytes): 1, or 0 at the end. */
KT_API int KTNextDirList(char *psName);
/* The same giving the entry's kind: 1 file, 2 directory, 0 at the end. */
KT_API int KTNextDirListEx(char *psName);
KT_API void KTEndDirList(void);

/* Drives: at most the root ("/" with KT_DRIVELIST_ROOT, else an empty
 * name), given once. */
KT_API StatusCode KTStartDriveList(uint32_t dwFlags);
KT_API int KTNextDriveList(char *psName);
KT_API void KTEndDriveList(void);
/* There is no CD-ROM drive: empty name and KT_ERR_NO_DIRECTORY. */
KT_API StatusCode KTGetCDRomDir(char *psName);
KT_API int KTGetDriveType(const char *psPath);

/* Continues the reflected CRC-32 (polynomial 0xEDB88320) from dwCrc over
 * nLength bytes, without complementing: start at 0xFFFFFFFF and complement
 * the result for the standard checksum. */
KT_API uint32_t KTCalcCrc(uint32_t dwCrc, const void *pvBytes, uint64_t nLength);
/* The type of KTCalcCrc, for callers of gpfnIniCrcHook. */
typedef uint32_t (*KTCalcCrcFn)(uint32_t dwCrc, const void *pvBytes, uint64_t nLength);

KT_END_DECLS

#endif
