// The drill-down client's HTML trace dump (DumpSieveInstance): the
// instance, its options, the shared step levels, the prompt texts and
// every result entry with its blocks and their addresses, written through
// the kernel's dump printer when the application trace level reaches the
// dump's level.
#include <atomic>
#include <mutex>

#include "capture/format/ufdump.h"
#include "capture/sieve/usv_results.h"
#include "datastore/lld/lld_combine_page.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_lld_combine.h"

namespace kt::capture::sieve {
namespace {

constexpr const char *kUsvDumpTitle = "USV";
// The limit itself is excluded: a block with 5 references lists them, one with 6 shows just the
// count.
constexpr uint64_t kUsvDumpMaxReferences = 6;  // blocks with fewer references list them

// Numbers the dumps of the whole process, starting at 1. Relaxed order is enough because the
// atomic add alone makes each number distinct and no other data is published through it.
std::atomic<int32_t> g_usvDumpCount{0};

// Lets one dump write at a time. The print functions take no file argument and write to the file
// chosen by OpenPrintFile, so two dumps at once could mix their output. The local static is built
// on first use, which the language makes thread-safe.
std::mutex &UsvDumpLock() {
    static std::mutex lock;
    return lock;
}

using UsvDumpPage = kt::store::DumpPage;

char UsvDumpFlag(uint64_t value) { return value != 0 ? 'T' : 'F'; }

// Reads the instance without changing it. Each Put pairs a print function with a format, and the
// value's type must suit both.
void UsvDumpInstance(UsvDumpPage &page, const SieveClientInstance &in) {
    page.Put(Print, "<b>ptInst:</b><br>\n");
    page.Put(PrintString, "sCountryCode: '%.40s', ", in.sCountryCode);
    page.Put(PrintDword, "dwCountryFlags: %ld, ", in.dwCountryFlags);
    page.Put(PrintDword, "dwStartupFlags: %ld, ", in.dwStartupFlags);
    page.Put(PrintDword, "dwCompatibilityMode: %ld, ", in.dwCompatibilityMode);
    page.Put(PrintWord, "wStage: %d,<br>\n", in.wStage);
    page.Put(PrintDword, "dwThreshold: %ld, ", in.dwThreshold);
    page.Put(PrintInt, "iRefStack: %d, ", in.iRefStack);
    page.Put(PrintInt, "iRefAlloc: %d, ", in.iRefAlloc);
    // psSearch is null until a request has set it, so an empty text stands in for it.
    page.Put(PrintString, "psSearch: '%.40s', ", in.psSearch != nullptr ? in.psSearch : "");
    page.Put(PrintDword, "dwOffset: %ld,<br>\n", in.dwOffset);
    page.Put(PrintInt, "iStep: %d, ", in.iStep);
    page.Put(PrintDword, "dwMode: %ld, ", in.dwMode);
    page.Put(PrintDword, "dwInternalMode: %ld, ", in.dwInternalMode);
    page.Put(PrintDword, "dwStage2Exists: %ld, ", in.dwStage2Exists);
    // The instance has no such field; the dump shows a fixed F in its place.
    page.Put(PrintChar, "bSkipStage1: %c,<br>\n", 'F');
    // eCode is signed, and the widening keeps its sign: -4316 is passed as 0xFFFFFFFFFFFFEF24,
    // which reads as -4316 again when taken as signed.
    page.Put(PrintDword, "eCode: %ld, ", static_cast<uint64_t>(static_cast<int64_t>(in.eCode)));
    page.Put(PrintChar, "bHandling: %c, ", UsvDumpFlag(in.bHandling));
    page.Put(PrintChar, "bInfoInPicklists: %c, ", UsvDumpFlag(in.bInfoInPicklists));
    page.Put(PrintChar, "bCancelled: %c, \n", UsvDumpFlag(in.bCancelled));
    page.Put(PrintDword, "dwOptionCount: %ld,<br>\n", in.dwOptionCount);
    // The store has room for exactly two records, so the limit of 2 keeps the loop inside the
    // array even if dwOptionCount were larger. Without a store no option is printed.
    for (uint64_t n = 0; in.ptOption != nullptr && n < in.dwOptionCount && n < 2; ++n) {
        const UFEngineOption &option = in.ptOption->records[n];
        page.Put(PrintInt, "<b>ptOption[%d]:</b> ", static_cast<int32_t>(n));
        page.Put(PrintDword, "tType: %ld, ", option.tType);
        page.Put(PrintString, "psGroup: '%.40s', ", option.psGroup != nullptr ? option.psGroup : "");
        page.Put(PrintDword, "dwCount: %ld, ", option.dwCount);
        // Prints the first label only. The array is tested before its first element, and either
        // being null gives an empty text.
        const char *label = option.ppsLabel != nullptr && option.ppsLabel[0] != nullptr ? option.ppsLabel[0] : "";
        page.Put(PrintString, "ppsLabel: %s, ", label);
        page.Put(PrintDword, "dwAvailable: %ld, ", option.dwAvailable);
        page.Put(PrintDword, "dwLower: %ld, ", option.dwLower);
        page.Put(PrintDword, "dwUpper: %ld, ", option.dwUpper);
        page.Put(PrintDword, "dwValue: %ld, ", option.dwValue);
        page.Put(PrintWord, "wID: %d<br>\n", option.wID);
    }
}

// The heading is written even without a level head, so the dump shows that the part was reached
// and had nothing to list.
void UsvDumpLevels(UsvDumpPage &page, const StepLevelHead *head) {
    page.Put(Print, "<hr>\n");
    page.Put(Print, "<b>ptInst -> ptStepLevelHead:</b> \n");
    if (head == nullptr) return;
    page.Put(PrintSword, "swLevel: %d, ", head->swLevel);
    page.Put(PrintSword, "wAllocLevels: %d, ", head->wAllocLevels);
    page.Put(PrintSword, "wErrorLevels: %d, ", head->wErrorLevels);
    page.Put(PrintPointer, "ptStepLevels: %p<br>\n", head->ptStepLevels);
    // Runs over the allocated levels, not just those up to swLevel, so levels above the current
    // one are listed as well. With wAllocLevels at 4 it prints 0 to 3.
    for (int32_t n = 0; head->ptStepLevels != nullptr && n < head->wAllocLevels; ++n) {
        const StepLevel &level = head->ptStepLevels[n];
        page.Put(PrintInt, "<b>ptStepLevel[%d]:</b> ", n);
        page.Put(PrintWord, "wLibraryControl: %d, ", level.wLibraryControl);
        // Narrowed to 32 bits to fit %08x; higher bits, if set, would not show.
        page.Put(PrintWord, "dwFlags: %08x, ", static_cast<uint32_t>(level.dwFlags));
        page.Put(PrintDword, "dwRefineLevelCount: %ld, ", level.dwRefineLevelCount);
        page.Put(PrintDword, "dwInformationalsPresent: %ld, ", level.dwInformationalsPresent);
        page.Put(PrintDword, "dwInternalMode: %ld, ", level.dwInternalMode);
        page.Put(PrintDword, "dwStage2Exists: %ld, ", level.dwStage2Exists);
        page.Put(PrintDword, "dwStepInType: %ld, ", level.dwStepInType);
        page.Put(PrintChar, "bRetainLevelEngine: %c<br>\n", UsvDumpFlag(level.bRetainLevelEngine));
    }
}

// Writes one row with the block's fields, then its references if they are few, then its address.
// The arguments file, caller and level serve only the address dump at the end.
void UsvDumpBlock(UsvDumpPage &page, const SieveMatchBlock &block, int32_t n, int file, const char *caller,
                  uint32_t level) {
    page.Frame(StartTable);
    page.Frame(StartRow);
    page.Put(PrintInt, "<td height=\"0\" class=\"sm1\"><b>ptMatchBlock[%d]:</b></td>\n", n);
    page.Put(Print, "<td height=\"0\" class=\"sm1\">");
    // PrintUFFlags is called directly and not through the page, so the page's status has to be
    // tested by hand to stop it from printing after an earlier failure. The same test guards the
    // other direct calls.
    if (page.Status() == KT_OK) PrintUFFlags(block.dwFlags);
    page.Put(Print, "</td>\n");
    page.Put(PrintString, "<td height=\"0\" class=\"sm1\">sPicklist: '%.40s'</td>\n", block.sPicklist);
    page.Put(PrintPointer, "<td height=\"0\" class=\"sm1\">ptData: %p</td>\n", block.ptData);
    page.Put(PrintString, "<td height=\"0\" class=\"sm1\">sRangeMatch: '%.40s'</td>\n", block.sRangeMatch);
    page.Put(PrintWord, "<td height=\"0\" class=\"sm1\">wScore: %d</td>\n", block.wScore);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm1\">dwDataPointers: %ld\n</td>\n", block.dwDataPointers);
    page.Frame(EndRow);
    page.Frame(EndTable);
    // The array is tested as well as the count. A count of 0 with an array present still gives a
    // table, with an empty row.
    if (block.dwDataPointers < kUsvDumpMaxReferences && block.pdwDataObject != nullptr) {
        page.Frame(StartTable);
        page.Frame(StartRow);
        for (uint64_t r = 0; r < block.dwDataPointers; ++r) {
            // This call opens the cell and the next one closes it, so the two must stay together.
            // Only the first values are printed, cut to 32 bits; pdwDataSecond does not appear in
            // the dump.
            page.Put(PrintInt, "<td height=\"0\" class=\"sm4\">pdwDataObject[%d]: ", static_cast<int32_t>(r));
            page.Put(PrintWord, "%u\n</td>\n", static_cast<uint32_t>(block.pdwDataObject[r]));
        }
        page.Frame(EndRow);
        page.Frame(EndTable);
    }
    // The address goes last, after both tables are closed, so its output is not nested in a cell.
    // Unlike the page's calls, DumpLLData is given the file handle.
    if (page.Status() == KT_OK && block.ptData != nullptr) DumpLLData(level, 0, block.ptData, file, caller, 0);
}

// iRefStack is the index of the top entry and not a count, hence the <= in the loop: -1, the empty
// stack, prints nothing, and 2 prints entries 0, 1 and 2, oldest first.
void UsvDumpEntries(UsvDumpPage &page, const SieveClientInstance &in, int file, const char *caller, uint32_t level) {
    for (int32_t n = 0; in.ptResultStack != nullptr && n <= in.iRefStack; ++n) {
        const SieveResultEntry &entry = in.ptResultStack[n];
        page.Put(Print, "<hr>\n");
        page.Put(PrintInt, "<font color=\"purple\"><b>ptInst -> ptResultStack[%d]:</b></font> \n", n);
        page.Put(PrintWord, "wStage: %d, ", entry.wStage);
        page.Put(PrintInt, "iStep: %d, ", entry.iStep);
        page.Put(PrintDword, "dwSteppedFrom: %ld, ", entry.dwSteppedFrom);
        page.Put(PrintDword, "dwMode: %ld, ", entry.dwMode);
        page.Put(Print, "dwFlags: ");
        if (page.Status() == KT_OK) PrintUFFlags(entry.dwFlags);
        page.Put(PrintDword, "dwMatchCount: %ld<br>\n", entry.dwMatchCount);
        page.Put(PrintDword, "dwActualMatches: %ld, ", entry.dwActualMatches);
        page.Put(PrintDword, "dwThreshold: %ld, ", entry.dwThreshold);
        page.Put(PrintChar, "bFakedStepIn: %c, ", UsvDumpFlag(entry.bFakedStepIn));
        page.Put(PrintString, "sSearch: '%.40s', ", entry.sSearch);
        page.Put(PrintString, "sUnused: '%.40s', ", entry.sUnused);
        page.Put(Print, "ptMatchedAtSV1: ");
        // The elements are passed on as OLT records without being copied, which depends on the
        // size check below this function.
        if (page.Status() == KT_OK)
            PrintMatchedElements(entry.dwMatchedAtSV1Count, reinterpret_cast<const OLT *>(entry.ptMatchedAtSV1));
        // Bounded by dwMatchCount, the number of blocks the entry holds, and not by
        // dwActualMatches. ptMatchBlock is not tested, so it must point to that many blocks
        // whenever the count is above 0.
        for (uint64_t b = 0; b < entry.dwMatchCount; ++b)
            UsvDumpBlock(page, entry.ptMatchBlock[b], static_cast<int32_t>(b), file, caller, level);
    }
}

// The printer steps through the array in units of OLT, so a different size would misread each
// element after the first. Only the size is checked; the order of the three fields must be kept in
// step by hand.
static_assert(sizeof(OLT) == sizeof(SieveMatchedElement), "matched elements print as elements");

}  // namespace

// Writes one file per call, holding instance, step levels, prompts and result entries in that
// order. It runs when the trace level is at least the given level: level 3 is skipped at trace
// level 2 and written at 3. The lock covers the output and not the instance, which must not change
// during the dump.
void DumpSieveInstance(uint32_t level, const SieveClientInstance &instance, const char *caller) {
    if (gwAppTraceLevel < level) return;
    // Taken before the lock, so dumps waiting for it may be written out of number order, and a
    // dump whose file cannot be opened still uses up its number.
    const int32_t number = g_usvDumpCount.fetch_add(1, std::memory_order_relaxed) + 1;
    std::lock_guard<std::mutex> hold(UsvDumpLock());
    int handle = -1;
    // A missing handle counts as failure even when the status is KT_OK. Nothing is open at that
    // point, so the early return has nothing to close.
    if (OpenPrintFile(-1, KT_FILE_REPLACE, kUsvDumpTitle, number, KT_DUMP_HEADER, caller, number, &handle) != KT_OK ||
        handle == -1)
        return;
    UsvDumpPage page;
    UsvDumpInstance(page, instance);
    UsvDumpLevels(page, instance.ptStepLevelHead);
    // Prints the instance's own prompt texts, not the pointers handed out in promptLines.
    for (size_t n = 0; n < instance.prompts.size(); ++n) {
        page.Put(PrintInt, "<b> ppsAllocations[%d]:</b> ", static_cast<int32_t>(n));
        page.Put(PrintString, "'%.40s',<br>\n", instance.prompts[n].c_str());
    }
    UsvDumpEntries(page, instance, handle, caller, level);
    // The footer has to go out while the file is still open. After the close, SetPrintFile(-1)
    // takes the closed handle away from the print functions, so that later output cannot go to it.
    // Both happen before the lock is released.
    page.Frame(PrintHtmlFooter);
    KTFileClose(handle);
    SetPrintFile(-1);
}

}  // namespace kt::capture::sieve
