// The auto step-in advice of Count: whether the caller may step into the
// first entry of the current list without asking the user.
#include "capture/client/uf_names.h"
#include "capture/format/ufdump.h"
#include "kt_capture.h"
#include "kt_status_capture.h"

namespace kt::capture {

namespace {

// Decides whether a caller may step into the first entry of the current list without asking,
// returning 0, 1 or 2. Early tests rule out unsuitable navigation, cut lists, unresolved ranges
// and entries that cannot be selected; a single entry is then judged by its score, a longer list
// by what its other entries are. Refusals after the navigation test clear the session's auto
// step-in flag, so later calls give no advice until it is set again.
constexpr uint32_t kAutoStepDumpLevel = 4;
constexpr uint32_t kAutoStepFullScore = 100;
constexpr uint32_t kAutoStepNone = 0;
constexpr uint32_t kAutoStepIn = 1;         // step into the first entry
constexpr uint32_t kAutoStepInBest = 2;     // the first entry alone scores full marks

uint32_t AutoStepCount(const LLD *lld, uint32_t objectCode) {
    uint32_t count = 0;
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o)
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == objectCode) ++count;
    return count;
}

// True when no street tag of the address has a text.
bool AutoStepStreetless(const LLD *lld) {
    // The caller must pass non-null data. An address with no objects, or with empty street tags
    // only, counts as streetless.
    for (uint32_t o = 0; lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_STREET || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const char *text = level->ptTag[t].sTagData;
                if (text != nullptr && text[0] != '\0') return false;
            }
        }
    }
    return true;
}

uint32_t AutoStepNothing(UFInstance *session) {
    session->bAutoStepIn = 0;
    return kAutoStepNone;
}

}  // namespace

uint32_t GetAutoStepInFlags(UFInstance *session, StatusCode warning) {
    DumpPicklist(kAutoStepDumpLevel, session, "GetAutoStepInFlags");
    const bool sieve = session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE;
    if (sieve && session->tStepLevelHead.swLevel == -1) session->bAutoStepIn = 1;
    // A search counts as a reason for advice only outside the Sieve engine; stepping in counts for
    // every engine.
    const bool advised = session->dwLastNavigation == KT_UF_FN_STEP_IN ||
                         (!sieve && session->dwLastNavigation == KT_UF_FN_SEARCH);
    if (!advised || session->bAutoStepIn == 0) return kAutoStepNone;

    const Picklist *list = session->ptCurrent;
    // A list cut short (too many matches, or the time limit) may lack the
    // entry that would make its first one the only choice.
    if (list == nullptr || list->dwMatches == 0 || list->dwExactMatches == 0 || list->ptItems == nullptr ||
        session->bTooManyMatches || session->bTimeLimit)
        return AutoStepNothing(session);
    const uint64_t n = list->dwExactMatches;
    const PicklistItem &first = list->ptItems[0];
    // Masking both flags and comparing with one finds ranges not yet resolved; an entry with both
    // flags set passes.
    if ((first.dwFlags & (KT_UF_ITEM_RANGE | KT_UF_ITEM_RESOLVED_RANGE)) == KT_UF_ITEM_RANGE ||
        (first.dwFlags & KT_UF_ITEM_CANT_SELECT) != 0)
        return AutoStepNothing(session);
    // A lone entry is entered at score 0 or from 100 up; a score of 85 refuses.
    if (n == 1) return first.wScore == 0 || first.wScore > 99 ? kAutoStepIn : AutoStepNothing(session);

    uint64_t fullScores = 0;
    uint64_t lowerScores = 0;
    if (!sieve) {
        for (uint64_t i = 0; i < n; ++i) {
            if (list->ptItems[i].wScore == kAutoStepFullScore) ++fullScores;
            if (list->ptItems[i].wScore < kAutoStepFullScore) ++lowerScores;
        }
    }
    const bool dummyPoBox = (first.dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0;
    const bool noStreet = (first.dwFlags & KT_UF_ITEM_NO_STREET) != 0;
    const bool matchedStreet = sieve && (first.dwFlags & KT_UF_ITEM_MATCHED_STREET) != 0;
    if (!dummyPoBox && !noStreet && !matchedStreet && first.wScore != kAutoStepFullScore)
        return AutoStepNothing(session);

    uint64_t bottomOrganisations = 0;
    uint64_t poBoxObjects = 0;
    uint64_t streetless = 0;
    for (uint64_t i = 1; i < n; ++i) {
        const PicklistItem &entry = list->ptItems[i];
        // An entry skipped here leaves bottomOrganisations below the number of others, which
        // defeats each rule that wants them all to be organisations.
        if (entry.ptData == nullptr || (entry.dwFlags & KT_UF_ITEM_BOTTOM) == 0) continue;
        const bool organisation = sieve ? (entry.dwFlags & KT_UF_ITEM_MATCHED_ORG) != 0
                                        : AutoStepCount(entry.ptData, KT_OBJ_ORGANISATION) > 0;
        if (!organisation) continue;
        ++bottomOrganisations;
        // A total over the entries: three others with one PO box object each give 3, as the dummy
        // PO box rule requires.
        poBoxObjects += AutoStepCount(entry.ptData, KT_OBJ_POBOX);
        if (AutoStepStreetless(entry.ptData)) ++streetless;
    }
    const uint64_t others = n - 1;
    const bool allBottomOrganisations = bottomOrganisations == others;
    if ((dummyPoBox && allBottomOrganisations && poBoxObjects == others) ||
        (n == 2 && (matchedStreet || noStreet) && warning == KT_ERR_UF_SOME_HELD_STAGE2) ||
        (matchedStreet && allBottomOrganisations && streetless == 0) ||
        (noStreet && allBottomOrganisations && streetless == others))
        return kAutoStepIn;
    // Scores 100, 80 and 60 give one full score and two lower ones against two others, hence 2;
    // scores 100, 100 and 60 fail here.
    if (!sieve && fullScores == 1 && lowerScores == others) return kAutoStepInBest;
    return AutoStepNothing(session);
}

}  // namespace kt::capture
