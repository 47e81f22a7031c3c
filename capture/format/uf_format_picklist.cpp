// FormatPicklist: the pick-list text of every entry of the current list
// that has none yet, through one or two pick-list layouts made for the
// list.
#include <cstring>
#include <string>

#include "capture/format/uf_format.h"
#include "capture/format/uf_format_parts.h"
#include "capture/picklist/uf_picklist.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_format.h"
#include "kt_general.h"

namespace kt::capture {

namespace {

// An entry with any of these flags has no say in the choice of layouts, though FormatPicklist
// still formats it if its text is empty.
constexpr uint64_t kPicklistSkipAnalysis = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE |
                                           KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_FORCED | KT_UF_ITEM_NO_STREET;
constexpr uint32_t kPicklistUnmatchedMark = 0xffff;

// What the list holds, for the choice of its layouts.
struct PicklistAnalysis {
    bool premiseLevel = false;    // some entry reaches the premise level
    bool streetMatched = false;   // some street tag matched a term
    bool placeUnmatched = false;  // some shown place text was not matched
    bool postcodeMatched = false;
    bool postcodeAlias = false;   // ... by an alias match
    // The findings only ever change from false to true, so once all are set the remaining entries
    // can't alter the result and the scan may stop.
    bool All() const { return premiseLevel && streetMatched && placeUnmatched && postcodeMatched && postcodeAlias; }
};

bool PicklistHasLowerObject(const LLD *lld) {
    int lower = 0;
    if (lld != nullptr) MatchLevel(lld, &lower, nullptr);
    return lower != 0;
}

// Owns one layout for the length of the loop.
struct PicklistSpec {
    // The destructor covers each early return of FormatPicklist. Pass this by reference: a copy
    // would delete the same layout twice.
    FormatSpec *spec = nullptr;
    ~PicklistSpec() { KTFormat_DeleteSpec(spec); }
};

// Needs a finished layout, since whether a place text counts as shown is asked of spec. It reads
// the whole list, not just the entries still without text, so the choice of layout reflects all
// that the caller sees.
PicklistAnalysis PicklistAnalyse(const Picklist *list, FormatSpec *spec) {
    PicklistAnalysis a;
    for (uint64_t i = 0; i < list->dwExactMatches && !a.All(); ++i) {
        const PicklistItem &entry = list->ptItems[i];
        if ((entry.dwFlags & kPicklistSkipAnalysis) != 0) continue;
        const LLD *lld = entry.ptData;
        // Tested before the null check on the data, because a dummy or bottom entry counts as
        // premise level even without address data.
        if ((entry.dwFlags & (KT_UF_ITEM_DUMMY | KT_UF_ITEM_BOTTOM)) != 0 || PicklistHasLowerObject(lld))
            a.premiseLevel = true;
        if (lld == nullptr) continue;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object == nullptr) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr) continue;
                for (uint32_t t = 0; t < level->wTagCount; ++t) {
                    const LLDTag &tag = level->ptTag[t];
                    if (object->wObjectCode == KT_OBJ_STREET && tag.wMatchNum != kPicklistUnmatchedMark)
                        a.streetMatched = true;
                    if (object->wObjectCode != KT_OBJ_PLACE || a.placeUnmatched) continue;
                    const char *text = tag.sTagData;
                    if (text == nullptr || text[0] == '\0' || text[0] == '\x05' || text[0] == '\x0b') continue;
                    uint32_t position = 0;
                    // Both must hold: the layout shows this item by default, and the item is not
                    // among the list's matched elements. A place item that the layout leaves out
                    // does not count.
                    if (KTFormat_IsInDefaultItemOrder(spec, KT_OBJ_PLACE, level->wLevelNum, tag.wTagNum, &position) &&
                        !AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, KT_OBJ_PLACE, level->wLevelNum,
                                        tag.wTagNum))
                        a.placeUnmatched = true;
                }
            }
        }
        if (MatchedObject(lld, KT_OBJ_POSTCODE)) {
            a.postcodeMatched = true;
            if ((entry.dwFlags & KT_UF_ITEM_ALIAS_MATCH) != 0) a.postcodeAlias = true;
        }
    }
    return a;
}

// Turns warnings into KT_OK, so that callers can treat every other status as a failure.
StatusCode PicklistMakeSpec(UFInstance *session, const Picklist *list, uint32_t mode, FormatSpec **spec) {
    const int postcodeLast = (session->dwSearchFlags & KT_UF_SEARCH_NO_TAB) == 0;
    // With no matched elements null is passed, as there need be no element 0 to take the address
    // of.
    const StatusCode status = KTFormat_CreatePicklistSpec(
        spec, session->hCDF, kFormatTextSize, 0, list->dwMatchedElem,
        list->dwMatchedElem != 0 ? &list->ptMatchedElem[0].dwObjectCode : nullptr, static_cast<int>(mode),
        postcodeLast);
    return status != KT_OK && KTErrLvl(status) == 0 ? status : KT_OK;
}

// Makes layout A (and B for a stage-2 list that needs it) at the first entry
// formatted.
StatusCode PicklistMakeSpecs(UFInstance *session, const Picklist *list, uint32_t mode, bool stage2,
                             PicklistSpec &a, PicklistSpec &b) {
    // Layout A has to exist before the analysis, which queries it; only then can the findings
    // change it.
    StatusCode status = PicklistMakeSpec(session, list, mode, &a.spec);
    if (status != KT_OK) return status;
    const PicklistAnalysis f = PicklistAnalyse(list, a.spec);
    if (stage2) {
        const bool sieve = session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE;
        // Example: a street was matched, some entry reaches a premise and no postcode was matched.
        // The third case applies: A loses the postcode and B is made. With neither premise nor
        // matched postcode the first case applies, and A alone is enough.
        const bool dropPostcode = (!f.premiseLevel && !f.postcodeMatched) ||
                                  (f.postcodeMatched && f.streetMatched && (sieve || f.postcodeAlias)) ||
                                  (!f.postcodeMatched && f.premiseLevel && f.streetMatched);
        if (dropPostcode) {
            KTFormat_RemoveObjTypeFromSpec(a.spec, KT_OBJ_POSTCODE);
            if (f.premiseLevel) {
                // B is built afresh with the same arguments as A, so it still has the postcode
                // that was just removed from A. It serves the entries that reach a premise.
                status = PicklistMakeSpec(session, list, mode, &b.spec);
                if (status != KT_OK) return status;
            }
        }
    }
    if (f.placeUnmatched) {
        KTFormat_AddObjTypeToSpec(a.spec, KT_OBJ_STREET);
        if (b.spec != nullptr) KTFormat_AddObjTypeToSpec(b.spec, KT_OBJ_STREET);
    }
    return KT_OK;
}

// A lower object is enough by itself; a street-level match counts only together with the bottom
// flag.
bool PicklistReachesPremise(const PicklistItem &entry) {
    if (PicklistHasLowerObject(entry.ptData)) return true;
    int street = 0;
    if (entry.ptData != nullptr) MatchLevel(entry.ptData, nullptr, &street);
    return street != 0 && (entry.dwFlags & KT_UF_ITEM_BOTTOM) != 0;
}

StatusCode PicklistFormatEntry(UFInstance *session, PicklistItem *entry, FormatSpec *spec) {
    const int tab = (session->dwSearchFlags & KT_UF_SEARCH_NO_TAB) == 0;
    char unmatched[kFormatTextSize] = "";
    // The old formatted address goes first, as creating the new one overwrites the pointer and
    // would lose it.
    entry->pvFormattedAddress = KTFAddr_Delete(entry->pvFormattedAddress);
    const StatusCode status =
        KTFAddr_CreateV2(spec, &entry->pvFormattedAddress, entry->ptData, entry->sExtraText, nullptr,
                         KT_FADDR_RANGE_MATCHED, unmatched, sizeof unmatched, tab);
    // Warnings pass, and the text is still built from what was formatted.
    if (status != KT_OK && KTErrLvl(status) == 0) return status;
    entry->sPicklist[0] = '\0';
    if (entry->pvFormattedAddress != nullptr)
        KTFAddr_GetPicklistLine(entry->pvFormattedAddress, entry->sPicklist, sizeof entry->sPicklist, tab);
    // The fallback text is final: it gets neither a range description nor the unmatched-text
    // format.
    if (entry->sPicklist[0] == '\0') {
        TextFromData(entry);
        return KT_OK;
    }
    AddRangeDescription(entry);
    // Comes after the range description, so that #PICKLIST# inserts the text as that step left it.
    // With the text "12 High Street", the unmatched text "Flat X" and the format "#PICKLIST#
    // (#UNMATCHED#)", the entry reads "12 High Street (Flat X)".
    const auto text = ApplyUnmatchedFormat(session->sUnmatchedTextFormat, entry->sPicklist, unmatched);
    FormatCopyCut(entry->sPicklist, sizeof entry->sPicklist, text.c_str());
    return KT_OK;
}

}  // namespace

StatusCode FormatPicklist(UFInstance *session, uint32_t mode) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr) return KT_OK;
    const bool stage2 = IsStage2Picklist(session) != 0;
    PicklistSpec a;
    PicklistSpec b;
    for (uint64_t i = 0; i < list->dwExactMatches && list->ptItems != nullptr; ++i) {
        PicklistItem *entry = &list->ptItems[i];
        // Makes repeated calls cheap: finished entries are kept, and one whose text came out empty
        // is tried again.
        if (entry->sPicklist[0] != '\0') continue;
        // With the no-premise search flag a dummy entry is not given the dummy text here but goes
        // through the layouts like any other.
        if ((entry->dwFlags & KT_UF_ITEM_DUMMY) != 0 && (session->dwSearchFlags & KT_UF_SEARCH_NO_PREMISE) == 0) {
            CreateDummyPicklistText(session, entry);
            continue;
        }
        // Without a data set there is no layout: the entry keeps its empty text.
        if (session->hCDF == nullptr) continue;
        // The layouts are made once, at the first entry that needs them, and shared by the rest; a
        // list whose texts are all present costs no layout.
        if (a.spec == nullptr) {
            const StatusCode status = PicklistMakeSpecs(session, list, mode, stage2, a, b);
            if (status != KT_OK) return status;
        }
        FormatSpec *spec = b.spec != nullptr && PicklistReachesPremise(*entry) ? b.spec : a.spec;
        const StatusCode status = PicklistFormatEntry(session, entry, spec);
        // Entries formatted before the failure keep their text, so a later call carries on with
        // those still empty.
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::capture
