// The pick-list pieces of the session dump: the initial pick-list records,
// the current pick list with its parents and crude lists, and the entries.
#include <cstdio>
#include <string>

#include "capture/format/ufdump.h"
#include "capture/format/ufdump_parts.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_dump.h"
#include "kt_lld_combine.h"

namespace kt::capture {
namespace {

// A bound on the lists and entries followed upward, so that a damaged chain
// cannot keep the dump going for ever.
constexpr uint32_t kUFDumpChainLimit = 256;
// Room for a full search text plus 64 characters for the kind, the fixed words and the number that
// UFDumpChain puts around it; snprintf cuts off whatever still does not fit.
constexpr size_t kUFDumpLabelSize = KT_UF_TEXT_SIZE + 64;

void UFDumpCell(const char *format, const char *text) { PrintString(format, text); }

void UFDumpInitial(const kt::capture::InitialPicklist &record, int32_t number) {
    PrintInt("<b>INITIAL PICKLIST %d", number);
    // The search text and the table depend on both a count and an entry array, so a count with a
    // null array prints its numbers and stops before the loop could read through the pointer.
    const bool entries = record.dwCount > 0 && record.ptEntries != nullptr;
    if (entries) PrintString(" ('%s')", record.sSearch);
    Print("</b><br>\n");
    PrintDword("dwCount: %ld<br>\n", record.dwCount);
    PrintDword("dwFlags: %ld<br>\n", record.dwFlags);
    PrintInt("iStepInOffset: %d<br>\n", record.iStepInOffset);
    if (!entries) return;
    StartTable();
    StartRow();
    for (const char *head : {"#", "psPicklist", "dwFlags", "wScore"}) UFDumpCell("<td><b>%s</b></td>\n", head);
    EndRow();
    for (uint64_t i = 0; i < record.dwCount; ++i) {
        const kt::capture::InitialPicklistEntry &entry = record.ptEntries[i];
        StartRow();
        PrintDword("<td>%ld</td>\n", i);
        UFDumpCell("<td>%s</td>\n", entry.psPicklist);
        Print("<td>");
        PrintUFFlags(entry.dwFlags);
        Print("</td>\n");
        PrintWord("<td>%u</td>\n", entry.wScore);
        EndRow();
    }
    EndTable();
}

// Prints one list's own values and matched elements, with its links as bare addresses. Nothing is
// followed from here: UFDumpChain walks the parent and crude links, and UFDumpEntries the
// step-from entries. The list must not be null.
void UFDumpList(const char *label, const Picklist *list) {
    PrintString("<b>%s:</b><br>\n", label);
    PrintString("sSearch: '%s'<br>\n", list->sSearch);
    PrintString("sRangeMatch: '%s'<br>\n", list->sRangeMatch);
    PrintPointer("ptParent: %p, ", list->ptParent);
    PrintPointer("ptStepFrom: %p, ", list->ptStepFrom);
    PrintPointer("ptCrude: %p, ", list->ptCrude);
    PrintPointer("ptRefine: %p<br>\n", list->ptRefine);
    PrintBool("bDataAtClient: %c, ", list->bDataAtClient);
    PrintBool("bMoreAtServer: %c, ", list->bMoreAtServer);
    PrintBool("bShowAll: %c, ", list->bShowAll);
    PrintBool("bFakedStepIn: %c<br>\n", list->bFakedStepIn);
    Print("ptMatchedElem: ");
    // A null element array is passed with count 0 whatever dwMatchedElem says, so the printer is
    // never told to read elements from a null pointer.
    PrintMatchedElements(list->ptMatchedElem != nullptr ? list->dwMatchedElem : 0,
                         reinterpret_cast<const OLT *>(list->ptMatchedElem));
    PrintDword("dwStepFromOffset: %ld, ", list->dwStepFromOffset);
    PrintDword("dwMatches: %ld, ", list->dwMatches);
    PrintDword("dwExactMatches: %ld<br>\n", list->dwExactMatches);
}

// "<kind> PICKLIST - <n> ('<search>')" for the lists reached by one link.
template <typename Next>
void UFDumpChain(const char *kind, const Picklist *from, Next next) {
    char label[kUFDumpLabelSize];
    uint32_t n = 0;
    // The walk begins at next(from), so the starting list is not printed again and number 0 is its
    // nearest parent or crude list. At most 256 lists are printed, numbered 0 to 255, even when
    // the links form a ring.
    for (const Picklist *list = next(from); list != nullptr && n < kUFDumpChainLimit; list = next(list), ++n) {
        std::snprintf(label, sizeof label, "%s PICKLIST - %u ('%s')", kind, n, list->sSearch);
        UFDumpList(label, list);
    }
}

// Prints an entry with its data objects, its child list and its address data. The label and number
// form one heading, so "STEP FROM" and 2 give "STEP FROM MATCH 2:".
void UFDumpEntry(const char *label, uint64_t number, const PicklistItem &entry, uint32_t level, int handle) {
    PrintString("<b>%s ", label);
    PrintDword("MATCH %ld:</b><br>\n", number);
    PrintString("sPicklist: '%s'<br>\n", entry.sPicklist);
    PrintString("sExtraText: '%s'<br>\n", entry.sExtraText);
    PrintString("sMergedPostcodeExactMatch: '%s'<br>\n", entry.sMergedPostcodeExactMatch);
    PrintBool("bAllowRangeSuffix: %c<br>\n", entry.bAllowRangeSuffix);
    PrintWord("wScore: %u<br>\n", entry.wScore);
    PrintWord("wUnadjustedScore: %u<br>\n", entry.wUnadjustedScore);
    PrintUFFlags(entry.dwFlags);
    Print("<br>\n");
    PrintPointer("adwDPRef: %p<br>\n", entry.adwOVRef);
    PrintPointer("ptHead: %p<br>\n", entry.ptHead);
    PrintPointer("pvFormattedAddress: %p<br>\n", entry.pvFormattedAddress);
    PrintPointer("ptData: %p<br>\n", entry.ptData);
    if (entry.dwDataObjects == 0 || entry.pdwDataObject == nullptr) Print("pdwDataObject: None.<br>\n");
    // The null test is repeated in the loop condition because a nonzero dwDataObjects can come
    // with a null array; that case prints "None." above and no values here.
    for (uint64_t i = 0; entry.pdwDataObject != nullptr && i < entry.dwDataObjects; ++i) {
        // The index is ours, put into the format; the value is formatted.
        kt::String format("pdwDataObject[");
        // For index 3 the format becomes "pdwDataObject[3]: %09ld" and a line break, which leaves
        // a single conversion for the value passed to PrintDword.
        format.append(std::to_string(i)).append("]: %09ld<br>\n");
        PrintDword(format.c_str(), entry.pdwDataObject[i]);
    }
    // tChild is a list held inside the entry, so there is no pointer to test; either count being
    // nonzero is what marks it as worth printing.
    if (entry.tChild.dwMatches != 0 || entry.tChild.dwExactMatches != 0)
        UFDumpList("PTMATCH -> TCHILD PICKLIST", &entry.tChild);
    if (entry.ptData != nullptr) {
        // The address data goes into the same page through its handle. The print file is then set
        // to that handle again, so that the next entries continue in the page whatever DumpLLData
        // left selected.
        DumpLLData(level, 0, entry.ptData, handle, label, 0);
        SetPrintFile(handle);
    }
}

}  // namespace

void UFDumpInitialPicklists(const UFInstance *session) {
    Print("(Initial picklists populated only when UF not handling and search string is not null)<br>\n");
    for (int32_t i = 0; i < 2; ++i) UFDumpInitial(session->atInitialPicklist[i], i);
}

void UFDumpPicklists(const UFInstance *session) {
    const Picklist *current = session->ptCurrent;
    if (current == nullptr) return;
    UFDumpList("CURRENT PICKLIST", current);
    UFDumpChain("PARENT", current, [](const Picklist *list) { return list->ptParent; });
    UFDumpChain("CRUDE", current, [](const Picklist *list) { return list->ptCrude; });
}

void UFDumpEntries(const UFInstance *session, uint32_t level, int handle) {
    const Picklist *current = session->ptCurrent;
    if (current == nullptr) return;
    uint32_t n = 0;
    for (const PicklistItem *from = current->ptStepFrom; from != nullptr && n < kUFDumpChainLimit; ++n) {
        UFDumpEntry("STEP FROM", n, *from, level, handle);
        // One step upward goes from the entry to the list it heads up to and then to the entry
        // that list was stepped from. A null ptHead ends the walk, as does the chain limit.
        from = from->ptHead != nullptr ? from->ptHead->ptStepFrom : nullptr;
    }
    // The entries are counted by dwExactMatches, not by dwMatches, and a null ptItems prints none.
    // The chain limit does not apply to this loop.
    for (uint64_t i = 0; current->ptItems != nullptr && i < current->dwExactMatches; ++i)
        UFDumpEntry("CURRENT", i, current->ptItems[i], level, handle);
}

}  // namespace kt::capture
