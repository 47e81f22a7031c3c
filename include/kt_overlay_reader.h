/* The Overlay data file reader KTWD2Api: lists and opens the Overlay data
 * files (extension "ovd") of a data id, decodes the records of an address's
 * data positions and has each set's data plugin turn the bits into items of
 * field values. Status codes in kt_status_overlay.h.
 *
 * File layout (little-endian, unaligned):
 *   header, short form at 0: u32 code offset, u32 table offset, u32 record
 *     offset, u32 plugin data offset (version 0, flags 0)
 *   header, long form at 0: u32 0xFFFFFFFF, u32 version word (bits 0-15
 *     version, bits 16-31 header flags), the four offsets, and for version 2
 *     a 9-byte identity (at most 8 characters, NUL-terminated)
 *   code area [code offset, table offset): set code, set name (both
 *     NUL-terminated)
 *   code tables [table offset, record offset): the step table, then the
 *     length table; each a u32 entry count and 13-byte entries {u8 code
 *     length in bits (1-25), u32 code left-aligned, u32 extra bits, u32 base}
 *   record area from the record offset: bit-packed records, MSB first
 *   plugin data block from the plugin data offset (0: none). */
#ifndef KT_OVERLAY_READER_H
#define KT_OVERLAY_READER_H

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_overlay_records.h"

KT_BEGIN_DECLS

struct DataSetRecord;
struct OverlayDataSet;

/* ---- Function codes and request block ------------------------------------
 *
 * OverlayReaderRequest: the RequestBlock header (status before the handle),
 * then the function's fields in 8-byte slots aSlot[0], aSlot[1], ... (a
 * 32-bit value in the low half of its slot):
 *
 * code                handle slot               slots
 * 0 Open              out: OverlayReader **      0 DataSetRecord *; 1 data directory; 2 data id (letters and
 *                                                digits only); 3 language (read when the version is not 0)
 * 1 Close             OverlayReader *            -
 * 2 List              OverlayReader *            0 directory or NULL (the reader's); 1 out: u64 listed count;
 *                                                2 out: OverlaySetDefinition ** listed array
 * 3 Open set          OverlayReader *            0 set code or file name; 1 out: OverlayDataSet *;
 *                                                2 out: OverlaySetDefinition *
 * 4, 7 Definition     OverlayDataSet *           0 out: OverlaySetDefinition *
 * 5 Evaluate          OverlayReader *            0 data positions (u64, ended by 0) or NULL; 1 u32 range
 *                                                offset; 2 a text (not used); 3 out: u64 result count;
 *                                                4 out: OverlayReaderResult *; 5 u64 item limit; 6 u64
 *                                                items to skip; 7 OverlayRef array (version 3 or more);
 *                                                8 u32 number of references (version 4 or more, else 1)
 * 6 Close set         OverlayDataSet *           -
 * 8 Directory         OverlayReader *            0 out: const char * data directory
 * 9 Change directory  OverlayReader *            0 new data directory
 */
#define KT_WD2_OPEN          0u
#define KT_WD2_CLOSE         1u
#define KT_WD2_LIST          2u
#define KT_WD2_OPEN_SET      3u
#define KT_WD2_DEFINITION    4u
#define KT_WD2_EVALUATE      5u
#define KT_WD2_CLOSE_SET     6u
#define KT_WD2_DEFINITION2   7u
#define KT_WD2_DIRECTORY     8u
#define KT_WD2_CHANGE_DIR    9u

#define KT_WD2_SLOTS 9u

typedef struct OverlayReaderRequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvHandle;
    uint64_t aSlot[KT_WD2_SLOTS];
} OverlayReaderRequest;

/* ---- Records ---------------------------------------------------------------- */

/* Markers of the length table (values at or above KT_OVD_MARK_RANGE). */
#define KT_OVD_MARK_RANGE    0xFFFFFFFCu /* range entry, or end of sub-entries */
#define KT_OVD_MARK_ESCAPED  0xFFFFFFFDu /* a length value follows */
#define KT_OVD_MARK_EMPTY    0xFFFFFFFEu
#define KT_OVD_MARK_LINK     0xFFFFFFFFu
#define KT_OVD_NO_SUB_RECORD 0xFFFFFFFFu /* offset of a link without sub-record */

/* Header flag: the set takes the positions of a reference whatever the
 * reference's flags say. */
#define KT_OVD_FLAG_ANY_REFERENCE 0x8000u

#define KT_OVD_IDENTITY_SIZE 9u

/* One entry of a prefix-code table. */
typedef struct OverlayCodeEntry {
    uint32_t dwLength;     /* code length in bits, 1 to 25 */
    uint32_t dwCode;       /* the code's bits left-aligned */
    uint32_t dwExtraBits;  /* 0 to 32 */
    uint32_t dwBase;
} OverlayCodeEntry;

typedef struct OverlayCodeTable {
    uint64_t          qwCount;
    OverlayCodeEntry *ptEntries;
} OverlayCodeTable;

/* The description of one set, made by its data plugin at initialisation.
 * The reader owns the code and the name; the plugin owns the rest. */
typedef struct OverlaySetDefinition {
    char             *psCode;        /* the file's code after its first '-' */
    char             *psName;        /* the plugin's, else the file's */
    uint64_t          qwFieldCount;
    OverlayDataField *ptFields;
    void             *pvPluginState;
    const char       *psIdentity;    /* the set's identity text ("" when none) */
} OverlaySetDefinition;

/* The request codes of a data plugin and its function:
 *   0 initialise  argument: the set code text as stored in the file; builds
 *                 ptDefinition (and reads the plugin's data block)
 *   1 release     frees the definition and everything the plugin keeps
 *   2 evaluate    argument: the record bits (read-only; bit 0 is the high
 *                 bit of the first byte; qwBitLength of them); fills the
 *                 set's item count and items
 *   3 clear       frees (or empties) the items of the previous evaluation
 *   other         KT_ERR_WD2_BAD_FUNCTION, nothing changed
 * A plugin keeps its state in the definition and keeps no pointer to the
 * OverlayDataSet record itself: the reader may move a set's contents to
 * another record between calls. */
#define KT_OVD_PLUGIN_INITIALISE 0u
#define KT_OVD_PLUGIN_RELEASE    1u
#define KT_OVD_PLUGIN_EVALUATE   2u
#define KT_OVD_PLUGIN_CLEAR      3u

typedef StatusCode (*OverlayDataPluginFn)(struct OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);

/* One reader; its contents belong to the reader. */
typedef struct OverlayReader OverlayReader;

/* One loaded Overlay data file. */
typedef struct OverlayDataSet {
    OverlayReader        *ptReader;        /* owner */
    OverlaySetDefinition *ptDefinition;
    char                 *psFullName;      /* the file's full name */
    char                 *psGivenName;     /* the name the caller gave */
    struct DataSetRecord *ptDataSet;       /* the reader's */
    int32_t               hFile;           /* -1 while closed */
    uint32_t              dwVersion;
    uint32_t              dwHeaderFlags;
    OverlayDataPluginFn   pfnPlugin;
    uint64_t              qwTableOffset;
    uint64_t              qwRecordOffset;
    uint64_t              qwPluginDataOffset; /* 0: no data block */
    uint64_t              qwFileSize;
    OverlayCodeTable      tStepTable;
    OverlayCodeTable      tLengthTable;
    uint8_t              *pbyBuffer;       /* read buffer of an open set */
    uint64_t              qwBufferSize;
    uint64_t              qwWindowStart;   /* file offset of the bytes the buffer holds */
    uint64_t              qwWindowBytes;   /* how many it holds */
    uint64_t              qwItemCount;     /* the plugin's last evaluation */
    OverlayItem          *ptItems;
    uint64_t              qwBitLength;     /* bits handed to the plugin */
    uint64_t              qwItemLimit;
    uint64_t              qwItemsToSkip;
    char                  sIdentity[KT_OVD_IDENTITY_SIZE];
} OverlayDataSet;

/* One set's result of an evaluation. */
typedef struct OverlayReaderResult {
    OverlaySetDefinition *ptDefinition;
    int64_t               iStatus;
    uint64_t              qwItemCount;
    OverlayItem          *ptItems;
} OverlayReaderResult;

/* The entry: takes a request, leaves the status in it (nothing for NULL).
 * Every code fails with KT_ERR_WD2_NOT_STARTED while the library is not
 * started; an unassigned code gives KT_ERR_WD2_BAD_FUNCTION. */
KT_API void KTWD2Api(OverlayReaderRequest *ptRequest);

KT_END_DECLS

#endif
