/* Ini blocks inside data files and the data-set records that gather what
 * the blocks of one data set's files say.
 *
 * Tail block, at the end of a data file (numbers little-endian), from the
 * block's start offset H:
 *   0       6  check id 00 00 FF A5 5A FF (gsIniCheckID)
 *   6       4  u32 text length L
 *   10      4  u32 CRC: the CRC-32 register (KTCalcCrc, started at
 *              0xFFFFFFFF, not inverted at the end) over the text and the
 *              three bytes 0A 5B 00
 *   14      L  the text, every byte inverted
 *   14+L    P  zero bytes up to the reserved room
 *   14+L+P  6  check id
 *   20+L+P  4  u32 bitwise NOT of H
 * The trailer may be followed by filler bytes that all equal the file's
 * last byte, as long as it stays within the last 4096 bytes of the file.
 *
 * Head block, at the start of a file: the text (beginning with a section
 * line), the line "[End]", blanks and one line break, IniReserve bytes in
 * all (IniReserve being a key of the text); the file's data follows. */
#ifndef KT_DATASET_H
#define KT_DATASET_H

#include "kt_base.h"
#include "kt_date.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "kt_list.h"

KT_BEGIN_DECLS

#define KT_DATASET_TEXT_SIZE 80 /* the Date text and a copyright line, with terminator */

/* What the ini blocks of a data set's files say. Created by _DataSetCreate,
 * freed by KTDataSetDelete. */
typedef struct DataSetRecord {
    uint64_t     qwFlags;                       /* given at creation; 0 for the global record */
    char         sDate[KT_DATASET_TEXT_SIZE];   /* the Date shared by the files checked with
                                                   KT_FILE_CHECK_SAME_DATE */
    CalendarDate tEarliestDate;                 /* earliest Date of the files checked in; all 0: none */
    HLIST        hCopyright;                    /* distinct copyright lines (ignoring case) in the
                                                   order first seen; NULL: none */
} DataSetRecord;

/* The six bytes that begin a tail block's header and its trailer. */
KT_API extern const unsigned char gsIniCheckID[6];
/* The process's record, made at start-up and deleted at shut-down. */
KT_API extern DataSetRecord *ghGlobalDataSet;
/* The data version text: the global record's Date by KTDataSetVer. */
KT_API extern char gsIniCheckDate[KT_DATASET_TEXT_SIZE];

/* ---- Tail blocks ----------------------------------------------------------- */

/* Loads the tail block of an open file into the environment (reset first;
 * pass a closed or zeroed record) and gives the block's start offset in
 * *pqwStart (may be NULL). A file without a block gives an empty text and
 * the file size. psName is not used. 0, a file status, or KT_ERR_READ_SEEK
 * (signalled) for a damaged block: a CRC mismatch (the text loaded all the
 * same) or a trailer or text that runs past its room (an empty text). */
KT_API StatusCode KTFileLoadIniEx(HINI hIni, const char *psName, int hFile, uint64_t *pqwStart);
KT_API StatusCode KTFileLoadIni(const char *psName, int hFile, uint64_t *pqwStart);
/* Writes the environment's text as the tail block of an open file,
 * replacing an existing block in place (its room, filler included, kept at
 * least); qwRoom is the least room of the text area. The file is never
 * shortened. 0, KT_ERR_NO_MEMORY (no text or no memory; not signalled),
 * KT_ERR_READ_SEEK (signalled: a trailer that names no block header), or a
 * file status. */
KT_API StatusCode KTFileSaveIniEx(HINI hIni, int hFile, uint64_t qwRoom);
KT_API StatusCode KTFileSaveIni(int hFile, uint64_t qwRoom);
/* Finds the trailer of a tail block in the last 4096 bytes of an open file
 * of qwSize bytes: *pqwPosition its offset, or 0 when there is none. 0 or
 * a file status. */
KT_API StatusCode SeekIniTail(int hFile, uint64_t qwSize, uint64_t *pqwPosition);

/* ---- Head blocks ------------------------------------------------------------- */

/* Loads the head block of an open file into the environment (reset first)
 * when the file's first line is a section line (of psSection, ignoring
 * case, unless NULL); *pqwStart (may be NULL) receives the offset where the
 * file's data begins: after the "[End]" line, or IniReserve when that is
 * larger (a file shorter than IniReserve is then filled with blanks up to
 * it). Otherwise the environment holds the empty section psSection
 * ("KTDefault" for NULL) and *pqwStart is 0. 0 or a status. */
KT_API StatusCode KTFileReadIniEx(HINI hIni, int hFile, const char *psSection, uint64_t *pqwStart);
KT_API StatusCode KTFileReadIni(int hFile, const char *psSection, uint64_t *pqwStart);
/* Writes the environment's text as the head block at offset 0: the text,
 * "[End]\n", blanks and "\n", exactly IniReserve bytes (the key's value,
 * else qwReserve, written back into the text). KT_ERR_FILE_NOT_FOUND
 * without text; KT_ERR_HEAD_BLOCK_SIZE (nothing written) for a size of 0
 * or a text that does not fit; both signalled. */
KT_API StatusCode KTFileWriteIniEx(HINI hIni, int hFile, uint64_t qwReserve);
KT_API StatusCode KTFileWriteIni(int hFile, uint64_t qwReserve);

/* ---- Data-set records ---------------------------------------------------------- */

/* A zeroed record from the data-set pool with the flags stored; NULL
 * without memory or while no allocator runs. */
KT_API DataSetRecord *_DataSetCreate(uint64_t qwFlags);
/* Resets and frees a record (NULL is ignored). */
KT_API void KTDataSetDelete(DataSetRecord *ptRecord);
/* Empties the Date text, the earliest date and the copyright lines; for the
 * global record also gsIniCheckDate. KT_ERR_NO_MEMORY (signalled) for NULL. */
KT_API StatusCode KTDataSetReset(DataSetRecord *ptRecord);
/* Resets the global record. */
KT_API StatusCode KTDataReset(void);
/* Checks a loaded tail block into the record: the Copyright key and its
 * continuation lines join the copyright lines; with KT_FILE_CHECK_DATE or
 * KT_FILE_CHECK_SAME_DATE the Date must be present and not empty, and with
 * KT_FILE_CHECK_SAME_DATE equal (ignoring case) to the record's (a record
 * without one takes it); the earliest Date is kept. KT_ERR_NO_MEMORY for a
 * NULL record, KT_ERR_READ_SEEK for an empty text, KT_ERR_DATA_DATE, or a
 * list status; nothing is signalled. */
KT_API StatusCode KTDataSetValidate(HINI hIni, DataSetRecord *ptRecord, uint64_t qwFlags);
/* Day, month and year of the Date text (all 0 when it holds none).
 * KT_ERR_NO_MEMORY for a NULL record. */
KT_API StatusCode KTDataSetVerDate(const DataSetRecord *ptRecord, CalendarDate *ptDate);
/* The Date formatted by date format 3 and, when more text follows the year,
 * " (", that text and ")"; empty without a date; cut to nSize - 1
 * characters. KT_ERR_NO_MEMORY for a NULL record. */
KT_API StatusCode KTDataSetVer(const DataSetRecord *ptRecord, char *psBuffer, size_t nSize);
/* Copyright line qwIndex (from 0), cut to nSize - 1 characters; the buffer
 * is emptied first. KT_ERR_INDEX_PAST_END past the last one;
 * KT_ERR_NO_MEMORY (signalled) for a NULL record. */
KT_API StatusCode KTDataSetCopyright(const DataSetRecord *ptRecord, uint64_t qwIndex, char *psBuffer,
                                     size_t nSize);

KT_END_DECLS

#endif
