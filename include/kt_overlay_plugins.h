/* The data plugins of the Overlay data file reader that this library
 * exports: the generic plugin GenPlugin (sets whose code begins "GEN-"),
 * the grid-reference plugin GrdPlugin (codes beginning "GRD-"), the grid
 * plugin GridPlugin (codes beginning "GRID"), the names plugin NamesPlugin
 * ("NAMES"), the Australian plugins AusDocPlugin ("AUSDOC-DX"),
 * AusMosPlugin ("AUSMOS"), AusRelPlugin ("AUSREL"), AusCCDPlugin ("AUSCCD"
 * and "AUSNCD"), AusGCCDPlugin ("AUSGCD") and AusGHSEPlugin ("AUSGHS"), and
 * the TableStructure functions that the file-described plugins share.
 *
 * TableStructure, serialised (little-endian, texts NUL-terminated):
 *   u16 language entry count; per LangEntry: language name, set name,
 *   u16 table count; per table: table name, u16 column count; per column:
 *   u16 first, u16 second, u16 field length, column name, u16 text count,
 *   then that many texts.
 * In memory every text is an owned copy and every count a u32. A code
 * table is the text list of one column. */
#ifndef KT_OVERLAY_PLUGINS_H
#define KT_OVERLAY_PLUGINS_H

#include "kt_base.h"
#include "kt_overlay_reader.h"

KT_BEGIN_DECLS

typedef struct LangColumn {
    uint32_t dwFirst;
    uint32_t dwSecond;
    uint32_t dwFieldLength;
    char    *psName;
    uint32_t dwTextCount;
    char   **ppsTexts;      /* the column's code table */
} LangColumn;

typedef struct LangTable {
    char       *psName;
    uint32_t    dwColumnCount;
    LangColumn *ptColumns;
} LangTable;

typedef struct LangEntry {
    char      *psLanguage;
    char      *psSetName;
    uint32_t   dwTableCount;
    LangTable *ptTables;
} LangEntry;

typedef struct TableStructure {
    uint32_t   dwLangCount;
    LangEntry *ptLangs;
} TableStructure;

/* Reads a serialised TableStructure from the nSize bytes at pbyData into
 * *ptStructure (which is overwritten; bytes after the structure are not
 * read). 0; KT_ERR_WD2_NO_PLUGIN_DATA when the bytes end inside the
 * structure; -1001 when memory runs out. On failure whatever was built is
 * destroyed and the structure is empty. */
KT_API StatusCode CreateTableStructure(const uint8_t *pbyData, uint64_t nSize, TableStructure *ptStructure);

/* Frees every text and array of the structure, empties it and returns it
 * (NULL is accepted and returned). */
KT_API TableStructure *DestroyTableStructure(TableStructure *ptStructure);

/* The first LangEntry whose language name equals psLanguage (case-
 * sensitive), or the first entry when psLanguage is NULL or no entry
 * matches; NULL when the structure is NULL or has no entries. */
KT_API LangEntry *FindLangEntry(const char *psLanguage, TableStructure *ptStructure);

/* The data plugins (requests KT_OVD_PLUGIN_*; kt_overlay_reader.h). */
KT_API StatusCode GenPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode GrdPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode GridPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode NamesPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusDocPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusMosPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusRelPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusCCDPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusGCCDPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);
KT_API StatusCode AusGHSEPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument);

KT_END_DECLS

#endif
