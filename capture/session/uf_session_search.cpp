// The session's search handlers: Search ends the session's side of any
// search before it and starts a new one at the engine (or rebuilds the
// address of a moniker), EndSearch ends it and resets the session's
// navigation, Refine narrows the current results with a text made free of
// diacritics.
#include <cstring>
#include <string_view>

#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_session.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_moniker.h"
#include "kt_single_line.h"
#include "kt_status_kernel.h"
#include "kt_status_sieve.h"
#include "kt_status_verify.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// The threshold a show-all refine runs with; the old one is set again after.
constexpr uint64_t kSearchShowAllThreshold = 2500;
// Diacritics removal of the refine text: the mode the framework compares in.
constexpr uint32_t kSearchDiacriticsMode = 16;

// Copies text into a fixed buffer of the session, cut to its size.
template <size_t N>
void SearchCopyText(char (&target)[N], std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

uint64_t SearchCountTerms(std::string_view text) {
    if (text.empty()) return 0;
    uint64_t terms = 1;
    for (char c : text) terms += c == ',' ? 1 : 0;
    return terms;
}

// Engine threshold requests of a show-all refine. Get answers the engine's
// threshold, or the session's when the engine cannot tell.
uint64_t SearchEngineThreshold(UFInstance *session) {
    UFEngineThresholdRequest ask{};
    InitEngineRequest(&ask.tHeader, KT_UFE_THRESHOLD_SIZE, KT_UFE_GET_THRESHOLD);
    return SendEngineRequest(session, &ask.tHeader) == KT_OK ? ask.qwThreshold : session->dwThreshold;
}

void SearchSetEngineThreshold(UFInstance *session, uint64_t threshold) {
    UFEngineThresholdRequest set{};
    InitEngineRequest(&set.tHeader, KT_UFE_THRESHOLD_SIZE, KT_UFE_SET_THRESHOLD);
    set.qwThreshold = threshold;
    SendEngineRequest(session, &set.tHeader);
    session->dwThreshold = threshold;
}

// The refine's working copy: twice the text's length plus one, as removing
// diacritics may turn one character into two.
class SearchRefineCopy {
public:
    explicit SearchRefineCopy(size_t length) : size_(2 * length + 1) {
        text_ = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, size_));
    }
    ~SearchRefineCopy() { KTFreeFixed(text_); }
    SearchRefineCopy(const SearchRefineCopy &) = delete;
    SearchRefineCopy &operator=(const SearchRefineCopy &) = delete;
    char *get() const { return text_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    char *text_;
};

// Hands the refine to whoever holds the results: the engine unless the
// framework does; the framework when it does or the engine leaves it; the
// engine after all when the framework hands it back.
StatusCode SearchRunRefine(UFInstance *session, UFRefineRequest *request) {
    UFRequest *header = &request->tHeader;
    header->pvInstance = session;
    if (!ForwardToEngine(header, false)) {
        UFRefine(session, header);
        if (header->iStatus == KT_ERR_UF_REFINE_TO_ENGINE) ForwardToEngine(header, true);
    }
    return static_cast<StatusCode>(header->iStatus);
}

}  // namespace

// Forgets the session's side of the search: the pick lists with their
// entries (which point into the engine's results), the step levels and the
// search state. The engine is asked for nothing but the lines of the
// record Address handed out, when it formats that record itself.
void SearchResetSession(UFInstance *session) {
    // The record Address handed out keeps its own data; the lines an engine
    // formats for it are copied while the engine still holds them.
    KeepEngineLines(session);
    ResetStepLevels(&session->tStepLevelHead);
    // The entry arrays stay with the session for the next search.
    SpareKeepItems(session, &session->tBase);
    ClearMatchHead(&session->tBase);
    session->bHandling = 0;
    session->bCancelled = 0;
    session->bTooManyMatches = 0;
    session->bTimeLimit = 0;
    session->bShowAll = 0;
    session->sTopStepText[0] = '\0';
    session->ptCurrent = &session->tBase;
    session->ptCrude = &session->tBase;
    session->bAutoStepIn = 1;
    SetInitialPicklistSize(session, 0, 0);
    SetInitialPicklistSize(session, 1, 0);
}

StatusCode UFSearch(UFInstance *session, UFSearchRequest *request) {
    const char *text = request->psText != nullptr ? request->psText : "";
    // A search not ended by EndSearch is replaced: its pick lists hold the
    // engine's lists, which the engine frees when the new search starts.
    // Each engine ends its own previous search on Search.
    SearchResetSession(session);
    session->dwLastNavigation = KT_UF_FN_SEARCH;
    StoreInitialSearchString(session, text);
    session->dwSearchFlags = request->qwFlags;
    session->dwNumSearchTerms = 0;
    session->bInfoInPicklists = (request->qwFlags & KT_UF_SEARCH_INFORMATION) != 0 ? 1u : 0u;
    request->ptLayout = CurrentLayoutSpec(session);

    if ((request->qwFlags & KT_UF_SEARCH_MONIKER) != 0) {
        session->bHandling = 1;
        return FinishRequest(&request->tHeader, MonikerToAddress(session, &request->tHeader));
    }

    session->dwNumSearchTerms = SearchCountTerms(text);
    SearchCopyText(session->sSearch, text);
    request->tHeader.pvInstance = session;
    ForwardToEngine(&request->tHeader, true);
    const auto status = static_cast<StatusCode>(request->tHeader.iStatus);
    if (status == KT_ERR_MVC_STOPPED) session->bCancelled = 1;
    if (status == KT_ERR_MVC_TOO_MANY) session->bTooManyMatches = 1;
    // A search its time limit stopped: Count warns of that (the list holds
    // what the engine kept of it, if anything) rather than of no match.
    if (status == KT_ERR_MVC_TIME_LIMIT || status == KT_ERR_VRC_TIME_LIMIT) session->bTimeLimit = 1;
    return status;
}

StatusCode UFEndSearch(UFInstance *session, UFRequest *request) {
    // The engine ends its search whatever it answers; the session's own
    // state is reset all the same.
    KeepEngineLines(session);
    request->pvInstance = session;
    ForwardToEngine(request, true);
    SearchResetSession(session);
    return FinishRequest(request, KT_OK);
}

StatusCode UFRefineSearch(UFInstance *session, UFRefineRequest *request) {
    const char *const callerText = request->psText;
    // No text is not the empty text (which goes back to the crudest list):
    // it is refused before anything of the session changes.
    if (callerText == nullptr) {
        return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_UF_NO_TEXT, "Refine: no text", 1));
    }
    // Results that the engine hands over at a Count are brought over first,
    // before anything of the refine changes the session, as StepIn and
    // Address bring them: a Refine needs no Count before it. The framework
    // then refines the list the user sees (the entries of a drill-down key
    // stepped into, which the engine's own refine would search by the key's
    // second-stage names only), as it refines the lists of an engine that
    // does not refine.
    BringToUFIfEngineHolds(session);
    const char *text = callerText;
    session->dwLastNavigation = KT_UF_FN_REFINE;
    StoreInitialSearchString(session, text);
    const std::string_view whole(text);
    SearchCopyText(session->sSearch, whole.substr(0, whole.find('*')));

    SearchRefineCopy copy(whole.size());
    if (copy.get() == nullptr) {
        return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_NO_MEMORY, "", 1));
    }
    const int language =
        session->hCDF != nullptr ? static_cast<int>(KTCDF_DataInfo(session->hCDF, nullptr, nullptr)) : 0;
    KTRemoveDiacriticsEx(kSearchDiacriticsMode, language, copy.get(), copy.size(), text, KT_STR_WHOLE);
    if (StepLevel *level = GetCurrentStepLevel(&session->tStepLevelHead); level != nullptr) {
        SearchCopyText(level->sRefineText, copy.get());
    }

    char *star = std::strchr(copy.get(), '*');
    const bool showAll = star != nullptr || session->bShowAll != 0;
    uint64_t oldThreshold = session->dwThreshold;
    if (showAll) {
        if (star != nullptr) *star = ' ';
        oldThreshold = SearchEngineThreshold(session);
        SearchSetEngineThreshold(session, kSearchShowAllThreshold);
    }

    request->psText = copy.get();
    StatusCode status = SearchRunRefine(session, request);
    if (status == KT_ERR_SIEVE_STOPPED) session->bCancelled = 1;

    if (!showAll) {
        if (session->bHandling != 0 && session->ptCurrent != nullptr) session->ptCurrent->bShowAll = 0;
    } else {
        SearchSetEngineThreshold(session, oldThreshold);
        if (session->bHandling != 0 && session->ptCurrent != nullptr) session->ptCurrent->bShowAll = 1;
        session->bShowAll = 1;
    }
    request->psText = callerText;
    return FinishRequest(&request->tHeader, status);
}

}  // namespace kt::capture
