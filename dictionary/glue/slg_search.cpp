// Message 2201 of the single-line search glue: reads the search's settings
// and terms, runs the dictionary search (whose match callback scores and
// delivers the results) and, in best-only mode, sends the best results
// from the cache at the end.
#include <algorithm>
#include <cctype>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dictionary/sl_messages.h"
#include "dictionary/glue/slg_messages_glue.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_mvs.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "kt_thread.h"

namespace kt::slg {
namespace {

constexpr uint64_t kSlgSearchMsPerPoll = 1000;

// Polls of a ms value: at least one when the value is not 0.
uint64_t SlgSearchPolls(uint32_t ms) {
    if (ms == 0) return 0;
    return std::max<uint64_t>(1, ms / kSlgSearchMsPerPoll);
}

// The result cache array keeps its capacity from search to search up to
// this many bytes; a search that cached more gives the array back.
constexpr size_t kSlgKeptCacheBytes = 256 * 1024;

// Frees what a search kept on the instance; the cache array's capacity
// stays unless it grew beyond kSlgKeptCacheBytes.
void SlgSearchEnd(MorvaneGlueInstance &instance) {
    if (instance.cache.capacity() * sizeof(SingleLineResult) > kSlgKeptCacheBytes) {
        kt::Vector<SingleLineResult>().swap(instance.cache);
    }
    instance.running = nullptr;
    instance.terms.clear();
    instance.termWords.clear();
    instance.termFilters.clear();
    instance.scanTerm = SlgScanTerm{};
    instance.scanned.clear();
}

// Sends the cached results as one 2251 with the rank key (best, best).
StatusCode SlgSearchSendCache(MorvaneGlueInstance &instance) {
    kt::Vector<const SingleLineResult *> results;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        results.reserve(instance.cache.size());
    }, "MVG: unable to create result buffer");
    if (allocated != KT_OK) return allocated;
    for (const SingleLineResult &result : instance.cache) results.push_back(&result);
    const StatusCode status = SendResults(instance, results.data(), static_cast<uint32_t>(results.size()),
                                          instance.bestCount, instance.bestCount);
    return status == KT_ERR_COMMS_TOO_LARGE ? KT_ERR_MVS_OVERFLOW : status;
}

// The fields that size the search's work, checked before it starts: a
// minimum edit distance above the maximum (every term would start with the
// larger allowance and every pass walk the trie with it), a maximum above
// kSlMaxEdits, more than kSlMaxTerms dictionary terms.
StatusCode SlgSearchCheckLimits(const kt::sl::SearchHeader &header, size_t dictionaryTerms) {
    const char *refused = nullptr;
    if (header.minEdits > header.maxEdits) {
        refused = "MVG: minimum edit distance above the maximum";
    } else if (header.maxEdits > kt::sl::kSlMaxEdits) {
        refused = "MVG: maximum edit distance above 8";
    } else if (dictionaryTerms > kt::sl::kSlMaxTerms) {
        refused = "MVG: more than 32 search terms";
    }
    return refused != nullptr ? _ErrorSignal(KT_ERR_COMMS_BAD_VALUE, refused, 1) : KT_OK;
}

StatusCode SlgSearchRun(MorvaneGlueInstance &instance, uint32_t version, std::span<const uint8_t> body) {
    kt::sl::SearchHeader header;
    kt::WireVector<kt::sl::SearchTerm> parsed;
    StatusCode status = kt::sl::DecodeSearch(body.data(), body.size(), version, &header, &parsed);
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "MVG: unable to allocate search data", 1);
    // Fewer terms than the count says: the count does not fit the body.
    if (status == KT_OK && parsed.size() < header.termCount) {
        status = kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "fewer terms than the header counts");
    }
    if (status != KT_OK) return _ErrorSignal(status, "MVG: malformed search data", 1);
    const uint8_t flags = version != 0 ? header.flags : 0;
    const bool hasScanTerm = (flags & KT_SL_HAS_SCAN_TERM) != 0;
    const size_t termCount = header.termCount;
    const size_t dictionaryTerms = hasScanTerm ? (termCount > 0 ? termCount - 1 : 0) : termCount;
    status = SlgSearchCheckLimits(header, dictionaryTerms);
    if (status != KT_OK) return status;

    if (version != 0) {
        instance.maxResults = header.maxResults;
        instance.progressInterval = SlgSearchPolls(header.progressMs);
        instance.progressCountdown = instance.progressInterval;
        instance.timeLimitCountdown = SlgSearchPolls(header.timeLimitMs);
        instance.maxDataBelow = header.maxDataBelow;
    } else {
        instance.maxResults = 0xffffffffu;
        instance.progressInterval = 1;
        instance.progressCountdown = 1;
        instance.timeLimitCountdown = 0;
        instance.maxDataBelow = header.maxDataBelow;
    }
    instance.bestOnly = (flags & KT_SL_SEND_BEST_ONLY) != 0 ? 1 : 0;
    instance.expandMatches = (flags & KT_SL_EXPAND_MATCHES) != 0 ? 1 : 0;
    instance.expandRanges = (flags & KT_SL_EXPAND_RANGES) != 0 ? 1 : 0;
    if (dictionaryTerms == 0) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate search terms", 1);

    const StatusCode allocated = kt::NoMemoryStatus([&] {
        instance.termWords.reserve(dictionaryTerms);
        instance.termFilters.reserve(dictionaryTerms);
        instance.terms.resize(dictionaryTerms);
        for (size_t i = 0; i < dictionaryTerms; ++i) {
            instance.termWords.emplace_back(parsed[i].word);
            instance.termFilters.emplace_back(parsed[i].filter.begin(), parsed[i].filter.end());
        }
        if (hasScanTerm) {
            instance.scanTerm.present = true;
            instance.scanTerm.word = std::string_view(parsed[dictionaryTerms].word);
            const kt::WireVector<uint8_t> &filter = parsed[dictionaryTerms].filter;
            instance.scanTerm.filter.assign(filter.begin(), filter.end());
        }
    }, "MVG: unable to allocate search terms");
    if (allocated != KT_OK) return allocated;
    // The words and filters are in place: the terms may point at them.
    for (size_t i = 0; i < dictionaryTerms; ++i) {
        MVSTerm &term = instance.terms[i];
        term = MVSTerm{};
        term.pszText = instance.termWords[i].c_str();
        term.pbyFilter = instance.termFilters[i].empty() ? nullptr : instance.termFilters[i].data();
        term.dwEditDistance = header.minEdits;
        term.dwMaxEditDistance = TermMaxEdits(header.maxEdits, instance.termWords[i]);
    }

    const auto c = static_cast<uint32_t>(dictionaryTerms);

    MVSSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_SEARCH;
    request.ptInstance = instance.indexSet;
    request.dwTermCount = c;
    request.ptTerms = instance.terms.data();
    request.dwAllowedMisses = AllowedMisses(c);
    request.pqwDeadline = &instance.nextPoll;
    request.ppszTemplates = instance.templatePointers.empty() ? nullptr : instance.templatePointers.data();
    request.dwTemplateCount = static_cast<uint32_t>(instance.templatePointers.size());
    instance.running = &request;
    instance.overflow = 0;
    instance.expandedResults = 0;
    instance.nextPoll = KTTickCount() + g_slgPollIntervalMs;
    status = KTMVSAccess(&request);

    if (instance.bestOnly != 0) {
        if (status == KT_OK && instance.overflow != 0) {
            status = KT_ERR_MVS_OVERFLOW;
        } else if (status == KT_OK && !instance.cache.empty()) {
            status = SlgSearchSendCache(instance);
        } else if (status == KT_ERR_MVS_TIME_LIMIT && instance.overflow == 0 && !instance.cache.empty()) {
            // What ranked best before the time limit goes out as what was
            // found so far; the limit stays the search's answer, also when
            // those results are more than one reply carries (none go then).
            const StatusCode sent = SlgSearchSendCache(instance);
            if (sent != KT_OK && sent != KT_ERR_MVS_OVERFLOW) status = sent;
        }
    }
    return status;
}

}  // namespace

uint64_t g_slgPollIntervalMs = kSlgSearchMsPerPoll;

uint32_t AllowedMisses(uint32_t dictionaryTerms) {
    const uint32_t c = dictionaryTerms;
    return c < 3 ? 0 : (c + (c & 1u) - 2) / 2;
}

uint32_t TermMaxEdits(uint32_t maxEdits, std::string_view word) {
    uint32_t nonBlank = 0;
    for (unsigned char c : word) nonBlank += std::isspace(c) == 0 ? 1u : 0u;
    return std::min(maxEdits, nonBlank / 2);
}

StatusCode SearchMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body) {
    MorvaneGlueInstance *instance = FindInstance(connection);
    // An instance whose 2200 did not open the indexes has nothing to search.
    if (instance == nullptr || instance->indexSet == nullptr) return KT_ERR_SL_NOT_INITIALISED;
    const StatusCode status = SlgSearchRun(*instance, version, body);
    CacheReset(*instance, 0, 0);
    SlgSearchEnd(*instance);
    return status;
}

}  // namespace kt::slg
