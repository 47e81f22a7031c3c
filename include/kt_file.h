/* File handles and file input and output of the kernel: opening by
 * directory, name and default extension (with the search of the data
 * directories and the check of a data file's ini block), plain and
 * positioned reads and writes, text lines, numbered temporary files, file
 * times and change detection.
 *
 * A file handle is the system's file descriptor; -1 stands for no file.
 * Lengths are 64-bit (longer transfers than the system takes at once are
 * made in pieces); every failure is a status code of kt_status_kernel.h,
 * signalled with the path as detail where the function says so. */
#ifndef KT_FILE_H
#define KT_FILE_H

#include "kt_base.h"
#include "kt_date.h"

KT_BEGIN_DECLS

/* The record that the data check of an open validates a data file's ini
 * block into; declared by the ini-block layer. */
struct DataSetRecord;

/* ---- Open flags ----------------------------------------------------------
 * Adjusted before opening, in this order: KT_FILE_WRITE_BY_NAME sets
 * KT_FILE_WRITE_ONLY (and, for a name beginning with '+', KT_FILE_APPEND,
 * the '+' being dropped); KT_FILE_READWRITE clears KT_FILE_WRITE_ONLY;
 * KT_FILE_WRITE_ONLY clears KT_FILE_REPLACE, KT_FILE_CREATE and
 * KT_FILE_NEW_ONLY; otherwise any of KT_FILE_REPLACE, KT_FILE_CREATE and
 * KT_FILE_APPEND adds KT_FILE_READWRITE. Other bits have no effect here. */
#define KT_FILE_READWRITE        0x01u       /* read and write (else read only) */
#define KT_FILE_REPLACE          0x02u       /* an existing file is emptied */
#define KT_FILE_CREATE           0x04u       /* a missing file is created */
#define KT_FILE_NEW_ONLY         0x08u       /* an existing file is an error */
#define KT_FILE_APPEND           0x10u       /* position at the end; write-only: every write appends */
#define KT_FILE_WRITE_BY_NAME    0x40u       /* write only; a '+' before the name appends */
#define KT_FILE_WRITE_ONLY       0x80u       /* created or truncated (appended with KT_FILE_APPEND) */
#define KT_FILE_CHECK_COPYRIGHT  0x00100000u /* data check: collect the copyright lines */
#define KT_FILE_CHECK_DATE       0x04000000u /* data check: also require a Date */
#define KT_FILE_QUIET            0x10000000u /* no trace line and no signal on failure */
#define KT_FILE_CHECK_SAME_DATE  0x40000000u /* data check: the Date equals the recorded one */
#define KT_FILE_CHECK_MAIN_INI   0x80000000u /* data check: a valid block becomes gtIniEnv */
#define KT_FILE_CHECK_MASK \
    (KT_FILE_CHECK_COPYRIGHT | KT_FILE_CHECK_DATE | KT_FILE_CHECK_SAME_DATE | KT_FILE_CHECK_MAIN_INI)

/* Which time KTFileTimeGet reads. */
#define KT_FILE_TIME_CHANGE      0u /* last status change */
#define KT_FILE_TIME_ACCESS      1u /* last access */
#define KT_FILE_TIME_MODIFY      2u /* last modification */

/* Properties of a FileChangeRecord (recorded, asked for and changed). */
#define KT_FILE_CHANGE_SIZE      0x1u
#define KT_FILE_CHANGE_TIME      0x2u

/* What KTFileChangeBegin recorded of a file; owned by the caller until
 * KTFileChangeEnd. */
typedef struct FileChangeRecord {
    char         sFullName[256];  /* the file's full name */
    uint64_t     dwProperties;    /* KT_FILE_CHANGE_* recorded */
    uint64_t     qwSize;          /* size in bytes */
    CalendarDate tDate;           /* modification date, local time */
    ClockTime    tTime;           /* modification time of day, local time */
} FileChangeRecord;

/* ---- Opening and closing ------------------------------------------------ */

/* Opens psName in psDir with the default extension psExt (naming rules of
 * KTCreateFileName; a name beginning with '$' is looked for in each data
 * directory in turn) in the mode of dwFlags. psFullName (256 bytes, may be
 * NULL) receives the full name of the file opened. With a data-check flag
 * the ini block at the file's tail is validated into ptRecord and the
 * position is 0 afterwards. Gives 0 and the handle in *phFile, or a status
 * with *phFile -1 (and no file open): KT_ERR_FILE_NOT_FOUND (also for an
 * empty name), KT_ERR_FILE_EXISTS, KT_ERR_ACCESS_DENIED,
 * KT_ERR_TOO_MANY_FILES, KT_ERR_FILE_TOO_LARGE, KT_ERR_FILE_CREATE, a naming
 * status or the status of the data check. A failure is signalled with the
 * full name unless KT_FILE_QUIET is given. */
KT_API StatusCode KTFileOpenEx(char *psFullName, const char *psDir, const char *psName, const char *psExt,
                               uint64_t dwFlags, int *phFile, struct DataSetRecord *ptRecord);
/* KTFileOpenEx with the global data-set record. */
KT_API StatusCode KTFileOpen(char *psFullName, const char *psDir, const char *psName, const char *psExt,
                             uint64_t dwFlags, int *phFile);
/* Closes the handle under ghFileLock; -1 is ignored. */
KT_API void KTFileClose(int hFile);
/* Handles are not duplicated: *phOut -1 and KT_ERR_ACCESS_DENIED signalled. */
KT_API StatusCode KTFileClone(int hFile, int *phOut);
/* 0, or KT_ERR_FILE_DELETE signalled with the path. */
KT_API StatusCode KTFileDelete(const char *psPath);
/* 0, or KT_ERR_FILE_RENAME signalled with the old path. */
KT_API StatusCode KTFileRename(const char *psOldPath, const char *psNewPath);
/* Cuts the file at its current position; KT_ERR_HEAD_BLOCK_SIZE signalled
 * on failure or for the handle -1. */
KT_API StatusCode KTFileTruncate(int hFile);
/* Creates a new temporary file "kt%06lu.tmp" in gsTempDir, opened with
 * dwFlags plus read and write, create, new only and quiet; a number whose
 * name is taken is skipped. Gives 0, the handle and the number used (never
 * 0); on failure the handle -1, the number 0 and the status, signalled with
 * the full name. psFullName (256 bytes) may be NULL. */
KT_API StatusCode KTFileCreateTemp(char *psFullName, uint64_t dwFlags, int *phFile, uint32_t *pdwNumber);
/* Closes the handle and, when dwNumber is not 0, deletes the temporary file
 * of that number; gives the status of the deletion. */
KT_API StatusCode KTFileCloseTemp(int hFile, uint32_t dwNumber);

/* ---- Reading, writing and positions --------------------------------------
 * None of these lock: a handle shared by threads is used through the
 * KTFileSeek... forms, which seek and transfer as one step under
 * ghFileLock. */

/* 0 when exactly nLength bytes were read (0 bytes: nothing read), else
 * KT_ERR_READ_SEEK signalled. */
KT_API StatusCode KTFileRead(int hFile, void *pvBuffer, uint64_t nLength);
/* 0 when all nLength bytes were written, else KT_ERR_HEAD_BLOCK_SIZE
 * signalled. */
KT_API StatusCode KTFileWrite(int hFile, const void *pvData, uint64_t nLength);
/* Reads up to nLength bytes; gives the number read (0 at the end of the file
 * or for nLength 0), or -1 on a read error before any byte (nothing
 * signalled). Bytes read before an error are given; the error then shows on
 * the next call. */
KT_API int64_t KTFileReadAvail(int hFile, void *pvBuffer, uint64_t nLength);
/* Moves to qwOffset from the start; 0, or KT_ERR_READ_SEEK signalled. */
KT_API StatusCode KTFileSeek(int hFile, uint64_t qwOffset);
/* The current position, or -1 when the handle has none. */
KT_API int64_t KTFileTell(int hFile);
/* The size of the file, the position being left at its end; -1 when the
 * handle has none. */
KT_API int64_t KTFileSize(int hFile);
/* Seek and read (write) exactly nLength bytes as one step under ghFileLock;
 * the first failing status. */
KT_API StatusCode KTFileSeekRead(int hFile, uint64_t qwOffset, void *pvBuffer, uint64_t nLength);
KT_API StatusCode KTFileSeekWrite(int hFile, uint64_t qwOffset, const void *pvData, uint64_t nLength);
/* Seek and KTFileReadAvail under ghFileLock; 0 when the seek fails. */
KT_API int64_t KTFileSeekReadAvail(int hFile, uint64_t qwOffset, void *pvBuffer, uint64_t nLength);
/* Reads one text line into psBuffer (nSize bytes): a line ends at LF, at
 * CR LF or at a CR followed by anything else, and its end is stored as one
 * LF; a full buffer or the end of the file ends it without one. The next
 * call starts after the line. Gives the number of characters stored (at
 * most nSize - 1, the text terminated), 0 at the end of the file. A read
 * error is signalled (KT_ERR_READ_SEEK) and ends the line like the end of
 * the file. */
KT_API int64_t KTFileReadLn(int hFile, char *psBuffer, uint64_t nSize);
/* Writes psText with every CR, LF or CR LF written as one LF; 0 or
 * KT_ERR_HEAD_BLOCK_SIZE. */
KT_API StatusCode KTFilePrint(int hFile, const char *psText);
/* Writes nLength bytes of the value byFill; 0 or KT_ERR_HEAD_BLOCK_SIZE. */
KT_API StatusCode KTFileSet(int hFile, uint8_t byFill, uint64_t nLength);
/* The wide-offset forms are not provided: KTFileSeekEx signals
 * KT_ERR_READ_SEEK; KTFileSizeEx sets both halves to 0xFFFFFFFF. */
KT_API StatusCode KTFileSeekEx(int hFile, uint64_t qwOffset);
KT_API void KTFileSizeEx(int hFile, uint32_t *pdwLow, uint32_t *pdwHigh);

/* ---- Times and changes --------------------------------------------------- */

/* The file's time dwWhich (KT_FILE_TIME_*) as local date and time; both
 * outputs are cleared first. 0 or KT_ERR_FILE_TIME. */
KT_API StatusCode KTFileTimeGet(int hFile, uint32_t dwWhich, CalendarDate *ptDate, ClockTime *ptTime);
/* File times are not set: KT_ERR_FILE_TIME_SET signalled. */
KT_API StatusCode KTFileTimeSet(int hFile, const CalendarDate *ptDate, const ClockTime *ptTime);
/* File times of the host's own form are not compared: 0. */
KT_API int KTFileTimeCompare(const void *pvTime1, const void *pvTime2);
/* Records the full name, size and modification time of psName in psDir
 * with extension psExt in a new record (*pptRecord, NULL first);
 * psFullName (256 bytes, may be NULL) receives the full name. 0, or
 * KT_ERR_FILE_CHANGE with no record (a record that cannot be allocated is
 * first signalled as KT_ERR_NO_MEMORY). */
KT_API StatusCode KTFileChangeBegin(char *psFullName, const char *psDir, const char *psName, const char *psExt,
                                    FileChangeRecord **pptRecord);
/* Sets *pdwChanges to the properties of dwMask, among those recorded, that
 * differ now. 0, or KT_ERR_FILE_CHANGE with *pdwChanges 0. The record is
 * not updated. */
KT_API StatusCode KTFileChangeDetect(const FileChangeRecord *ptRecord, uint64_t dwMask, uint64_t *pdwChanges);
/* Frees the record and clears the pointer; gives NULL. */
KT_API FileChangeRecord *KTFileChangeEnd(FileChangeRecord **pptRecord);

KT_END_DECLS

#endif
