// The glue's HTML trace dump of one connection's instance (DumpUSG), and
// the per-candidate dumps of the match callback, both through the kernel's
// dump printer.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "capture/glue/usg_glue.h"
#include "datastore/lld/lld_combine_page.h"
#include "datastore/lld/lld_combine.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_lld_combine.h"

namespace kt::capture::glue {
namespace {

// Writes the state of one connection's search as an HTML page, and traces scan candidates one
// after another. DumpUSG is the entry for a whole instance: it checks the trace level, numbers the
// dump, takes the process-wide lock, opens the print file and lets the value and row helpers fill
// the page. UsgTraceCandidate counts the candidates and puts one instance dump ahead of the first
// one traced. The helpers only read the instance, and a caller's print file is handled differently
// from one opened here.
constexpr const char *kUsgDumpTitle = "USG";
constexpr const char *kUsgDumpCaller = "GetResult";
constexpr uint32_t kUsgTraceLevel = 4;

// Dumps written by the process; numbers the files.
std::atomic<int32_t> g_usgDumpCount{0};

// The print file is one for the process: pages are written one at a time.
std::mutex &UsgDumpLock() {
    // Built on the first call, which the language makes safe between threads. DumpUSG holds it
    // from setting the print file until that file is closed, so two pages cannot mix.
    static std::mutex lock;
    return lock;
}

using UsgDumpPage = kt::store::DumpPage;

// An element as object letter, level + 1 and item + 1.
void UsgDumpElement(UsgDumpPage &page, uint32_t object, uint32_t level, uint32_t item) {
    page.Put(PrintChar, "%c", kt::store::ObjectLetter(object));
    // Level and item are hexadecimal with nothing between them, and the space ends the element:
    // level 1 with item 10 prints as "2b ".
    page.Put(PrintWord, "%x", level + 1);
    page.Put(PrintWord, "%x ", item + 1);
}

void UsgDumpMatchRow(UsgDumpPage &page, const UFGlueMatch &match) {
    page.Frame(StartRow);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm2\">dwDataPos: %ld</td>\n", match.dwDataPos);
    // An entry without text has a null pointer here, which %s must not receive.
    page.Put(PrintString, "<td height=\"0\" class=\"sm2\">psMatch: %s</td>\n",
             match.psMatch != nullptr ? match.psMatch : "");
    page.Put(PrintWord, "<td height=\"0\" class=\"sm2\">wRangeMatchObjType: %d</td>\n", match.wRangeMatchObjType);
    page.Put(PrintWord, "<td height=\"0\" class=\"sm2\">wScore: %d</td>\n", match.wScore);
    // The cast matches the 32-bit format, so only the low half of the flags appears.
    page.Put(PrintWord, "<td height=\"0\" class=\"sm2\">dwFlags: %08x</td>\n", static_cast<uint32_t>(match.dwFlags));
    page.Put(Print, "<td height=\"0\" class=\"sm2\">ptMatchItem:");
    if (match.ptMatchItem == nullptr || match.dwMatchItems == 0) page.Put(Print, " -\n");
    for (uint32_t i = 0; match.ptMatchItem != nullptr && i < match.dwMatchItems; ++i) {
        const OLT &element = match.ptMatchItem[i].tElement;
        UsgDumpElement(page, element.wObjectCode, element.wLevel, element.wTag);
    }
    page.Put(Print, "</td>\n");
    page.Frame(EndRow);
}

void UsgDumpValues(UsgDumpPage &page, const UFGlueInstance &instance) {
    const UFGlueSearch &s = instance.tSearch;
    page.Put(PrintString, "sCountryCode: %s, ", instance.sCountryCode);
    page.Put(PrintString, "sDataDir: %s, ", instance.sDataDir);
    // The instance keeps no version text.
    page.Put(Print, "sVersion: ''<br>\n");
    page.Put(PrintDword, "dwThreshold: %ld, ", s.dwThreshold);
    page.Put(PrintBool, "bStepIn: %c, ", static_cast<int>(s.bStepIn));
    page.Put(PrintDword, "dwCallbackTime: %ld, ", s.dwCallbackTime);
    page.Put(PrintDword, "dwStartPos: %ld<br>\n", s.dwStartPos);
    page.Put(PrintWord, "wSearchUnder: %d, ", s.wSearchUnder);
    page.Put(PrintBool, "bHierarchical: %c<br>\n", static_cast<int>(s.bHierarchical));

    // A missing array counts as empty whatever its stored count says, so the loop never reads
    // through null. The item order and the primary points below follow the same rule.
    const uint32_t sortCount = s.pwSortOrder != nullptr ? s.dwSortOrderCount : 0;
    page.Put(PrintWord, "pwSortOrder[%d]: ", sortCount);
    for (uint32_t i = 0; i < sortCount; ++i) page.Put(PrintWord, "%d, ", s.pwSortOrder[i]);
    page.Put(Print, "<br>\n");

    page.Put(Print, "ptItemOrder:");
    const uint32_t itemCount = s.ptItemOrder != nullptr ? s.dwItemOrderCount : 0;
    if (itemCount == 0) page.Put(Print, " -");
    for (uint32_t i = 0; i < itemCount; ++i) {
        UsgDumpElement(page, s.ptItemOrder[i].wObjectCode, s.ptItemOrder[i].wLevel, s.ptItemOrder[i].wTag);
    }
    page.Put(Print, "<br><br>\n");

    page.Put(Print, "pdwPrimPoints:");
    const uint64_t primCount = s.pdwPrimPoints != nullptr ? s.dwPrimPointCount : 0;
    if (primCount == 0) page.Put(Print, " -");
    for (uint64_t i = 0; i < primCount; ++i) page.Put(PrintDword, "%ld ", s.pdwPrimPoints[i]);
    page.Put(Print, "<br>\n");
    page.Put(PrintDword, "dwPrimPointsAllocated: %ld<br><br>\n", s.dwPrimPointsAllocated);

    page.Put(Print, "UFGlueMatch_t array:");
    // The smaller counter bounds the loop, so it cannot run past the list. With 5 entries and 2
    // exact matches, the first two entries in list order are printed, whatever their flags.
    const uint64_t rows = s.ptMatches != nullptr ? std::min(s.dwExactMatches, s.dwMatchCount) : 0;
    if (rows == 0) {
        page.Put(Print, " -<br>\n");
    } else {
        page.Frame(StartTable);
        for (uint64_t i = 0; i < rows; ++i) UsgDumpMatchRow(page, s.ptMatches[i]);
        page.Frame(EndTable);
    }
    page.Put(PrintDword, "dwMatchCount: %ld, ", s.dwMatchCount);
    page.Put(PrintDword, "dwExactMatches: %ld, ", s.dwExactMatches);
    page.Put(PrintDword, "dwAllocated: %ld<br><br>\n", s.dwAllocated);
}

}  // namespace

StatusCode DumpUSG(uint32_t level, const UFGlueInstance *instance, int file, const char *caller) {
    // Returns before a number is taken, so skipped dumps leave no gap in the numbering.
    if (gwAppTraceLevel < level || instance == nullptr) return KT_OK;
    // The increment is atomic and comes before the lock, so each dump has its own number, but two
    // threads may write theirs in the other order.
    const int32_t number = g_usgDumpCount.fetch_add(1, std::memory_order_relaxed) + 1;
    std::lock_guard<std::mutex> hold(UsgDumpLock());
    int handle = file;
    if (file != -1) SetPrintFile(file);
    StatusCode status =
        OpenPrintFile(file, KT_FILE_REPLACE, kUsgDumpTitle, number, KT_DUMP_HEADER, caller, number, &handle);
    // An open that reports success without giving a handle also ends here, with KT_OK and no page.
    if (status != KT_OK || handle == -1) return status;
    UsgDumpPage page;
    UsgDumpValues(page, *instance);
    page.Frame(PrintHtmlFooter);
    // Only a file opened here (file was -1) is closed and the print file setting put back to -1; a
    // caller's file stays open for its next dump.
    if (file == -1) {
        KTFileClose(handle);
        SetPrintFile(-1);
    }
    // The single writes above are not checked one by one; their outcome is asked of the page once,
    // at the end.
    return page.Status();
}

void UsgTraceCandidate(const UsgScanEnv &env, const MatchItem *items, uint32_t count, const LLD *lld) {
    // Counted even when tracing is off, so the value is the candidate's place since the last
    // counter reset, not its place among the traced ones. If the level is raised after three
    // candidates, the next is number 3 and gets neither instance dump nor header.
    const uint64_t seen = g_usgTraceCounter.fetch_add(1, std::memory_order_relaxed);
    if (gwAppTraceLevel < kUsgTraceLevel) return;
    if (seen == 0) DumpUSG(kUsgTraceLevel, env.ptInstance, -1, kUsgDumpCaller);
    DumpMatchItemsAndLLData(kUsgTraceLevel, seen == 0 ? KT_DUMP_HEADER : 0, items, count, lld, -1, kUsgDumpCaller,
                            static_cast<uint32_t>(seen));
}

}  // namespace kt::capture::glue
