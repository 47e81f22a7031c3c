// The session dump: its page, the process-wide dump count, and the
// session's own values.
#include <atomic>
#include <mutex>
#include <string>

#include "capture/format/ufdump.h"
#include "capture/format/ufdump_parts.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_lld_combine.h"

namespace kt::capture {
namespace {

constexpr const char *kUFDumpName = "UFW";
constexpr uint32_t kUFDumpFlagDigits = 16;

// Sessions of several threads may dump at once: the count is atomic, and
// since the print file is one for the process, pages are written one at a
// time.
std::atomic<uint32_t> gUFDumpCount{0};

// The static is built on first use, which C++ makes safe when several threads arrive together.
std::mutex &UFDumpLock() {
    static std::mutex lock;
    return lock;
}

// "<label>: " with the 16 low bits as digits, highest first, and the word
// in hex.
void UFDumpFlagWord(const char *label, uint64_t flags) {
    kt::String digits;
    // The test lowers bit before the body runs, so the shifts go from 15 down to 0 and bit never
    // wraps inside the loop. Flags of 5 give "0000000000000101".
    for (uint32_t bit = kUFDumpFlagDigits; bit-- > 0;) digits += (flags >> bit & 1u) != 0 ? '1' : '0';
    Print(label);
    PrintString("%s", digits.c_str());
    // Prints the low 32 bits, so bits 16 to 31 show up only here and not among the digits.
    PrintWord("%x (hex)<br>\n", static_cast<uint32_t>(flags));
}

// The dash in the label stands for a prompt without lines. Each of the four arrays may be absent
// on its own, so each is tested before it is indexed.
void UFDumpPrompt(const kt::capture::SearchPrompt &prompt) {
    Print(prompt.dwLineCount > 0 ? "tSearchPrompt:  " : "tSearchPrompt: -");
    for (uint32_t i = 0; i < prompt.dwLineCount; ++i) {
        PrintString("ppsDesc: '%s', ", prompt.ppsDesc != nullptr ? prompt.ppsDesc[i] : nullptr);
        PrintString("ppsFilter: '%s', ", prompt.ppsFilter != nullptr ? prompt.ppsFilter[i] : nullptr);
        PrintString("ppsExample: '%s', ", prompt.ppsExample != nullptr ? prompt.ppsExample[i] : nullptr);
        PrintDword("pdwLineLen: '%ld'<br>\n", prompt.pdwLineLen != nullptr ? prompt.pdwLineLen[i] : 0);
    }
}

}  // namespace

// The session's values. Texts that may be absent print as empty.
void UFDumpSessionValues(const UFInstance *s) {
    // Prints to whichever file is chosen at the moment, so DumpPicklist opens the page and takes
    // the lock before calling this. Most labels double as print formats: a conversion in one has
    // to suit the function it is passed to.
    Print("<b>UF:</b><br>\n");
    PrintDword("dwCurrentEngineID: %ld, ", s->dwCurrentEngineID);
    PrintDword("dwNumSearchTerms: %ld<br>\n", s->dwNumSearchTerms);
    PrintString("sCountryCode: %s, ", s->sCountryCode);
    PrintString("sLanguage: %s, ", s->sLanguage);
    PrintString("sSearch: '%s', ", s->sSearch);
    PrintString("sPath: '%s'<br>\n", s->sPath);
    PrintString("sUnmatchedTextFormat: '%s', ", s->sUnmatchedTextFormat);
    PrintString("sNoMatchesMessage: '%s', ", s->sNoMatchesMessage);
    PrintString("psCustomerInfo: '%s', ", s->psCustomerInfo != nullptr ? s->psCustomerInfo : "");
    PrintChar("cForceAccept: '%c'<br>\n", s->cForceAccept);
    UFDumpFlagWord("dwStartupFlags: ", s->dwStartupFlags);
    UFDumpFlagWord("dwSearchFlags: ", s->dwSearchFlags);
    PrintDword("dwUFAllocCount: %ld<br>\n", s->dwUFAllocCount);
    // Both arrays are needed for a line; if either is missing, the count above is still printed
    // but no lines follow.
    for (uint64_t i = 0; i < s->dwUFAllocCount && s->pdwUFAlloc != nullptr && s->ppsUFAlloc != nullptr; ++i) {
        PrintWordDword("%d: pdwUFAlloc: %ld, ", static_cast<uint32_t>(i), s->pdwUFAlloc[i]);
        PrintString("ppsUFAlloc: '%s'<br>\n", s->ppsUFAlloc[i]);
    }
    PrintBool("bHandling: %c, ", s->bHandling);
    PrintBool("bGrowing: %c, ", s->bGrowing);
    PrintBool("bExpandRanges: %c, ", s->bExpandRanges);
    PrintBool("bDataIncomplete: %c, ", s->bDataIncomplete);
    PrintBool("bInfoInPicklists: %c<br>\n", s->bInfoInPicklists);
    PrintBool("bMultiElementLabels: %c, ", s->bMultiElementLabels);
    PrintBool("bCancelled: %c, ", s->bCancelled);
    PrintBool("bTooManyMatches: %c, ", s->bTooManyMatches);
    PrintBool("bShowAll: %c, ", s->bShowAll);
    PrintBool("bSortSubPremsToTop: %c<br>\n", s->bSortSubPremsToTop);
    // The label is markup: its '&' is written as a character reference.
    PrintPointer("&amp;tBase: %p, ", &s->tBase);
    PrintDword("dwThreshold: %ld, ", s->dwThreshold);
    PrintDword("dwTimeout: %ld, ", s->dwTimeout);
    PrintDword("dwFuzzyness: %ld, ", s->dwFuzzyness);
    PrintDword("dwSVMode: %ld, ", s->dwSVMode);
    PrintInt("wPicklistConfig: %d,", static_cast<int32_t>(s->wPicklistConfig));
    UFDumpPrompt(s->tSearchPrompt);
    // Tested again in the loop condition, so a count without an array is never followed.
    const bool boxes = s->ppsPOBoxes != nullptr && s->dwPOBoxCount > 0;
    Print(boxes ? "ppsPOBoxes:  " : "ppsPOBoxes: -");
    for (uint32_t i = 0; boxes && i < s->dwPOBoxCount; ++i) PrintString("'%s', ", s->ppsPOBoxes[i]);
    Print("ptMatchedByEngine: ");
    // The cast below reads one type as the other. Only their sizes are compared here, so a change
    // to the fields of either has to be matched in the other by hand.
    static_assert(sizeof(UFMatchedElement) == sizeof(OLT));
    // A null array is passed with a count of 0, whatever the session's own count says.
    PrintMatchedElements(s->ptMatchedByEngine != nullptr ? s->dwMatchedByEngine : 0,
                         reinterpret_cast<const OLT *>(s->ptMatchedByEngine));
}

// Writes one page for the whole session, not just a picklist. It runs only when the trace level is
// at least the given level: level 3 under trace level 2 returns without using up a number.
void DumpPicklist(uint32_t level, UFInstance *session, const char *label) {
    if (gwAppTraceLevel < level || session == nullptr) return;
    // fetch_add returns the old value, so the first dump gets number 1. The number is drawn before
    // the lock, so pages may be written in another order than their numbers. Relaxed order is
    // enough because no other data depends on the count.
    const uint32_t count = gUFDumpCount.fetch_add(1, std::memory_order_relaxed) + 1;
    // Held to the end of the function, so it also covers closing the file and resetting the chosen
    // one.
    std::lock_guard<std::mutex> hold(UFDumpLock());
    int handle = -1;
    const StatusCode status = OpenPrintFile(-1, KT_FILE_REPLACE, kUFDumpName, static_cast<int32_t>(level),
                                            KT_DUMP_HEADER, label, static_cast<int32_t>(count), &handle);
    // An opening that reports success but gives no handle also ends the dump; its number stays
    // used.
    if (status != KT_OK || handle == -1) return;
    UFDumpSessionValues(session);
    Print("<hr>\n");
    UFDumpInitialPicklists(session);
    Print("<hr>\n");
    UFDumpPicklists(session);
    Print("<hr>\n");
    UFDumpEntries(session, level, handle);
    // The entries' addresses may have left another print file chosen.
    SetPrintFile(handle);
    PrintHtmlFooter();
    KTFileClose(handle);
    // Leaves no print file chosen, so later printing is not aimed at the closed handle.
    SetPrintFile(-1);
}

// The same dump with the arguments in another order.
void DumpSession(UFInstance *session, const char *label, uint32_t level) { DumpPicklist(level, session, label); }

// Counts dumps that got past the trace level and null checks, including those whose file could not
// be opened.
uint32_t UFDumpCount() { return gUFDumpCount.load(std::memory_order_relaxed); }

}  // namespace kt::capture
