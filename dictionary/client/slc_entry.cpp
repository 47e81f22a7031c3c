// KTUFMorvaneAPI: the single-line search engine plugin's dispatcher over
// the engine protocol's function codes, and the operations that need no
// more than the instance (prompt, options, settings, engine information,
// result count, results, end of search, close).
#include <algorithm>
#include <cstring>
#include <new>

#include "dictionary/client/slc_client.h"
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::slc {
namespace {

// Answers the engine protocol's requests for one search client. KTUFMorvaneAPI checks that the
// kernel has started and stores the outcome in the request; SlcDispatch serves the codes that need
// no instance and passes the others on to SlcRunWithInstance with the instance found in the
// request. The handlers share that instance: options and settings both write its two edit limits,
// while result count and get result read the pool. Pointers handed out lead into the instance or
// its pool, so they last only until the pool is freed or the engine closed.
constexpr char kSlcEngineName[] = "Single line";

StatusCode SlcGetPrompt(MorvaneClientInstance &instance, UFEnginePromptRequest *request) {
    if (instance.promptLine == nullptr) {
        request->qwLineCount = 0;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVC: unable to allocate prompts", 1);
    }
    request->qwLineCount = 1;
    // The caller receives the address of the instance's own pointer and size, not a copy, so both
    // must stay in place until close.
    request->ppsLines = &instance.promptLine;
    request->pqwLineSizes = &instance.promptSize;
    return KT_OK;
}

StatusCode SlcGetOptions(MorvaneClientInstance &instance, UFEngineOptionsRequest *request) {
    request->qwOptionCount = 2;
    request->ptOptions = instance.options->records;
    return KT_OK;
}

// The value is an index from 0 to 3 into the instance's distances, not a number of edits: with 0,
// 1, 3, 4 a value of 2 allows 3 edits.
StatusCode SlcSetOption(MorvaneClientInstance &instance, UFEngineSetOptionRequest *request) {
    if (request->qwOptionIndex > KT_SL_OPTION_MAX_DISTANCE)
        return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "MVC: unknown option", 1);
    if (request->qwValue > 3) return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "MVC: bad value", 1);
    UFEngineOption *records = instance.options->records;
    const uint64_t value = request->qwValue;
    if (request->qwOptionIndex == KT_SL_OPTION_MIN_DISTANCE) {
        // Indexes are compared, and equal ones pass. From the opening values 0 and 2, a minimum of
        // 3 is refused until the maximum has been raised to 3, so a caller moving both up must set
        // the maximum first.
        if (value > records[KT_SL_OPTION_MAX_DISTANCE].dwValue)
            return _ErrorSignal(KT_ERR_MVC_BAD_FUZZINESS, "", 1);
        instance.minEdits = instance.distances[value];
    } else {
        if (value < records[KT_SL_OPTION_MIN_DISTANCE].dwValue)
            return _ErrorSignal(KT_ERR_MVC_BAD_FUZZINESS, "", 1);
        instance.maxEdits = instance.distances[value];
    }
    // Reached only after the checks, so a refused value leaves both the record and the edit limit
    // as they were.
    records[request->qwOptionIndex].dwValue = value;
    return KT_OK;
}

// The search intensity travels in the settings record's fuzziness field.
StatusCode SlcGetSettings(MorvaneClientInstance &instance, UFEngineSettingsRequest *request) {
    if (request->ptSettings == nullptr) return KT_OK;
    // The intensity is not stored but worked out from the edit limits. With the default distances,
    // intensity 2 sets limits 1 and 4 and reads back as 2, intensity 1 sets 0 and 3 and reads back
    // as 1, and two zeros give 0.
    uint64_t intensity = 2;
    if (instance.maxEdits == 0) intensity = 0;
    else if (instance.minEdits == 0) intensity = 1;
    request->ptSettings->qwFuzziness = intensity;
    return KT_OK;
}

StatusCode SlcSetSettings(MorvaneClientInstance &instance, UFEngineSettingsRequest *request) {
    // A request without a settings record counts as intensity 1.
    const uint64_t intensity = request->ptSettings != nullptr ? request->ptSettings->qwFuzziness : 1;
    switch (intensity) {
    case 0:
        instance.minEdits = instance.maxEdits = instance.distances[0];
        return KT_OK;
    case 2:
        instance.minEdits = instance.distances[1];
        instance.maxEdits = instance.distances[3];
        return KT_OK;
    // An unknown intensity applies the limits of intensity 1 before it reports the error, so a
    // failed call still changes the instance.
    default:
        instance.minEdits = instance.distances[0];
        instance.maxEdits = instance.distances[2];
        if (intensity == 1) return KT_OK;
        return _ErrorSignal(KT_ERR_MVC_BAD_FUZZINESS, "Bad fuzzyness setting", 1);
    }
}

StatusCode SlcEngineInfo(UFEngineInfoRequest *request) {
    request->dwAvailable = 1;
    request->qwExtra = 0;
    request->dwProperty = KT_UF_PROPERTY_FUZZY;
    if (request->psNameBuffer != nullptr && request->dwNameSize != 0) {
        // The name is cut to fit with its terminator: a buffer of 8 gets the first 7 characters
        // and a NUL. Size 0 is kept out above because the subtraction would wrap to a huge length.
        const size_t n = std::min<size_t>(sizeof kSlcEngineName - 1, request->dwNameSize - 1);
        std::memcpy(request->psNameBuffer, kSlcEngineName, n);
        request->psNameBuffer[n] = '\0';
    }
    return KT_OK;
}

StatusCode SlcResultCount(MorvaneClientInstance &instance, UFEngineCountReply *reply) {
    // During a search the pool's size is withheld: count and total are 0 and only the busy mark is
    // set.
    const bool busy = instance.searching != 0;
    reply->qwCount = busy ? 0 : instance.pool.size();
    reply->qwTotal = reply->qwCount;
    reply->dwBusy = busy ? 1 : 0;
    reply->dwTakeOver = busy ? 0 : 1;
    reply->ptMatchedElements = nullptr;
    reply->dwMatchedElementCount = 0;
    reply->iWarningStatus = KT_OK;
    return KT_OK;
}

// Translates the pool's result bits into the picklist's item bits one by one; a bit not listed
// here is dropped.
uint64_t SlcPicklistFlags(uint32_t resultFlags) {
    uint64_t flags = 0;
    if ((resultFlags & KT_SL_RESULT_BOTTOM) != 0) flags |= KT_UF_ITEM_BOTTOM;
    if ((resultFlags & KT_SL_RESULT_ALIAS) != 0) flags |= KT_UF_ITEM_ALIAS_MATCH;
    if ((resultFlags & KT_SL_RESULT_LEAF) != 0) flags |= KT_UF_ITEM_ADDRESS_LEAF;
    if ((resultFlags & KT_SL_RESULT_MORE_BELOW) != 0) flags |= KT_UF_ITEM_FUZZY_MORE_BELOW;
    return flags;
}

StatusCode SlcGetResult(MorvaneClientInstance &instance, UFEngineResultReply *reply) {
    // Cleared first because an index past the pool still returns KT_OK; the caller recognises it
    // by the null LLD, not by the status.
    reply->ptLLD = nullptr;
    reply->dwScore = 0;
    reply->qwItemFlags = 0;
    reply->dwUnmatchedCount = 0;
    reply->pvUnmatched = nullptr;
    if (reply->qwIndex >= instance.pool.size()) return KT_OK;
    const SingleLineMatch &match = instance.pool[reply->qwIndex];
    // The pool keeps ownership of the LLD; the caller only borrows it.
    reply->ptLLD = match.lld;
    reply->dwScore = match.score;
    reply->qwItemFlags = SlcPicklistFlags(match.flags);
    reply->dwUnmatchedCount = static_cast<uint32_t>(match.unmatched.size());
    reply->pvUnmatched = match.unmatched.empty() ? nullptr : match.unmatched.data();
    return KT_OK;
}

// The function code alone decides which request layout the pointer is cast to, so each code must
// stay paired with its own struct.
StatusCode SlcRunWithInstance(UFEngineRequest *request, MorvaneClientInstance &instance) {
    switch (request->dwFunction) {
    case KT_UFE_CLOSE_ENGINE:
        // The destructor frees the pool. Clearing the pointer afterwards makes a second close with
        // the same request find no instance and return KT_OK.
        delete &instance;
        request->pvInstance = nullptr;
        return KT_OK;
    case KT_UFE_GET_PROMPT: return SlcGetPrompt(instance, reinterpret_cast<UFEnginePromptRequest *>(request));
    case KT_UFE_GET_OPTIONS: return SlcGetOptions(instance, reinterpret_cast<UFEngineOptionsRequest *>(request));
    case KT_UFE_SEARCH: return Search(instance, reinterpret_cast<UFEngineSearchRequest *>(request));
    case KT_UFE_END_SEARCH: FreePool(instance); return KT_OK;
    case KT_UFE_RESULT_COUNT: return SlcResultCount(instance, reinterpret_cast<UFEngineCountReply *>(request));
    case KT_UFE_GET_RESULT: return SlcGetResult(instance, reinterpret_cast<UFEngineResultReply *>(request));
    case KT_UFE_SET_OPTION: return SlcSetOption(instance, reinterpret_cast<UFEngineSetOptionRequest *>(request));
    case KT_UFE_GET_SETTINGS: return SlcGetSettings(instance, reinterpret_cast<UFEngineSettingsRequest *>(request));
    case KT_UFE_SET_SETTINGS: return SlcSetSettings(instance, reinterpret_cast<UFEngineSettingsRequest *>(request));
    default: return _ErrorSignal(KT_ERR_UF_UNKNOWN_FUNCTION, "MVC: fn unknown", 1);
    }
}

StatusCode SlcDispatch(UFEngineRequest *request) {
    switch (request->dwFunction) {
    case KT_UFE_OPEN_ENGINE: return OpenEngine(reinterpret_cast<UFEngineOpenRequest *>(request));
    case KT_UFE_ENGINE_INFO: return SlcEngineInfo(reinterpret_cast<UFEngineInfoRequest *>(request));
    // Refused with the plain status, without the _ErrorSignal call that unknown codes get.
    case KT_UFE_GET_THRESHOLD: return KT_ERR_UF_UNKNOWN_FUNCTION;
    // This list must match the cases of SlcRunWithInstance: a code added only there would end in
    // the default below.
    case KT_UFE_CLOSE_ENGINE:
    case KT_UFE_GET_PROMPT:
    case KT_UFE_GET_OPTIONS:
    case KT_UFE_SEARCH:
    case KT_UFE_END_SEARCH:
    case KT_UFE_RESULT_COUNT:
    case KT_UFE_GET_RESULT:
    case KT_UFE_SET_OPTION:
    case KT_UFE_GET_SETTINGS:
    case KT_UFE_SET_SETTINGS: {
        auto *instance = static_cast<MorvaneClientInstance *>(request->pvInstance);
        // Closing nothing frees nothing; the other codes need an engine.
        if (instance == nullptr)
            return request->dwFunction == KT_UFE_CLOSE_ENGINE ? KT_OK : KT_ERR_UF_NO_ENGINE;
        return SlcRunWithInstance(request, *instance);
    }
    default: return _ErrorSignal(KT_ERR_UF_UNKNOWN_FUNCTION, "MVC: fn unknown", 1);
    }
}

}  // namespace

// The entries hold their LLDs as raw pointers, so these must be destroyed before the entries are
// cleared. A repeated call finds an empty pool, which lets the destructor run it after an end of
// search.
void FreePool(MorvaneClientInstance &instance) {
    for (SingleLineMatch &match : instance.pool) KTLL2_DestroyData(&match.lld);
    instance.pool.clear();
    instance.pool.shrink_to_fit();
}

// Only the LLDs need explicit freeing; the connection, the country data and the sub-premise list
// are left alone.
MorvaneClientInstance::~MorvaneClientInstance() { FreePool(*this); }

}  // namespace kt::slc

extern "C" KT_API StatusCode KTUFMorvaneAPI(UFEngineRequest *ptRequest) {
    // Without a request there is nowhere to store a status, so it is only returned.
    if (ptRequest == nullptr) return KT_ERR_UF_UNKNOWN_FUNCTION;
    StatusCode status;
    if (!kt::LibraryStarted()) {
        status = _ErrorSignal(KT_ERR_MVC_NOT_STARTED, "MVC: Kernel not initialised", 1);
    } else {
        // The handlers allocate and may throw, and callers of a C function cannot be expected to
        // handle a C++ exception, so the dispatch runs inside this wrapper.
        status = kt::NoExceptionStatus([ptRequest] { return kt::slc::SlcDispatch(ptRequest); },
                                       "MVC: unable to allocate");
    }
    ptRequest->iStatus = status;
    return status;
}
