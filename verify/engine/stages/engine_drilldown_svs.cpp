// The "SVS" stage: one scripted key search with a single token. For a USA
// ZIP+4 token the ZIP is searched and the plus-four scanned for below the
// results; in search mode 5 the ZIP's results, the plus-four's positions
// and the street they lie in are cached across searches.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

// Tested with & against a token's objectBits, so a token that carries further bits still counts as
// a ZIP+4 token.
constexpr uint64_t kSvsPostcodeBit = 0x10;
// Compared with == against userBits, so a token marked with any additional bit is not picked as
// the street.
constexpr uint64_t kSvsStreetBit = 0x8;
// One more than kDrillZip4Positions (255): a scan that fills the whole buffer can be scored but
// never cached.
constexpr uint32_t kSvsScanCapacity = 256;
constexpr int32_t kSvsAnyObject = 0xffff;
constexpr uint64_t kSvsAllObjects = ~uint64_t{0};
// Five ZIP digits, one separator and four plus-four digits, as in 12345-6789.
constexpr size_t kSvsZip4Length = 10;


// Null comes back both for a null text and for a failed allocation, so a caller that must tell
// them apart tests the source first, as SvsCacheResults does. The copy belongs to the caller.
char *SvsCopyText(const char *text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(_AllocFixed(0, n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Copies the key search's results with their references and texts into
// the cache (links are not kept: a cached result is never stepped into).
StatusCode SvsCacheResults(const DrillSearchState &from, DrillSearchState *to) {
    // The old copy goes first, so every failure below leaves an empty cache and not a mix of two
    // ZIPs.
    DestroyTypeSearch(to);
    // An empty search is a success with an empty cache; the caller then still stores the ZIP, so a
    // repeated search for a ZIP without results is also answered from the cache.
    if (from.count == 0 || from.results == nullptr) return KT_OK;
    auto *results = static_cast<SieveResult *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SieveResult) * from.count));
    if (results == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate sieve index cache", 1);
    // Handed to the cache before it is filled, so that DestroyTypeSearch can release a half-built
    // copy when a later allocation fails.
    to->results = results;
    to->owned = 1;
    to->total = from.total;
    for (uint64_t r = 0; r < from.count; ++r) {
        const SieveResult &source = from.results[r];
        SieveResult &copy = results[r];
        std::memcpy(copy.szKey, source.szKey, sizeof copy.szKey);
        copy.szKey[sizeof copy.szKey - 1] = '\0';
        copy.qwFlags = source.qwFlags;
        copy.dwExact = source.dwExact;
        copy.qwDataPosition = source.qwDataPosition;
        // Raised before the row's references are allocated, so the row being filled is already
        // covered by the cleanup.
        to->count = r + 1;
        if (source.dwRefCount == 0 || source.ptRefs == nullptr) continue;
        // Zeroed memory matters here: if a text copy fails halfway, the references not yet reached
        // hold null texts.
        copy.ptRefs = static_cast<SieveObjectRef *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SieveObjectRef) * source.dwRefCount));
        if (copy.ptRefs == nullptr) {
            DestroyTypeSearch(to);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate sieve index cache", 1);
        }
        copy.dwRefCount = source.dwRefCount;
        for (uint32_t i = 0; i < source.dwRefCount; ++i) {
            copy.ptRefs[i] = source.ptRefs[i];
            // The struct assignment also copied the source's text pointer. It is cleared at once,
            // so a failed copy cannot make the cleanup free a text that the reader owns.
            copy.ptRefs[i].pszText = nullptr;
            if (source.ptRefs[i].pszText == nullptr) continue;
            copy.ptRefs[i].pszText = SvsCopyText(source.ptRefs[i].pszText);
            if (copy.ptRefs[i].pszText == nullptr) {
                DestroyTypeSearch(to);
                return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate sieve index cache", 1);
            }
        }
    }
    return KT_OK;
}

// The data position of the street object of the data at position (0 none).
StatusCode SvsStreetOf(EngineInstance *instance, uint64_t position, uint64_t *street) {
    *street = 0;
    // The store is positioned first and then read, because the read takes whatever the store
    // currently points at.
    uint32_t code = 0;
    StatusCode status = PositionLLData(instance->sources.store, &code, position);
    if (status != KT_OK) return status;
    LLD *lld = nullptr;
    status = GlueReadLLData(instance->sources.store, &lld, 0);
    // Missing data is not an error: the status may be KT_OK while *street stays 0, which callers
    // treat as no street known.
    if (status != KT_OK || lld == nullptr || lld->pptObj == nullptr) return status;
    // The first object with code 3 that has a first level wins; later ones are not looked at.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != 3 || object->wLevelCount == 0 || object->pptLevel == nullptr ||
            object->pptLevel[0] == nullptr) {
            continue;
        }
        *street = object->pptLevel[0]->dwPos;
        break;
    }
    return KT_OK;
}

// State of one stage call. The flag caching can turn false midway, while found keeps collecting,
// so giving up the cache never loses a position to score.
struct SvsRun {
    EngineInstance *instance;
    bool caching;
    kt::Vector<uint64_t> found;  // positions to score, in the order found
};

// Adds positions a plus-four scan found to the cache while it has room;
// past it the cached plus-four and its positions go and caching stops.
void SvsCachePositions(SvsRun &run, const uint64_t *positions, uint32_t count) {
    DrillZipCache &zip = run.instance->drill.zip;
    if (!run.caching) return;
    // The total may reach 255: 250 cached plus 5 new fit, 250 plus 6 drop everything. A partial
    // list must not stay, since a later search would replay it as complete. The first sum is 64
    // bits wide so that it cannot wrap.
    if (uint64_t{zip.positionCount} + count >= kSvsScanCapacity || zip.positionCount + count > kDrillZip4Positions) {
        zip.plusFour[0] = '\0';
        zip.positionCount = 0;
        run.caching = false;
        return;
    }
    std::memcpy(zip.positions + zip.positionCount, positions, sizeof(uint64_t) * count);
    zip.positionCount += count;
}

// Scans below start for the plus-four and adds the hits to both the cache and run.found. *count is
// this scan's own number of hits, which lets the caller see that a cached street gave nothing.
StatusCode SvsScan(SvsRun &run, const char *plusFour, uint64_t start, uint32_t *count) {
    uint64_t positions[kSvsScanCapacity];
    *count = 0;
    const StatusCode status = DrillForZip4(run.instance, plusFour, start, positions, count, kSvsScanCapacity);
    if (status != KT_OK) return status;
    if (*count > kSvsScanCapacity) *count = kSvsScanCapacity;  // a count past the room is not trusted
    SvsCachePositions(run, positions, *count);
    run.found.insert(run.found.end(), positions, positions + *count);
    return KT_OK;
}

// Remembers the position for the later parent pass, then scores it. Past 300 positions scoring
// goes on, but the parents of the further ones are not considered.
StatusCode SvsScore(EngineInstance *instance, uint64_t position) {
    DrillDownState &state = instance->drill;
    if (state.scoredCount < kDrillRemembered) state.scored[state.scoredCount++] = position;
    return ScorePointsInTree(instance, position, kSvsAnyObject, kSvsAllObjects, 0, 0);
}

}  // namespace

// Runs in three phases: collect positions (from the cache, below the cached street, or from the
// search results), score them into new steps, then turn those steps into map entries. Parents are
// scored only if that did not end the search.
StatusCode Sieve_SingleScriptedTerm(EngineInstance *instance, EngineToken *token, MapEntry *map, uint32_t *mapCount) {
    DrillDownState &state = instance->drill;
    DrillZipCache &zip = state.zip;
    const EngineTokenArray &tokens = instance->input.address;
    const bool usa = instance->settings.country == kCountryUsa;
    const bool zip4 = usa && (token->objectBits & kSvsPostcodeBit) != 0;
    SvsRun run{instance, zip4 && instance->settings.searchMode == 5, {}};
    char key[sizeof token->thirdText];
    char plusFour[16] = {};
    bool zipCached = false, plusCached = false, streetCached = false;
    if (zip4) {
        // A ZIP+4 token of another length is skipped without an error. For 12345-6789 the key
        // becomes 12345, and the text from offset 6, 6789, becomes the plus-four.
        if (std::strlen(token->thirdText) != kSvsZip4Length) return KT_OK;
        std::snprintf(key, sizeof key, "%.5s", token->thirdText);
        std::snprintf(plusFour, sizeof plusFour, "%s", token->thirdText + 6);
        if (run.caching) {
            // The street text that keys the street cache: the first token marked as exactly a
            // street, else the first token, else the searched token itself when there are no
            // tokens.
            const EngineToken *street = tokens.count > 0 ? &tokens.records[0] : token;
            for (uint32_t t = 0; t < tokens.count; ++t) {
                if (tokens.records[t].userBits == kSvsStreetBit) {
                    street = &tokens.records[t];
                    break;
                }
            }
            // Plus-four and street are only meaningful below their ZIP, so both flags require
            // zipCached; a new ZIP invalidates them together.
            zipCached = std::strcmp(key, zip.zip) == 0;
            plusCached = zipCached && std::strcmp(plusFour, zip.plusFour) == 0;
            streetCached = zipCached && zip.street[0] != '\0' && zip.streetPosition != 0 &&
                           _StrICmp(street->text, zip.street) == 0;
            // A new ZIP is stored only once its search and its copy into the
            // cache succeeded; until then no ZIP is cached.
            if (!zipCached) zip.zip[0] = '\0';
            // The count restarts at 0 because the scans below append their positions to this list.
            if (!plusCached) {
                std::snprintf(zip.plusFour, sizeof zip.plusFour, "%s", plusFour);
                zip.positionCount = 0;
            }
            if (!streetCached) {
                std::snprintf(zip.street, sizeof zip.street, "%s", street->text);
                zip.streetPosition = 0;
            }
        }
    } else {
        std::snprintf(key, sizeof key, "%s", token->thirdText);
    }

    instance->steps.cursor = instance->steps.count;
    // Steps from earlier work stay in the list; this mark limits the processing below to the ones
    // added here.
    const uint64_t before = instance->steps.count;
    DrillProgress(instance, "Sieve searching with %s", token->thirdText);

    StatusCode status = KT_OK;
    if (!zipCached) {
        status = Sieve_SearchCore(&state.search, state.handle, key, instance->settings.country);
        if (status != KT_OK) return status;
        if (run.caching) {
            status = SvsCacheResults(state.search, &zip.results);
            if (status != KT_OK) return status;
            std::snprintf(zip.zip, sizeof zip.zip, "%.5s", key);
        }
    } else {
        EngineTrace(instance, ~0u, "Used cached ZIP lookup\n");
    }
    // Bound to the owned copy on a cache hit, because state.search was not refilled and may hold
    // another key's results.
    const DrillSearchState &results = zipCached ? zip.results : state.search;
    state.scoredCount = 0;

    // With exactly one result the cached positions are complete for this plus-four, so neither a
    // scan nor a street lookup is needed.
    if (plusCached && results.count == 1) {
        EngineTrace(instance, ~0u, "Used cached ZIP+4 scan\n");
        for (uint32_t i = 0; i < zip.positionCount && status == KT_OK; ++i) status = SvsScore(instance, zip.positions[i]);
    } else {
        if (streetCached) {
            EngineTrace(instance, ~0u, "Scanning beneath cached street %lu\n",
                     static_cast<unsigned long>(zip.streetPosition));
            uint32_t count = 0;
            status = SvsScan(run, plusFour, zip.streetPosition, &count);
            if (status != KT_OK) return status;
            if (count == 0) {
                EngineTrace(instance, ~0u, "Cached street didn't return matches\n");
                zip.street[0] = '\0';
                zip.streetPosition = 0;
            }
        }
        // Only when the cached street gave nothing: then every result and
        // each of its references is scored.
        const bool searchResults = run.found.empty();
        for (uint64_t r = 0; searchResults && r < results.count && status == KT_OK; ++r) {
            const SieveResult &result = results.results[r];
            for (uint32_t i = 0; result.ptRefs != nullptr && i < result.dwRefCount && status == KT_OK; ++i) {
                // Keeps the low 31 bits as the position: 0x80000010 becomes 0x10.
                const uint64_t position = result.ptRefs[i].qwDataPosition & 0x7fffffffu;
                const size_t had = run.found.size();
                if (!zip4) {
                    run.found.push_back(position);
                } else {
                    uint32_t count = 0;
                    status = SvsScan(run, plusFour, position, &count);
                }
                // The street is looked up once, from the first position found, and only after a
                // scan added something. It lets the next search for the same ZIP and street start
                // below that street.
                if (status == KT_OK && run.caching && zip.streetPosition == 0 && run.found.size() > had) {
                    status = SvsStreetOf(instance, run.found.front(), &zip.streetPosition);
                }
            }
        }
        // Runs from the last position found to the first; with three found, the indexes are 2, 1,
        // 0. The decrement inside the test keeps the unsigned index from being used below 0.
        for (size_t i = run.found.size(); i-- > 0 && status == KT_OK && instance->search.terminated == 0;) {
            EngineTrace(instance, ~0u, "\n\nSieve returned: %lu\n", static_cast<unsigned long>(run.found[i]));
            status = SvsScore(instance, run.found[i]);
        }
    }
    if (status != KT_OK) return status;

    uint32_t stop = 0;
    if (instance->steps.count > before) {
        // The count is read again on each pass, so steps appended while processing are handled
        // too.
        for (uint64_t s = before; s < instance->steps.count && status == KT_OK && instance->search.terminated == 0;
             ++s) {
            status = ProcessStepMatch(instance, kSvsAnyObject, map, mapCount, s);
        }
        if (status != KT_OK) return status;
        stop = StopSeekingMatchAtThisStage(instance);
    }
    const uint32_t stage = instance->search.stage;
    // The stage number is checked before it indexes the stage settings; a stage outside the table
    // scores no parents.
    const bool scoreParents =
        stage < kMaxStages && instance->settings.stages.stages[stage].stage.scoreParents != 0;
    if (!scoreParents || instance->search.terminated != 0 || stop != 0 || state.scoredCount == 0) return KT_OK;
    EngineTrace(instance, 0x2, usa ? "\n[Considering Sieve match parents for USA]\n"
                                : "\n[NO acceptable match found - considering Sieve match parents]\n");
    // Each parent's steps are processed before the next parent is scored, so a sufficient match
    // ends the pass early.
    for (uint32_t p = 0; p < state.scoredCount && status == KT_OK; ++p) {
        const uint64_t first = instance->steps.count;
        status = ScoreParentInTree(instance, state.scored[p], kSvsAnyObject, kSvsAllObjects, usa ? 1u : 0u);
        for (uint64_t s = first; s < instance->steps.count && status == KT_OK && instance->search.terminated == 0; ++s) {
            status = ProcessStepMatch(instance, kSvsAnyObject, map, mapCount, s);
        }
        if (status != KT_OK || StopSeekingMatchAtThisStage(instance) != 0) break;
    }
    return status;
}

}  // namespace kt::engine
