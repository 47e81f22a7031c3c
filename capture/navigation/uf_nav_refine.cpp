// Refine: the framework narrows the current pick list with more text. A
// text that a complete earlier list already answers goes back to that list;
// otherwise a refinement list is made under the list and filled at the
// client (the list holds all its data), by a forced entry, or by the
// framework's server.
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/client/uf_match.h"
#include "capture/format/uf_format.h"
#include "capture/format/ufdump.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "kt_capture_sort.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// The handler's threshold for '*' and show-all refines.
constexpr uint64_t kRefineShowAllThreshold = 2500;
constexpr uint32_t kRefinePOBoxObject = 5;
constexpr uint32_t kRefineTermKind = 1;
constexpr uint32_t kRefineDumpLevel = 3;
constexpr uint64_t kRefineStatusEntry = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE;

// True when prefix (a list's search text) begins text.
bool RefineBegins(const char *text, const char *prefix) {
    const size_t length = strnlen(prefix, KT_UF_TEXT_SIZE);
    return std::strncmp(text, prefix, length) == 0;
}

bool RefineHasLetterOrDigit(const char *text) {
    for (const char *c = text; *c != '\0'; ++c) {
        if ((gabyAsciiAttr[static_cast<unsigned char>(*c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) return true;
    }
    return false;
}

bool RefineLayoutAllowsPartial(const UFInstance *session) {
    return session->ptLayouts != nullptr && session->dwCurrentLayout < session->dwLayoutCount &&
           session->ptLayouts[session->dwCurrentLayout].bAllowPartialAddress != 0;
}

// From the current list back along the lists it refines, stopping at a
// faked step-in and at a complete list whose text begins the new text.
void RefineFindBase(UFInstance *session, const char *text) {
    Picklist *list = session->ptCurrent;
    while (list->ptCrude != nullptr && list->bFakedStepIn == 0 &&
           !(list->dwMatches == list->dwExactMatches && RefineBegins(text, list->sSearch))) {
        list = list->ptCrude;
    }
    session->ptCurrent = list;
}

// The current list's old refinement is freed and a new empty one made with
// the text.
StatusCode RefineMakeList(Picklist *list, const char *text, Picklist **made) {
    auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    if (refine == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Refining matches", 1);
    list->ptRefine = refine;
    refine->ptCrude = list;
    refine->ptParent = list->ptParent;
    refine->ptStepFrom = list->ptStepFrom;
    refine->dwStepFromOffset = list->dwStepFromOffset;
    KTStrCpyMax(refine->sSearch, text, sizeof refine->sSearch);
    *made = refine;
    return list->dwMatchedElem > 0 ? CopyMatchedElements(refine, list) : KT_OK;
}

void RefineDropOld(Picklist *list) {
    if (list->ptRefine == nullptr) return;
    ClearMatchHead(list->ptRefine);
    KTFreeFixed(list->ptRefine);
    list->ptRefine = nullptr;
}

// The step level's marks for the status and dummy PO box entries of the
// current list.
void RefineMarkLevel(UFInstance *session) {
    StepLevel *level = GetCurrentStepLevel(&session->tStepLevelHead);
    const Picklist *list = session->ptCurrent;
    if (level == nullptr || list->ptItems == nullptr) return;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        const uint64_t flags = list->ptItems[i].dwFlags;
        if ((flags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) level->dwInformationalsPresent |= KT_UF_LEVEL_HAS_DUMMY_PO_BOX;
        if ((flags & kRefineStatusEntry) != 0) level->dwInformationalsPresent |= KT_UF_LEVEL_HAS_STATUS;
    }
}

bool RefineFirstEntryHasReferences(const Picklist *list) {
    return list->ptItems != nullptr && list->dwExactMatches > 0 && list->ptItems[0].dwDataObjects > 0;
}

// The text the client matches against: a normalised copy (owned).
class RefineTermText {
public:
    explicit RefineTermText(const char *text) {
        const size_t size = std::strlen(text) + 1;
        text_ = static_cast<char *>(_AllocFixed(0, size));
        if (text_ == nullptr) return;
        std::memcpy(text_, text, size);
        KTLL2_PreprocessInputTerms(text_, kRefineTermKind);
    }
    ~RefineTermText() { KTFreeFixed(text_); }
    RefineTermText(const RefineTermText &) = delete;
    RefineTermText &operator=(const RefineTermText &) = delete;
    const char *get() const { return text_; }

private:
    char *text_ = nullptr;
};

class RefineMatchItems {
public:
    RefineMatchItems() = default;
    ~RefineMatchItems() { KTFreeFixed(items_); }
    RefineMatchItems(const RefineMatchItems &) = delete;
    RefineMatchItems &operator=(const RefineMatchItems &) = delete;
    MatchItem **items() { return &items_; }
    uint32_t *capacity() { return &capacity_; }

private:
    MatchItem *items_ = nullptr;
    uint32_t capacity_ = 0;
};

}  // namespace

StatusCode RefineAtClient(UFInstance *session) {
    Picklist *list = session->ptCurrent;
    Picklist *refine = list->ptRefine;
    int poBoxMatching = 0;
    for (uint32_t e = 0; list->ptMatchedElem != nullptr && e < list->dwMatchedElem; ++e) {
        if (list->ptMatchedElem[e].dwObjectCode == kRefinePOBoxObject) poBoxMatching = 1;
    }
    RefineTermText text(refine->sSearch);
    if (text.get() == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating search string", 1);

    RefineMatchItems items;
    StatusCode status = KT_OK;
    uint64_t levelBits = 0;
    uint32_t bestScore = 0;
    bool haveDummy = false;
    uint64_t dummyIndex = 0;
    // Only the entries the list holds are matched: a list may hold fewer
    // entries than the source has matches.
    for (uint64_t i = 0; list->ptItems != nullptr && i < list->dwExactMatches && status == KT_OK; ++i) {
        status = MatchingUFData(session, list, &list->ptItems[i], text.get(), items.items(), items.capacity(), refine,
                                poBoxMatching);
        if (refine->dwExactMatches == 0 || refine->ptItems == nullptr) continue;
        const uint64_t lastIndex = refine->dwExactMatches - 1;
        const PicklistItem &last = refine->ptItems[lastIndex];
        if ((last.dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) {
            haveDummy = true;
            dummyIndex = lastIndex;
            levelBits |= KT_UF_LEVEL_HAS_DUMMY_PO_BOX;
        } else if ((last.dwFlags & kRefineStatusEntry) != 0) {
            levelBits |= KT_UF_LEVEL_HAS_STATUS;
        }
        if (last.wScore > bestScore) bestScore = last.wScore;
    }
    if (status != KT_OK) return status;

    if (haveDummy && dummyIndex < refine->dwExactMatches) refine->ptItems[dummyIndex].wScore = bestScore;
    if (StepLevel *level = GetCurrentStepLevel(&session->tStepLevelHead); level != nullptr) {
        level->dwInformationalsPresent = levelBits;
    }
    session->ptCurrent = refine;
    refine->bDataAtClient = 1;
    if ((status = SortAddresses(session, refine, session->hLocale, 1, 1)) != KT_OK) return status;
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE || CrudestMatchHead(refine) != session->ptCrude) {
        ClearScores(refine);
    }
    refine->dwMatches = refine->dwExactMatches;
    return FormatPicklist(session, 0);
}

StatusCode UFRefine(UFInstance *session, UFRequest *request) {
    auto *refineRequest = reinterpret_cast<UFRefineRequest *>(request);
    const char *text = refineRequest->psText != nullptr ? refineRequest->psText : "";
    if (session->ptCurrent == nullptr) session->ptCurrent = &session->tBase;
    // Under an entry a house number found below its street, a cleared
    // refine text leaves that number: the street's premises are not shown
    // without it.
    NumberEntryStep street;
    if (!RefineHasLetterOrDigit(text) && session->ptCurrent->ptStepFrom != nullptr) {
        const PicklistItem *from = session->ptCurrent->ptStepFrom;
        const StatusCode found = NumberEntryStreet(session, from->ptHead, from->ptData, from->dwFlags, &street);
        if (found != KT_OK) return FinishRequest(request, found);
        if (street.number[0] != '\0') text = street.number;
    }
    StatusCode status = KT_OK;

    RefineFindBase(session, text);
    Picklist *base = session->ptCurrent;
    const bool showAll = session->dwThreshold == kRefineShowAllThreshold;
    const bool sameText = std::strcmp(text, base->sSearch) == 0 && !showAll && text[0] != '\0';

    bool marksDue = true;
    if (!sameText) {
        if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE &&
            ((base == session->ptCrude && !RefineBegins(text, base->sSearch)) || base->bMoreAtServer != 0)) {
            // The drill-down engine refines this itself. Every list below the
            // crudest goes with it, so the crudest becomes current.
            session->bHandling = 0;
            ClearMatchHead(session->ptCrude);
            session->ptCurrent = session->ptCrude;
            return FinishRequest(request, KT_ERR_UF_REFINE_TO_ENGINE);
        }

        RefineDropOld(base);
        StepLevel *level = GetCurrentStepLevel(&session->tStepLevelHead);
        if ((RefineHasLetterOrDigit(text) || showAll) && (level != nullptr || RefineFirstEntryHasReferences(base))) {
            marksDue = false;
            Picklist *refine = nullptr;
            status = RefineMakeList(base, text, &refine);
            if (status == KT_OK) {
                const char force = session->cForceAccept;
                if (force != '\0' && std::strchr(text, force) != nullptr && RefineLayoutAllowsPartial(session)) {
                    session->ptCurrent = refine;
                    if (text[0] != force) status = CreateForcedMatch(session, refine);
                } else if (base->bDataAtClient != 0 && base->bMoreAtServer == 0) {
                    status = RefineAtClient(session);
                } else {
                    if (level != nullptr) {
                        level->dwInformationalsPresent &= ~uint64_t{KT_UF_LEVEL_HAS_STATUS | KT_UF_LEVEL_HAS_DUMMY_PO_BOX};
                    }
                    session->ptCurrent = refine;
                    status = SendSearchToServer(session, refine->sSearch);
                }
            }
        }
    }
    if (marksDue) RefineMarkLevel(session);
    DumpPicklist(kRefineDumpLevel, session, "ufout_UFRefine");
    return FinishRequest(request, status);
}

}  // namespace kt::capture
