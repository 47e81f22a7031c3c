// The HTML dump of a match: the match items of an address record, then the
// record itself; and the one-line listing of matched elements.
#include <cstdio>
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "datastore/lld/lld_combine_page.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_lld_combine.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// Process-wide and unguarded, like the print file.
uint32_t gMatchItemDumps = 0;

// Opens "MatchItemsAndLLDataDump[_<caller>].html" in the home directory. The
// caller label is a label, not a path: one holding a '/' opens nothing, so
// that a dump never lands outside the home directory.
StatusCode OpenMatchPage(const char *caller, uint32_t dwMatchIndex, int *handle) {
    if (std::strchr(caller, '/') != nullptr) return KT_ERR_DUMP_ARGUMENT;
    char name[KT_PATH_SIZE];
    const int length = std::snprintf(name, sizeof name, "MatchItemsAndLLDataDump%s%s.html",
                                     caller[0] != '\0' ? "_" : "", caller);
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return KT_ERR_NAME_TOO_LONG;
    const uint64_t flags = (dwMatchIndex != 0 ? KT_FILE_APPEND : KT_FILE_REPLACE) | KT_DUMP_OPEN_FLAG;
    return KTFileOpen(nullptr, nullptr, name, nullptr, flags, handle);
}

void ItemRow(DumpPage &page, const MatchItem &item) {
    page.Frame(StartRow);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm2\">Data Pos: %ld</td>\n", item.dwPos);
    page.Put(PrintChar, "<td height=\"0\" class=\"sm2\">tElement: %c", ObjectLetter(item.tElement.wObjectCode));
    page.Put(PrintWord, "%x", item.tElement.wLevel + 1);
    page.Put(PrintWord, "%x</td>\n", item.tElement.wTag + 1);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm2\">dwFlags: %08x</td>\n", item.dwFlags);
    page.Put(PrintWord, "<td height=\"0\" class=\"sm2\">wMatchNum: %d</td>\n", item.wMatchNum);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm2\">dwInputPos: %ld</td>\n", item.dwInputPos);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm2\">dwCharsMatched: %ld</td>\n", item.dwCharsMatched);
    page.Frame(EndRow);
}

}  // namespace

uint32_t MatchItemsDumpCount() { return gMatchItemDumps; }

}  // namespace kt::store

// The record is dumped into the same page with DumpLLData (flags 0). A page
// begun here is closed at the end and stops being the print file.
extern "C" KT_API void DumpMatchItemsAndLLData(uint32_t dwTraceLevel, uint32_t dwFlags, const MatchItem *patItems,
                                               uint32_t dwItemCount, const LLD *lld, int hFile,
                                               const char *psCaller, uint32_t dwMatchIndex) {
    using namespace kt::store;
    if (gwAppTraceLevel < dwTraceLevel || lld == nullptr) return;
    const char *caller = psCaller != nullptr ? psCaller : "";
    int handle = hFile;
    if (hFile == -1 && (OpenMatchPage(caller, dwMatchIndex, &handle) != KT_OK || handle == -1)) return;
    SetPrintFile(handle);
    ++gMatchItemDumps;
    DumpPage page;
    if ((dwFlags & KT_DUMP_HEADER) != 0) page.Put(PrintHtmlHeader, "LLD", caller);
    if (hFile == -1) {
        page.Frame(PrintDateTimeTick);
        page.Put(PrintWord, "dwMatchIndex: %d, ", dwMatchIndex);
        page.Put(PrintWord, "Dump count: %d, ", gMatchItemDumps);
        page.Put(PrintString, "Called from: %s<br>\n", caller);
    }
    page.Put(Print, "<br><b>atMatchItem array</b>\n");
    page.Frame(StartTable);
    for (uint32_t i = 0; patItems != nullptr && i < dwItemCount; ++i) ItemRow(page, patItems[i]);
    page.Frame(EndTable);
    page.Put(Print, "<br><b>ptData</b>\n");
    DumpLLData(dwTraceLevel, 0, lld, handle, psCaller, dwMatchIndex);
    if ((dwFlags & KT_DUMP_FOOTER) != 0) page.Frame(PrintHtmlFooter);
    if (hFile == -1) {
        KTFileClose(handle);
        SetPrintFile(-1);
    }
}

extern "C" KT_API void PrintMatchedElements(uint32_t dwCount, const OLT *patElements) {
    using kt::store::ObjectLetter;
    if (dwCount == 0 || patElements == nullptr) {
        Print("-<br>\n");
        return;
    }
    kt::store::DumpPage page;
    for (uint32_t i = 0; i < dwCount; ++i) {
        page.Put(PrintChar, "%c", ObjectLetter(patElements[i].wObjectCode));
        page.Put(PrintWord, "%x", patElements[i].wLevel + 1);
        page.Put(PrintWord, "%x ", patElements[i].wTag + 1);
    }
    page.Put(Print, "(");
    for (uint32_t i = 0; i < dwCount; ++i) {
        page.Put(PrintWord, "%d", patElements[i].wObjectCode);
        page.Put(PrintWord, "%x", patElements[i].wLevel);
        page.Put(PrintWord, "%x ", patElements[i].wTag);
    }
    page.Put(Print, ")<br>\n");
}
