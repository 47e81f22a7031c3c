/* Merging the additional-data-set levels of an LLD into the levels they
 * belong to, and the HTML trace dumps of LLD records and match items.
 * Combining two records and the merged LLD of a position are request codes
 * 14 and 24 of KTLL2Access (kt_store.h). */
#ifndef KT_LLD_COMBINE_H
#define KT_LLD_COMBINE_H

#include "kt_base.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* Folds every level flagged KT_LLD_FLAG_TO_MERGE into the level it belongs
 * to, in place: into a member of the unmatched range level of the record
 * (which is then removed unless bKeepRange is not 0) or into the other
 * levels of its object with the same level number (which are removed).
 * The absorbing level records the absorbed positions in its merged values
 * and takes over their flags, ancillary bytes and tags. Status 0 (also for
 * none as lld) or -1001; after a failure the record stays valid, merged as
 * far as it got. */
KT_API StatusCode KTLL2_MergeFromPTData(LLD *lld, uint32_t bKeepRange);

/* Bit 1 of the dumps' flags: end the page with PrintHtmlFooter. Bit 0 asks
 * for the page head, as for OpenPrintFile. */
#define KT_DUMP_FOOTER 0x2u

/* Writes an HTML table of the record's levels, tags and range data when
 * gwAppTraceLevel is at least dwTraceLevel and lld is not none. With hFile
 * -1 the page "DumpLLD<level>[_<caller>].html" of the home directory is
 * begun (appended to when dwMatchIndex is not 0, else replaced) and closed at
 * the end; otherwise the dump goes to hFile. Every text from the record is
 * HTML-escaped. Failures end the dump silently. */
KT_API void DumpLLData(uint32_t dwTraceLevel, uint32_t dwFlags, const LLD *lld, int hFile, const char *psCaller,
                       uint32_t dwMatchIndex);

/* As DumpLLData, preceded by a table of dwItemCount match items; with hFile
 * -1 the page is "MatchItemsAndLLDataDump[_<caller>].html". */
KT_API void DumpMatchItemsAndLLData(uint32_t dwTraceLevel, uint32_t dwFlags, const MatchItem *patItems,
                                    uint32_t dwItemCount, const LLD *lld, int hFile, const char *psCaller,
                                    uint32_t dwMatchIndex);

/* Writes the elements to the current print file, whatever the trace level:
 * each as its object letter, level + 1 and tag + 1 in hex, then in
 * parentheses as object code, level and tag; "-<br>" for none. */
KT_API void PrintMatchedElements(uint32_t dwCount, const OLT *patElements);

KT_END_DECLS

#endif
