// The dictionary stage: the two dictionary indexes of an instance, the
// terms of a stage search, one dictionary search with its time limit, and
// the callbacks the dictionary engine calls while it searches.
#include "verify/engine/stages/engine_dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_thread.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/settings/engine_stages.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {
namespace {

// These bits are tested against gdwTracing. They are mostly masked, but DictionaryReportTerms
// compares the whole value with the search bit to choose its short listing, so adding a second bit
// changes the format and not just the amount of text.
constexpr uint32_t kDictionaryTraceSearch = 0x1;
constexpr uint32_t kDictionaryTraceSteps = 0x2;
constexpr uint32_t kDictionaryTraceTerms = 0x4;
constexpr uint32_t kDictionaryTraceText = 0x8;
constexpr size_t kDictionaryProgressSize = 1024;   // progress text, at most 1,023 characters
constexpr size_t kDictionaryLineSize = 512;
constexpr int32_t kDictionaryStepObject = 0xffff;
// Bit n stands for object code n: 0x2c is 0x04 + 0x08 + 0x20, the bits of codes 2, 3 and 5. A new
// code must be added by its bit, not by its number.
constexpr uint64_t kDictionaryScoreObjects = 0x2c;  // organisation, street, PO box
constexpr uint32_t kDictionaryObjectStreet = 3;
constexpr uint32_t kDictionaryObjectPlace = 6;
constexpr uint32_t kDictionaryObjectPoBox = 5;
constexpr uint32_t kDictionaryPoBoxItems = 64;   // match items of one PO box record
// This is the same scheme on a token's objectBits: 0x40 is the bit of code 6, which
// kDictionaryObjectPlace names, and 0x10 is the bit of code 4.
constexpr uint64_t kDictionaryPatternPlace = 0x40;
constexpr uint64_t kDictionaryPatternPostcode = 0x10;
// Each token's stretch of the filter buffer: its whole filter slot, then
// room for the token's prepared term text (a USA postcode prefix), which
// must live as long as the terms do.
constexpr uint32_t kDictionaryTermTextRoom = 8;
constexpr uint32_t kDictionaryFilterRoom = kDictionaryFilterSlot;
// Token i owns the bytes from i * stride. ApplyFilters is given the first kDictionaryFilterSlot of
// them, and the 8 after those hold a prefix such as "902*", which needs 5 with its terminator.
// CheckMVFilterLength allocates by this stride and MorvaneSearch indexes by it, so both must keep
// using the same constant.
constexpr uint32_t kDictionaryTokenStride = kDictionaryFilterSlot + kDictionaryTermTextRoom;
constexpr uint32_t kDictionaryFranceLetters = 13;   // letters read before a French text may stop

void DictionaryTrace(EngineInstance *instance, const char *text) {
    if (instance->log != nullptr) (void)WriteLogging(instance->log, text);
}

// A deadline equal to the current tick counts as passed. The separate flag is needed because
// having no time left is stored as a real deadline of "now", which must be told apart from having
// no limit at all.
bool DictionaryDeadlinePassed(const EngineInstance *instance) {
    const DictionaryState &state = instance->dictionary;
    return state.deadlineSet != 0 && KTTickCount() >= state.deadline;
}

// The code returned here ends the engine's search, but SearchMVS turns it into KT_OK, so a search
// that runs out of time keeps the results it has reported so far.
StatusCode DictionaryTimedOut(EngineInstance *instance) {
    if ((gdwTracing & kDictionaryTraceSearch) != 0) DictionaryTrace(instance, "\nMorvane search timeout\n\n");
    return KT_ERR_MVS_TIME_LIMIT;
}

// The recogniser that classes no word as a number (the place index).
int DictionaryNoNumbers(const char *) { return 0; }

// The engine is handed these functions when an index is opened, so a change of country afterwards
// has no effect on an index that is already open.
MVSRecogniser DictionaryPrimaryRecogniser(uint32_t country) {
    switch (country) {
        case kCountryDeu: return &IsDEUNumber;
        case kCountryNld: return &IsNLDNumber;
        case kCountrySgp:
        case kCountrySgf: return &IsSGPNumber;
        case kCountryUsa: return &IsUSANumber;
        default: return &IsFormat1;
    }
}

MVSRecogniser DictionarySecondaryRecogniser(uint32_t country) {
    return country == kCountryNld ? &IsNLDNumber : &IsFormat1;
}

bool DictionaryHasPlaceIndex(uint32_t country) {
    return country == kCountryAus || country == kCountryFrx || country == kCountryGbr || country == kCountryDeu ||
           country == kCountryUsa;
}

// Opens one index and stores its handle only on success, so on failure *handle keeps what it held.
// The callbacks are fixed here for the life of the index, and each gets the instance back through
// pvContext.
StatusCode DictionaryOpenOne(EngineInstance *instance, void *dataSetRecord, const MVSIndexDescriptor *descriptor,
                             MVSRecogniser primary, MVSRecogniser secondary, MVSInstance **handle) {
    MVSOpenRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_OPEN;
    request.dwIndexCount = 1;
    request.ptDescriptors = descriptor;
    request.pszDataDirectory = instance->dataDirectory;
    request.pvDataSetContext = dataSetRecord;
    request.pfnPrimary = primary;
    request.pfnSecondary = secondary;
    request.pfnAbort = &MorvaneAbortCallback;
    // France searches term by term and collects position ranges through the record callback. Other
    // countries get whole matches through the match callback. SearchMVS makes the same
    // distinction, so the two places must agree on the country.
    if (instance->settings.country == kCountryFrx) {
        request.pfnRecord = &MorvaneRecordCallback;
    } else {
        request.pfnMatch = &MorvaneMatchCallback;
    }
    request.pvContext = instance;
    const StatusCode status = KTMVSAccess(&request);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Unable to open Morvane index", 0);
    *handle = request.ptInstance;
    return KT_OK;
}

// Moves an array into a larger zeroed block. The old block is freed only after the copy, so a
// failed allocation leaves the caller's array and its contents intact. used must not exceed
// wanted, T must be copyable byte by byte, and pointers into the old block are dead afterwards.
// The caller updates its own capacity.
template <typename T>
StatusCode DictionaryGrow(T **array, uint64_t used, uint64_t wanted, const char *what) {
    T *grown = static_cast<T *>(_AllocFixed(0, wanted * sizeof(T)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, what, 1);
    std::memset(static_cast<void *>(grown), 0, wanted * sizeof(T));
    if (*array != nullptr && used != 0) std::memcpy(static_cast<void *>(grown), *array, used * sizeof(T));
    KTFreeFixed(*array);
    *array = grown;
    return KT_OK;
}

// Appends text to the buffer (size bytes), cutting what does not fit.
void DictionaryAppend(char *buffer, size_t size, size_t *used, const char *text) {
    while (*text != '\0' && *used + 1 < size) buffer[(*used)++] = *text++;
    // The loop stops while one byte is still free, so the terminator fits even when the text was
    // cut: a buffer of 8 takes 7 characters. *used must be below size on entry.
    buffer[*used] = '\0';
}

// MorvaneSearch sets this flag on terms that carry position lists instead of text. Such a term has
// a null pszText, so code that prints terms has to ask here first.
bool DictionaryIsPlaceTerm(const MVSTerm &term) { return (term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) != 0; }

void DictionaryTraceTerm(EngineInstance *instance, const MVSTerm &term) {
    char line[kDictionaryLineSize];
    size_t used = 0;
    line[0] = '\0';
    if (DictionaryIsPlaceTerm(term)) {
        DictionaryAppend(line, sizeof line, &used, " <Place positions: ");
        for (uint32_t l = 0; l < term.dwListCount && term.pptLists != nullptr; ++l) {
            if (l != 0) DictionaryAppend(line, sizeof line, &used, " | ");
            const MVSPlaceList *list = term.pptLists[l];
            if (list == nullptr || list->pqwEntries == nullptr) continue;
            for (uint64_t e = 0; e < list->qwCount; ++e) {
                char number[32];
                // The entries are read as pairs of values and the first of each pair is printed,
                // hence the step of 2. The number is narrowed to int, so a large position does not
                // show in full.
                std::snprintf(number, sizeof number, e == 0 ? "%d" : " %d", static_cast<int>(list->pqwEntries[e * 2]));
                DictionaryAppend(line, sizeof line, &used, number);
            }
        }
        DictionaryAppend(line, sizeof line, &used, ">\n");
    } else {
        std::snprintf(line, sizeof line, " [%s (%u-%u)", term.pszText != nullptr ? term.pszText : "",
                      term.dwEditDistance, term.dwMaxEditDistance);
        used = std::strlen(line);
        if (term.pbyFilter != nullptr) {
            DictionaryAppend(line, sizeof line, &used, " {");
            // The filter starts with a count byte, followed by that many groups of three bytes.
            // Group g begins at byte 1 + 3 * g, so the third group (g = 2) takes bytes 7 to 9.
            const uint32_t groups = term.pbyFilter[0];
            for (uint32_t g = 0; g < groups; ++g) {
                char group[16];
                const uint8_t *bytes = term.pbyFilter + 1 + 3 * g;
                std::snprintf(group, sizeof group, g + 1 < groups ? "%x%x%x " : "%x%x%x", bytes[0], bytes[1],
                              bytes[2]);
                DictionaryAppend(line, sizeof line, &used, group);
            }
            DictionaryAppend(line, sizeof line, &used, "}]\n");
        } else {
            DictionaryAppend(line, sizeof line, &used, " (NULL)]\n");
        }
    }
    DictionaryTrace(instance, line);
}

// Sends the term list as progress and traces it.
StatusCode DictionaryReportTerms(EngineInstance *instance, const MVSTerm *terms, uint32_t count) {
    const bool send = instance->connection != nullptr;
    // Building the text is skipped when nobody would get it: no connection to report to and no
    // tracing switched on.
    if (!send && gdwTracing == 0) return KT_OK;
    char text[kDictionaryProgressSize];
    size_t used = 0;
    text[0] = '\0';
    DictionaryAppend(text, sizeof text, &used, "Morvane searching with terms:");
    for (uint32_t i = 0; i < count; ++i) {
        if (DictionaryIsPlaceTerm(terms[i])) {
            DictionaryAppend(text, sizeof text, &used, "\n <Place position(s)>");
        } else {
            DictionaryAppend(text, sizeof text, &used, "\n [");
            DictionaryAppend(text, sizeof text, &used, terms[i].pszText != nullptr ? terms[i].pszText : "");
            DictionaryAppend(text, sizeof text, &used, "]");
        }
    }
    StatusCode status = KT_OK;
    if (send) status = ReportProgress(instance, text, KT_VRG_MSG_PROGRESS);
    // The comparison is with the whole value, so the progress text is traced only when search
    // tracing is the sole bit. With 0x3 the detailed listing is written instead, and with 0x8
    // alone the detailed terms appear without their heading line.
    if (gdwTracing == kDictionaryTraceSearch) {
        DictionaryTrace(instance, "\n");
        DictionaryTrace(instance, text);
        DictionaryTrace(instance, "\n");
    } else if ((gdwTracing & (kDictionaryTraceSteps | kDictionaryTraceTerms | kDictionaryTraceText)) != 0) {
        if ((gdwTracing & (kDictionaryTraceSteps | kDictionaryTraceTerms)) != 0) {
            DictionaryTrace(instance, "\nMorvane searching with: [TERM (edit distance) {filters}]\n");
        }
        for (uint32_t i = 0; i < count; ++i) DictionaryTraceTerm(instance, terms[i]);
    }
    return status;
}

// Runs one search and returns when the engine has finished it. Matches do not come back through
// the request: they reach the callbacks set by DictionaryOpenOne while this call is still running,
// so the state those callbacks read must be in place beforehand.
StatusCode DictionarySearchRequest(MVSInstance *index, MVSTerm *terms, uint32_t count, uint32_t allowance,
                                   const uint64_t *deadline) {
    MVSSearchRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_SEARCH;
    request.ptInstance = index;
    request.dwTermCount = count;
    request.ptTerms = terms;
    request.dwAllowedMisses = allowance;
    request.pqwDeadline = deadline;
    return KTMVSAccess(&request);
}

// Processes the step matches [from, steps.count) one by one (immediate
// mode): -3 when the stage should stop, -8754 when the deadline passed.
StatusCode DictionaryProcessNewSteps(EngineInstance *instance, uint64_t from) {
    DictionaryState &state = instance->dictionary;
    StatusCode status = KT_OK;
    // The count is read again on each pass, so steps that ProcessStepMatch itself appends are
    // processed in the same run.
    for (uint64_t k = from; k < instance->steps.count && status == KT_OK && instance->search.terminated == 0; ++k) {
        status = ProcessStepMatch(instance, kDictionaryStepObject, state.map, state.mapCount, k);
        ++state.processedSteps;
        if (status != KT_OK) break;
        // The stop tests come after the step has been processed and counted, so processedSteps
        // includes the step that ended the stage. The stop is tested before the deadline, so a
        // stage that is both finished and late reports -3.
        if (instance->scan.stop != 0 || StopSeekingMatchAtThisStage(instance) != 0) return -3;
        if (DictionaryDeadlinePassed(instance)) return DictionaryTimedOut(instance);
    }
    return status;
}

// USA: a match whose first term matched a PO box with a word the index
// does not hold is kept only when that word matches the box's record in
// full. 0 keep, 1 reject, or a failure of the store (negative).
StatusCode DictionaryCheckPoBox(EngineInstance *instance, const MVSMatchReport *report) {
    // Copies the word the index lacks, prepares it as input text, reads the record at the match's
    // position and matches the word against it. A positive result means the record did not take
    // the word in full and rejects the match, as does a position with no record. The caller must
    // have checked that ptInfo has a first entry with a non-null pszNonIndexed.
    const MVSMatchInfo &first = report->ptInfo[0];
    char text[KT_MATCH_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", first.pszNonIndexed);
    KTLL2_PreprocessInputTerms(text, 2);
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, report->qwDataPosition);
    LLD *lld = nullptr;
    if (status == KT_OK) status = GlueReadLLData(store, &lld, 0);
    if (status != KT_OK) return status;
    if (lld == nullptr) return 1;
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
    MatchItem items[kDictionaryPoBoxItems];
    const int result = KTLL2_SingleLineMatchToData(lld, text, rangeText, items, kDictionaryPoBoxItems, nullptr, 0,
                                                   nullptr, 0, nullptr, 0, 0, 0);
    return result > 0 ? 1 : result;
}

// Whether the match's position lies below a street (or organisation, PO
// box) that this search scored and scanned to the end already, as an
// earlier stage does when it steps into the same street: scoring the
// position again as a candidate of its own would only scan records that
// had their chance. *covered 1 then; a position the store lacks is left to
// the tree scoring.
StatusCode DictionaryCoveredByScan(EngineInstance *instance, uint64_t position, uint32_t *covered) {
    *covered = 0;
    // Australian candidates note their delivery points as they are scored.
    if (instance->steps.count == 0 || instance->settings.country == kCountryAus) return KT_OK;
    // The record is read by setting the store to the position first and then reading from there.
    // The order matters because GlueReadLLData is given no position of its own.
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    if (status != KT_OK) return KT_OK;
    LLD *lld = nullptr;
    status = GlueReadLLData(store, &lld, 0);
    // A failed read is passed on and ends the search, unlike a failed positioning just above,
    // which merely leaves the match uncovered.
    if (status != KT_OK) return status;
    return InsideScannedStep(instance, lld, covered);
}

// Result mode 2: a match of the stage search.
StatusCode DictionaryStageResult(EngineInstance *instance, MVSMatchReport *report) {
    // Handles one match in a fixed order: drop it if too many terms failed, check a PO box, skip a
    // position already scanned, score the rest into steps and, in immediate mode, process those
    // steps at once. A dropped match returns KT_OK without raising qwResults, so the search goes
    // on as if it had not been found.
    DictionaryState &state = instance->dictionary;
    int32_t unmatched = 0;
    for (uint32_t i = 0; i < report->dwTermCount && report->ptInfo != nullptr; ++i) {
        if (report->ptInfo[i].dwEdits == KT_MVS_GIVEN_UP) ++unmatched;
    }
    // The limit is the one MorvaneSearch computed for this search. With an allowance of 1, a match
    // of four terms with one given up is kept and one with two given up is dropped.
    if (unmatched > state.allowance) return KT_OK;
    if (instance->settings.country == kCountryUsa && report->dwTermCount != 0 && report->ptInfo != nullptr &&
        report->ptInfo[0].dwObject == kDictionaryObjectPoBox && report->ptInfo[0].pszNonIndexed != nullptr &&
        report->ptInfo[0].pszNonIndexed[0] != '\0') {
        const StatusCode check = DictionaryCheckPoBox(instance, report);
        // A rejected box is no error: the match is dropped and the search continues. Only a
        // negative value, a failure of the store, is returned to the engine.
        if (check != 0) return check < 0 ? check : KT_OK;
    }
    if ((gdwTracing & kDictionaryTraceSearch) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "\nMorvane returned: %lu\n", static_cast<unsigned long>(report->qwDataPosition));
        DictionaryTrace(instance, line);
    }
    // The remainder keeps the index inside the array. MorvaneSearch refuses a stage of kMaxStages
    // or more, so for its searches the remainder changes nothing.
    const SearchStage &stage = instance->settings.stages.stages[instance->search.stage % kMaxStages].stage;
    uint32_t covered = 0;
    const StatusCode coverStatus = DictionaryCoveredByScan(instance, report->qwDataPosition, &covered);
    if (coverStatus != KT_OK) return coverStatus;
    // A covered position still counts as a result under the same two conditions as a scored one,
    // because its street has had its scan. Only the scoring is left out.
    if (covered != 0) {
        if (stage.resultsNotCounted == 0 && state.numberMissed == 0) report->qwResults += 1;
        return KT_OK;
    }
    const ScanState &scan = instance->scan;
    // Both counters are noted before the scoring, since the comparison at the end needs to know
    // whether this match alone moved them.
    const uint64_t numberScans = scan.numberScans;
    const uint64_t numberLeaves = scan.numberLeaves;
    // Scoring appends to the step list. The old count marks where this match's own steps begin, so
    // immediate processing does not repeat the steps of earlier matches.
    uint64_t before = instance->steps.count;
    StatusCode status =
        ScorePointsInTree(instance, report->qwDataPosition, kDictionaryStepObject, kDictionaryScoreObjects, 0, 0);
    if (status == KT_OK && stage.immediate != 0) {
        status = DictionaryProcessNewSteps(instance, before);
        if (status == KT_OK && stage.scoreParents != 0 && instance->search.terminated == 0) {
            if ((gdwTracing & kDictionaryTraceSteps) != 0) {
                DictionaryTrace(instance, "\n[Considering Morvane match parents]\n");
            }
            // The mark is taken again before the parents are scored. With the old value, the steps
            // just processed would be processed a second time.
            before = instance->steps.count;
            status = ScoreParentInTree(instance, report->qwDataPosition, kDictionaryStepObject, ~0ull, 0);
            if (status == KT_OK) status = DictionaryProcessNewSteps(instance, before);
        }
    }
    // Candidates scanned for a typed premise number that none of them holds
    // do not end the widening, nor do matches after them until candidates
    // hold it: the premise may stand on the same street under another
    // postcode (a postcode mistyped into the street's next one), which only
    // a match of fewer terms (the street alone) reaches.
    if (scan.numberLeaves != numberLeaves) {
        // There are three outcomes: a changed numberLeaves clears the mark, a changed numberScans
        // without it sets the mark, and a match that moved neither leaves the mark as the previous
        // match set it.
        state.numberMissed = 0;
    } else if (scan.numberScans != numberScans) {
        state.numberMissed = 1;
    }
    if (stage.resultsNotCounted == 0 && status == KT_OK && state.numberMissed == 0) report->qwResults += 1;
    return status;
}

// Result mode 3: France, a second street.
StatusCode DictionarySecondStreetResult(EngineInstance *instance, MVSMatchReport *report) {
    DictionaryState &state = instance->dictionary;
    if ((gdwTracing & kDictionaryTraceSearch) != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "\nMorvane returned street position: %lu\n",
                      static_cast<unsigned long>(report->qwDataPosition));
        DictionaryTrace(instance, line);
    }
    uint32_t acceptable = 0;
    uint32_t alreadyScored = 0;
    const StatusCode status =
        FRXScoreSecondStreet(instance, state.map, report->qwDataPosition, &acceptable, &alreadyScored);
    // A street scored earlier counts as a result just like an acceptable new one. A position that
    // is neither returns KT_OK without being counted.
    if (status == KT_OK && (acceptable != 0 || alreadyScored != 0)) report->qwResults += 1;
    return status;
}

// The street entry's confirmation by the place entries of later place
// tokens (France); raises the counter for each place entry around it.
void DictionaryConfirmStreet(EngineInstance *instance, uint32_t token, const DictionaryFeedbackEntry &street,
                             MVSMatchReport *report) {
    DictionaryState &state = instance->dictionary;
    EngineTokenArray &tokens = instance->input.address;
    DictionaryFeedback &own = state.feedback[token];
    // The feedback array grows on demand in MorvaneRecordCallback and can be shorter than the
    // token list, so the smaller count bounds the loop.
    const uint32_t last = std::min(tokens.count, state.feedbackCount);
    for (uint32_t t = token + 1; t < last; ++t) {
        if ((tokens.records[t].objectBits & kDictionaryPatternPlace) == 0) continue;
        const DictionaryFeedback &other = state.feedback[t];
        for (uint64_t e = 0; e < other.count && other.entries[e].start < street.end; ++e) {
            const DictionaryFeedbackEntry &place = other.entries[e];
            // Ranges that merely touch do not overlap. For a street of 100 to 200, a place of 50
            // to 100 is skipped and one of 50 to 101 counts. Entries of level 0 do not confirm a
            // street.
            if (place.objectCode != kDictionaryObjectPlace || place.level == 0 || place.end <= street.start) continue;
            report->qwResults += 1;
            // When the place check is on and both entries matched without edits, the street is
            // settled. streetInPlace makes MorvaneRecordCallback count this token's further street
            // entries directly instead of comparing them with places again.
            if (own.placeCheck != 0 && place.edits == 0 && street.edits == 0) {
                own.streetInPlace = 1;
                return;
            }
        }
    }
}

}  // namespace

// ---- Indexes ------------------------------------------------------------

StatusCode OpenMorvane(EngineInstance *instance, void *dataSetRecord) {
    // Opens the main index (.mvx) and, for the countries that have one, the place index (.mvb). If
    // the second open fails, the main index stays open in the state and the failure is returned,
    // so the caller still has to close it with CloseMorvaneAPI.
    DictionaryState &state = instance->dictionary;
    const EngineSettings &settings = instance->settings;
    MVSIndexDescriptor *descriptor = static_cast<MVSIndexDescriptor *>(_AllocFixed(0, sizeof(MVSIndexDescriptor)));
    if (descriptor == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV : Allocating Morvane index array", 1);
    std::memset(descriptor, 0, sizeof *descriptor);
    // The base name's array already counts its terminator, so the 8 extra bytes leave room for the
    // four characters of the extension.
    char fileName[sizeof instance->indexBaseName + 8];
    std::snprintf(fileName, sizeof fileName, "%s.mvx", instance->indexBaseName);
    descriptor->pszBaseName = fileName;
    descriptor->dwCacheLevelCount = settings.cache.dictionaryLevels != nullptr ? settings.cache.dictionaryCount : 0;
    descriptor->pdwCacheLevels = settings.cache.dictionaryLevels;
    if (settings.cache.dictionaryWholeFile != 0) descriptor->qwFlags |= KT_MVS_INDEX_IN_MEMORY;
    // Bit n of the mask switches the cache of data area n: a mask of 0x5 caches areas 0 and 2.
    for (uint32_t n = 0; n < KT_MVS_DATA_AREAS; ++n) {
        descriptor->adwAreaCache[n] = (settings.cache.dictionaryAreaMask >> n) & 1u;
    }
    if (instance->compare.postcodeAsPlace != 0) descriptor->qwFlags |= KT_MVS_INDEX_POSTCODE_PLACE;
    const uint32_t country = settings.country;
    const MVSRecogniser primary = DictionaryPrimaryRecogniser(country);
    const MVSRecogniser secondary = DictionarySecondaryRecogniser(country);
    StatusCode status = DictionaryOpenOne(instance, dataSetRecord, descriptor, primary, secondary, &state.mainIndex);
    // This is cleared whether or not the main index opened, so countries without a place index,
    // and failed opens, leave a null handle that CloseMorvaneAPI passes over.
    state.placeIndex = nullptr;
    if (status == KT_OK && DictionaryHasPlaceIndex(country)) {
        // The descriptor is used a second time. Without the reset, the main index's cache levels
        // and area settings would carry over to the place index.
        std::memset(descriptor, 0, sizeof *descriptor);
        std::snprintf(fileName, sizeof fileName, "%s.mvb", instance->indexBaseName);
        descriptor->pszBaseName = fileName;
        descriptor->qwFlags = KT_MVS_INDEX_IN_MEMORY | KT_MVS_INDEX_PLACE_ONLY;
        const bool sameRecognisers = country == kCountryFrx && settings.certified != 0;
        status = DictionaryOpenOne(instance, dataSetRecord, descriptor,
                                   sameRecognisers ? primary : &DictionaryNoNumbers,
                                   sameRecognisers ? secondary : &DictionaryNoNumbers, &state.placeIndex);
    }
    KTFreeFixed(descriptor);
    return status;
}

void CloseMorvaneAPI(EngineInstance *instance, uint32_t which) {
    DictionaryState &state = instance->dictionary;
    // 0 selects the main index and 1 the place index. Any other value does nothing, and neither
    // does an index that is not open. The handle is set to null after the close, so a second call
    // returns at once.
    MVSInstance **handle = which == 0 ? &state.mainIndex : which == 1 ? &state.placeIndex : nullptr;
    if (handle == nullptr || *handle == nullptr) return;
    MVSCloseRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_CLOSE;
    request.ptInstance = *handle;
    (void)KTMVSAccess(&request);
    *handle = nullptr;
}

// Frees what searches have allocated, but does not close the indexes. Clearing the state also
// resets the capacities to 0, so the next search allocates its arrays afresh.
void ReleaseDictionaryState(EngineInstance *instance) {
    DictionaryState &state = instance->dictionary;
    KTFreeFixed(state.terms);
    KTFreeFixed(state.termTokens);
    KTFreeFixed(state.filters);
    // The entry lists hang on the elements of the feedback array, so they have to be freed before
    // the array itself.
    for (uint32_t t = 0; t < state.feedbackCount && state.feedback != nullptr; ++t) {
        KTFreeFixed(state.feedback[t].entries);
    }
    KTFreeFixed(state.feedback);
    MVSInstance *mainIndex = state.mainIndex;
    MVSInstance *placeIndex = state.placeIndex;
    std::memset(&state, 0, sizeof state);
    // The indexes are closed with the data sources; keep the handles.
    state.mainIndex = mainIndex;
    state.placeIndex = placeIndex;
}

// ---- Time limit -----------------------------------------------------------

void InitMorvaneTimeout(EngineInstance *instance, const uint64_t **deadline) {
    // The deadline combines what is left of the whole request with the dictionary's own limit,
    // which applies only outside interactive mode. With an overall limit of 5000, 1200 ticks spent
    // and an own limit of 2000, 3800 are left, so the search gets 2000, or 3800 when interactive.
    // A limit of 0 means none.
    DictionaryState &state = instance->dictionary;
    const uint64_t now = KTTickCount();
    state.startTick = now;
    const uint64_t overall = instance->input.timeLimit;
    const uint64_t own = instance->settings.morvaneThreshold;
    const bool interactive = instance->settings.interactive != 0;
    state.deadlineSet = 0;
    state.deadline = 0;
    if (overall != 0) {
        const int64_t spent = static_cast<int64_t>(now) - instance->search.startTick;
        // The difference is signed because a start tick later than now gives a negative value,
        // which counts as nothing spent. Once the limit is used up, the rest is 0 and not an
        // unsigned wrap-around, so the deadline is now.
        uint64_t left = spent < 0 ? overall : static_cast<uint64_t>(spent) >= overall ? 0 : overall - spent;
        if (!interactive && own != 0) left = std::min(left, own);
        state.deadline = now + left;
        state.deadlineSet = 1;
    } else if (!interactive && own != 0) {
        state.deadline = now + own;
        state.deadlineSet = 1;
    }
    // The caller receives a pointer into the instance, not a copy. The next call of this function
    // changes the value it points to, and ReleaseDictionaryState clears it.
    if (deadline != nullptr) *deadline = state.deadlineSet != 0 ? &state.deadline : nullptr;
}

// ---- Terms ---------------------------------------------------------------

StatusCode CheckMVFilterLength(EngineInstance *instance, uint32_t tokens) {
    DictionaryState &state = instance->dictionary;
    // A token can give two terms, its search text and its clean street text, so five tokens need
    // room for ten.
    const uint64_t wantedTerms = 2ull * tokens;
    if (wantedTerms > state.termCapacity) {
        if (wantedTerms > UINT32_MAX) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many Morvane terms", 1);
        StatusCode status = DictionaryGrow(&state.terms, state.termCapacity, wantedTerms,
                                           "VOV: Out of memory allocating Morvane search terms");
        if (status == KT_OK) {
            status = DictionaryGrow(&state.termTokens, state.termCapacity, wantedTerms,
                                    "VOV: Out of memory allocating Morvane search terms");
        }
        if (status != KT_OK) return status;
        // The capacity is raised only when both arrays have grown. If the second allocation fails,
        // the first array is simply larger than recorded and the next call grows both again.
        state.termCapacity = static_cast<uint32_t>(wantedTerms);
    }
    if (tokens > state.filterTokens) {
        // Nothing is copied from the old buffer, since each search writes its filters anew. Terms
        // built earlier may point into the freed block, so this must run before any term of the
        // new search is built.
        const StatusCode status = DictionaryGrow(&state.filters, 0, static_cast<uint64_t>(tokens) * kDictionaryTokenStride,
                                                 "VOV: Unable to allocate Morvane filter buffer");
        if (status != KT_OK) return status;
        state.filterTokens = tokens;
    }
    return KT_OK;
}

uint32_t ParseSearchString(EngineInstance *instance, const char *text, uint32_t *longWords, uint32_t *longClass,
                           uint32_t *lengthClass, int32_t *stopOffset) {
    // Walks the text once and settles each word at the first character that is neither letter nor
    // digit. The return value is the number of words that count, and the output pointers may be
    // null. A null text is read as an empty one and gives 0 for everything, with a stop offset of
    // -1.
    uint32_t words = 0;
    uint32_t longCount = 0;
    uint32_t longLevel = 0;
    uint32_t lengthLevel = 0;
    if (stopOffset != nullptr) *stopOffset = -1;
    uint32_t totalLetters = 0;
    uint32_t letters = 0;          // letters of the current word
    bool digitFirst = false;       // a digit came before the word's first letter
    int32_t wordStart = -1;
    const ResourceWordList &prepositions = instance->words.frenchPrepositionForms;
    for (int32_t i = 0;; ++i) {
        const unsigned char raw = text != nullptr ? static_cast<unsigned char>(text[i]) : 0;
        const unsigned char folded = gachAsciiCodePage[raw];
        const unsigned char attr = gabyAsciiAttr[folded];
        if (raw != 0 && (attr & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) {
            if (wordStart < 0) wordStart = i;
            if ((attr & KT_ATTR_LETTER) != 0) {
                ++letters;
                ++totalLetters;
            } else if (letters == 0) {
                digitFirst = true;
            }
            continue;
        }
        // A word counts when it has a letter and no digit before its first one: "A12" counts as a
        // word of one letter, while "12A" and "12" do not count. Digits do not add to a word's
        // length.
        if (letters != 0 && !digitFirst) {
            ++words;
            // The class follows the longest counted word: up to 3 letters give 0, 4 or 5 give 1,
            // and 6 or more give 2. MorvaneSearch uses it as the largest number of edits allowed
            // for the term.
            if (letters > 3) lengthLevel = std::max(lengthLevel, 1u);
            if (letters > 5) {
                lengthLevel = 2;
                ++longCount;
                // Long words start at 6 letters. The long class is 1 for 6 or 7 letters and 2 from
                // 8 on, again by the longest word.
                longLevel = std::max(longLevel, letters > 7 ? 2u : 1u);
            }
        }
        // The offset is set once, just past the first word that ends after more than 13 letters in
        // total and for which the scan of the preposition forms returns 0. The letters of words
        // that did not count are in the total too.
        if (stopOffset != nullptr && *stopOffset < 0 && totalLetters > kDictionaryFranceLetters && wordStart >= 0) {
            uint32_t index = 0;
            uint32_t length = 0;
            if (ScanResourcesEx(prepositions.count, prepositions.words, text + wordStart, 0, &index, &length, 0, 0) ==
                0) {
                *stopOffset = i;
            }
        }
        letters = 0;
        digitFirst = false;
        wordStart = -1;
        if (raw == 0) break;
    }
    if (longWords != nullptr) *longWords = longCount;
    if (longClass != nullptr) *longClass = longLevel;
    if (lengthClass != nullptr) *lengthClass = lengthLevel;
    return words;
}

// ---- The stage search -----------------------------------------------------

StatusCode SearchMVS(EngineInstance *instance, MVSInstance *index, MVSTerm *terms, uint32_t termCount,
                     uint32_t allowance, const uint64_t *deadline) {
    // Reports the terms, then searches in the way the country needs. The caller must have set
    // resultMode, and the map for a stage search, because the callbacks run before this returns.
    DictionaryState &state = instance->dictionary;
    StatusCode status = DictionaryReportTerms(instance, terms, termCount);
    if (status != KT_OK) return status;
    if (instance->settings.country == kCountryFrx) {
        for (uint32_t i = 0; i < termCount && status == KT_OK; ++i) {
            // The record callback files what it gets under searchToken, so this has to be set
            // before each term's search. Terms from another array have no entry in termTokens, and
            // for them the value set earlier stays in force.
            if (terms == state.terms && state.termTokens != nullptr && i < state.termCapacity) {
                state.searchToken = state.termTokens[i];
            }
            terms[i].dwListCount = 0;
            terms[i].pptLists = nullptr;
            // The French terms share one deadline. A term that hits it ends the loop, and the
            // terms after it are not searched.
            status = DictionarySearchRequest(index, &terms[i], 1, 0, deadline);
        }
    } else {
        status = DictionarySearchRequest(index, terms, termCount, allowance, deadline);
    }
    // Running out of time is not a failure of the stage. Other codes, such as the one for a
    // terminated request, go to the caller.
    return status == KT_ERR_MVS_TIME_LIMIT ? KT_OK : status;
}

StatusCode MorvaneSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count, MapEntry *map,
                         uint32_t *mapCount, uint32_t afterPlaceLookup) {
    (void)afterPlaceLookup;
    // Builds the term list from the tokens that take part in the stage, adds a second term for
    // tokens with a clean street text, sets how many terms may fail, and searches the main index.
    // The token texts are changed in place on the way, so later stages see the shortened or
    // cleaned forms.
    DictionaryState &state = instance->dictionary;
    instance->steps.cursor = instance->steps.count;
    state.processedSteps = 0;
    state.joinCounter = 0;
    state.numberMissed = 0;
    StatusCode status = CheckMVFilterLength(instance, count);
    if (status != KT_OK) return status;
    const uint32_t stage = instance->search.stage;
    // The range is checked before the stage number is used as a shift count and as an index into
    // the stage scripts.
    if (stage >= kMaxStages) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Stage out of range", 1);
    // The token's stage fields are bit sets with one bit per stage: stage 3 is tested with 0x8.
    const uint32_t stageBit = 1u << stage;
    const StageScripts &scripts = instance->settings.stages.stages[stage];
    const bool usa = instance->settings.country == kCountryUsa;
    state.termCount = 0;
    state.placePositionTerms = 0;
    state.cleanStreetsMade = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        EngineToken &token = tokens[i];
        // A token outside the stage or without object bits gives no term, so term numbers and
        // token numbers drift apart. termTokens keeps the link between them.
        if ((token.stageIn & stageBit) == 0 || token.objectBits == 0) continue;
        if (n >= state.termCapacity) break;
        MVSTerm &term = state.terms[n];
        std::memset(&term, 0, sizeof term);
        term.qwFlags = usa ? KT_MVS_TERM_ALWAYS_COUNTS : 0;
        // CleanStreet takes a set flag to mean that the text exists already and would not make it
        // again. Clearing the flag first lets this stage make its own.
        token.cleanStreetMade = 0;
        state.joinCounter = 0;
        if ((token.stageCleanStreet & stageBit) != 0) {
            const uint32_t before = state.cleanStreetsMade;
            CleanStreet(instance, tokens, i, &state.cleanStreetsMade);
            // CleanStreet raises the counter only when it made a separate clean street text, so a
            // change tells that case from one where it merely cleaned the search text.
            if (state.cleanStreetsMade != before) {
                token.cleanStreetMade = 1;
                state.joinCounter = 1;
            }
        }
        bool placeTerm = false;
        bool zipPrefix = false;
        char *text = token.dictSearchText;
        // The ways to shorten the text exclude each other, and the first bit found wins: last
        // word, first word, right of the number, then place lookup. The first three write their
        // result over the token's own text.
        if ((token.stageLastWord & stageBit) != 0 || (token.stageLastWordPunct & stageBit) != 0) {
            const bool punct = (token.stageLastWordPunct & stageBit) != 0;
            if (StoreLastWord(instance, text, text, sizeof token.dictSearchText, punct)) {
                instance->search.lastWordUsed = 1;
            }
        } else if ((token.stageFirstWord & stageBit) != 0) {
            StoreFirstWord(text, text, sizeof token.dictSearchText);
        } else if ((token.stageRightOfNumber & stageBit) != 0) {
            StoreRightOfNumeric(text, text, sizeof token.dictSearchText);
        } else if ((token.stagePlaceLookup & stageBit) != 0) {
            placeTerm = true;
            // A place term is searched by the positions the place lookup selected and carries no
            // text. The lists still belong to the token's placeLookup, so they must stay unchanged
            // until the search is over.
            term.qwFlags = (term.qwFlags & ~static_cast<uint64_t>(KT_MVS_TERM_ALWAYS_COUNTS)) |
                           KT_MVS_TERM_PRE_EXPANDED;
            term.dwListCount = token.placeLookup.selectedCount;
            term.pptLists = token.placeLookup.selected;
            ++state.placePositionTerms;
        } else if (usa && (token.objectBits & kDictionaryPatternPostcode) != 0 && std::strlen(text) > 3) {
            zipPrefix = true;
        }
        // The slot is chosen by token number, not by term number. A token's clean street term
        // therefore uses the same slot as its first term.
        uint8_t *slot = state.filters + static_cast<uint64_t>(i) * kDictionaryTokenStride;
        status = ApplyFilters(instance, &token, &term, slot, kDictionaryFilterRoom, stage, i, ~0ull);
        if (status != KT_OK) return status;
        const char *termText = text;
        if (zipPrefix) {
            // A USA postcode searches by its first three characters; the
            // prefix goes into the slot's text room so that the token keeps
            // its text for later stages and place lookups.
            char *prefix = reinterpret_cast<char *>(slot + kDictionaryFilterRoom);
            std::snprintf(prefix, kDictionaryTermTextRoom, "%.3s*", text);
            termText = prefix;
        }
        if (!placeTerm) {
            term.pszText = termText;
            // A typed word with two letters swapped is as near as one with
            // a letter replaced, also where a word is short enough to be
            // allowed one edit only.
            term.qwFlags |= KT_MVS_TERM_SWAPS;
        }
        term.dwEditDistance = 0;
        term.dwMaxEditDistance = StageEditDistance(instance, stage, i);
        if (!placeTerm) {
            uint32_t lengthClass = 0;
            (void)ParseSearchString(instance, termText, nullptr, nullptr, &lengthClass, nullptr);
            // The smaller of the stage's distance and the length class wins. With a stage distance
            // of 2, "ELM" gets 0 edits, "PARK" 1 and "STREET" 2. A text without a counted word,
            // such as "902*", gets 0 and must match exactly.
            term.dwMaxEditDistance = std::min(term.dwMaxEditDistance, lengthClass);
        }
        state.termTokens[n] = i;
        ++n;
    }
    // The clean street terms follow after all the ordinary ones, as alternatives for the same
    // tokens. They use the stage's edit distance without the cap by word length.
    if (state.cleanStreetsMade != 0) {
        for (uint32_t i = 0; i < count && n < state.termCapacity; ++i) {
            EngineToken &token = tokens[i];
            if ((token.stageIn & stageBit) == 0 || token.cleanStreetMade == 0) continue;
            MVSTerm &term = state.terms[n];
            std::memset(&term, 0, sizeof term);
            status = ApplyFilters(instance, &token, &term,
                                  state.filters + static_cast<uint64_t>(i) * kDictionaryTokenStride,
                                  kDictionaryFilterRoom, stage, i, ~0ull);
            if (status != KT_OK) return status;
            term.pszText = token.cleanStreet;
            term.dwMaxEditDistance = StageEditDistance(instance, stage, i);
            state.termTokens[n] = i;
            ++n;
        }
    }
    state.termCount = n;
    const int32_t terms = static_cast<int32_t>(n);
    const int32_t places = static_cast<int32_t>(state.placePositionTerms);
    int32_t allowance;
    // The allowance is the number of terms that may go unmatched. In a one-term stage of 5 terms
    // it is 4. In Britain, 4 terms with one place term give 4 - 1 - 1 = 2, and with two place
    // terms 4 - 2 = 2. Otherwise fewer than half may fail before joinCounter is added: 5 terms
    // give 2, and 4 give 1.
    if (scripts.stage.oneTerm != 0) {
        allowance = terms - 1;
    } else if (instance->settings.country == kCountryGbr && places >= 1) {
        allowance = terms - places - (places == 1 ? 1 : 0);
    } else {
        allowance = (terms > 0 ? (terms - 1) / 2 : 0) + static_cast<int32_t>(state.joinCounter);
    }
    // The British sum can fall below zero: a single term that is a place term gives 1 - 1 - 1 =
    // -1, which becomes 0. The value is cast to unsigned for the search, where a negative one
    // would turn into a huge allowance.
    state.allowance = std::max(allowance, 0);
    // MorvaneMatchCallback branches on this mode, so it has to be set before the search begins, or
    // matches would go to the handler of whatever search ran before.
    state.resultMode = kDictionaryResultStage;
    // No term at all gives no search, whatever MinTerms says.
    if (n == 0 || n < scripts.minTerms) {
        if ((gdwTracing & (kDictionaryTraceSearch | kDictionaryTraceSteps)) != 0) {
            DictionaryTrace(instance, "Not enough terms for this search stage\n");
        }
        return KT_OK;
    }
    const uint64_t *deadline = nullptr;
    InitMorvaneTimeout(instance, &deadline);
    // The map pointers are only borrowed: DictionaryProcessNewSteps reads them from the state
    // while the search runs, so they are stored before it starts.
    state.map = map;
    state.mapCount = mapCount;
    return SearchMVS(instance, state.mainIndex, state.terms, n, static_cast<uint32_t>(state.allowance), deadline);
}

// ---- Callbacks ------------------------------------------------------------

int MorvaneAbortCallback(void *context) {
    // The two codes lead to different ends. A request that CheckTimeout reports as over gives
    // KT_ERR_VOV_TERMINATED, which SearchMVS passes on. Otherwise only the dictionary's own time
    // is up, and SearchMVS turns that into KT_OK.
    auto *instance = static_cast<EngineInstance *>(context);
    if (instance == nullptr) return KT_ERR_MVS_TIME_LIMIT;
    if (CheckTimeout(instance) != 0) return KT_ERR_VOV_TERMINATED;
    return DictionaryTimedOut(instance);
}

int MorvaneMatchCallback(MVSMatchReport *report) {
    if (report == nullptr || report->pvContext == nullptr) return KT_OK;
    auto *instance = static_cast<EngineInstance *>(report->pvContext);
    // One callback serves several kinds of search, and the mode set by the code that started the
    // search decides who gets the match. In an unknown mode the match is ignored without ending
    // the search.
    switch (instance->dictionary.resultMode) {
        case kDictionaryResultPlace: {
            const StatusCode status = PlaceResultHandler(instance, report);
            if (status == KT_OK) report->qwResults += 1;
            return status;
        }
        case kDictionaryResultStage: return DictionaryStageResult(instance, report);
        case kDictionaryResultSecondStreet: return DictionarySecondStreetResult(instance, report);
        default: return KT_OK;
    }
}

// Stores the position ranges that one French term matched under the token being searched, and
// counts them as results. The ranges are kept for later reconciling; nothing is scored here.
int MorvaneRecordCallback(MVSMatchReport *report, uint8_t objectCode, uint8_t level, uint32_t edits,
                          uint64_t pointerCount, uint64_t *pointers, uint32_t wordsPerPointer) {
    if (report == nullptr || report->pvContext == nullptr) return KT_OK;
    auto *instance = static_cast<EngineInstance *>(report->pvContext);
    DictionaryState &state = instance->dictionary;
    const uint32_t token = state.searchToken;
    if (pointerCount == 0) return KT_OK;
    // Each range is a start and an end position, then optional values.
    if (pointers == nullptr || wordsPerPointer < 2 || token >= instance->input.address.count) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid Morvane record report", 1);
    }
    // The array is grown to the full token count at once. The new elements are zeroed, so a token
    // without matches has a count of 0 and no entries.
    if (state.feedbackCount < instance->input.address.count) {
        const StatusCode status = DictionaryGrow(&state.feedback, state.feedbackCount, instance->input.address.count,
                                                 "Rellocating matched terms array");
        if (status != KT_OK) return status;
        state.feedbackCount = instance->input.address.count;
    }
    DictionaryFeedback &feedback = state.feedback[token];
    // The test is written as a subtraction so that it cannot overflow itself, as adding a huge
    // pointerCount to the count could. It keeps the total within 32 bits.
    if (pointerCount > UINT32_MAX - feedback.count) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid Morvane record report", 1);
    }
    const uint64_t needed = feedback.count + pointerCount;
    if (needed > feedback.capacity) {
        // The capacity at least doubles, with a minimum of 16, so many small reports do not each
        // copy the list. From 16 entries, a need of 17 gives 32 and a need of 100 gives exactly
        // 100.
        const uint64_t wanted = std::max<uint64_t>(needed, std::max<uint64_t>(16, 2 * feedback.capacity));
        const StatusCode status =
            DictionaryGrow(&feedback.entries, feedback.count, wanted, "Rellocating matched terms array");
        if (status != KT_OK) return status;
        feedback.capacity = wanted;
    }
    // New entries unsort the array, even one that was empty when it was
    // marked sorted: a later search appends to it, and a mark left set would
    // keep the strategy from sorting what it reconciles.
    feedback.sorted = 0;
    for (uint64_t i = 0; i < pointerCount; ++i) {
        // The reference stays valid through the loop because the room for all new entries was made
        // beforehand.
        DictionaryFeedbackEntry &entry = feedback.entries[feedback.count++];
        // The ranges lie wordsPerPointer values apart. With 3 values each, the second range starts
        // at pointers[3] and ends at pointers[4], and pointers[5] is skipped.
        entry.start = pointers[i * wordsPerPointer];
        entry.end = pointers[i * wordsPerPointer + 1];
        entry.objectCode = objectCode;
        entry.level = level;
        entry.edits = edits;
        // A street counts only if a place of a later token overlaps it, and this is asked only
        // while the report has no result and the token has no settled street. If the first street
        // finds no place, qwResults stays 0 and the next one is tested as well. Other objects
        // count at once.
        if (objectCode == kDictionaryObjectStreet && report->qwResults == 0 && feedback.streetInPlace == 0) {
            DictionaryConfirmStreet(instance, token, entry, report);
        } else {
            report->qwResults += 1;
        }
    }
    return KT_OK;
}

}  // namespace kt::engine
