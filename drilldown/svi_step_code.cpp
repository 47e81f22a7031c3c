// Function code 3 of KTSVIAccess: the step with its bookkeeping. Outputs are
// cleared and the options masked, Sieve_Step runs, a word-by-word step that
// found nothing retries with leading words dropped, extra probes ask which
// other kinds of links the result has, and the count to show, the consumed
// characters and the selected result are returned.
#include <cstring>

#include "drilldown/svi_reader.h"
#include "kt_general.h"
#include "kt_status_sieve.h"
#include "kt_string.h"

namespace kt::svi {

namespace {

constexpr uint64_t kKeptOptions = 0xFFFF0000ull;  // on entry only bits 16-31 count

struct SviExtraProbe {
    uint64_t option;
    uint32_t kind;
    uint64_t found;
};
constexpr SviExtraProbe kExtraProbes[] = {
    {KT_SVI_OPT_PROBE_STREET, KT_SVI_KIND_STREET, KT_SVI_OPT_FOUND_STREET},
    {KT_SVI_OPT_PROBE_ORG, KT_SVI_KIND_ORG, KT_SVI_OPT_FOUND_ORG},
    {KT_SVI_OPT_PROBE_POBOX, KT_SVI_KIND_POBOX, KT_SVI_OPT_FOUND_POBOX},
};

// A status after which the step's outputs stand: 0, or -8412 (nothing of
// the kind, which probes and retries treat as nothing found).
bool FoundNothingOrOk(StatusCode status) { return status == KT_OK || status == KT_ERR_SIEVE_NO_BITMAP; }

// Letters and digits by the kernel's character attributes, after folding
// the code page to its ASCII look-alikes.
bool IsDigitChar(char c) { return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_DIGIT) != 0; }
bool IsWordChar(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// The selected index picks a result: Sieve_Step then did not report -8411.
bool SelectsResult(const SieveReader &reader, int64_t index) {
    if (index == KT_SVI_PREVIOUS_BITMAPS) index = 0;
    if (index < 0 || index >= int64_t{reader.resultCount} || reader.results == nullptr) return false;
    const SieveResult &result = reader.results[index];
    return result.dwRefCount == 0 || result.ptRefs != nullptr;
}

// Word-by-word mode: while nothing is found, steps again with the text from
// one character further on; a house number is skipped whole with the blanks
// behind it, and a run of blanks and punctuation at once. The request's text moves along. A failure other than
// -8412 ends the retries: a later retry must not hide it.
StatusCode RetryWordByWord(SieveReader *reader, SviStepRequest *request) {
    const char *at = request->pszText;
    StatusCode status = KT_OK;
    while (*at != '\0' && request->qwTotal == 0) {
        if (IsDigitChar(*at)) {
            while (*at != '\0' && *at != ' ') ++at;
        }
        if (*at == ' ') {
            while (at[1] != '\0' && !IsWordChar(at[1])) ++at;
        }
        if (std::strlen(at) > 2) {
            ++at;
            request->pszText = at;
            status = Sieve_Step(reader, request);
            if (!FoundNothingOrOk(status)) return status;
            status = KT_OK;
            if (request->qwTotal != 0) request->qwStepFlags |= KT_SVI_STEP_WORDS_DROPPED;
        }
        if (*at == '\0') break;
        ++at;
    }
    return status;
}

// Extra probes of the kinds the options ask for; a probe that finds links
// sets its bit in the options. The step flags are restored afterwards.
StatusCode RunExtraProbes(SieveReader *reader, SviStepRequest *request, StatusCode status) {
    const uint64_t savedFlags = request->qwStepFlags;
    for (const SviExtraProbe &probe : kExtraProbes) {
        if ((request->qwOptions & probe.option) == 0) continue;
        request->qwStepFlags = KT_SVI_STEP_PROBE | probe.kind;
        const StatusCode probed = Sieve_Step(reader, request);
        if (!FoundNothingOrOk(probed)) {
            status = probed;
            break;
        }
        if ((request->qwStepFlags & KT_SVI_STEP_PROBE_FOUND) != 0) request->qwOptions |= probe.found;
    }
    request->qwStepFlags = savedFlags;
    return status;
}

}  // namespace

StatusCode StepCode(SieveReader *reader, SviStepRequest *request) {
    request->qwCount = 0;
    request->qwTotal = 0;
    request->dwConsumed = 0;
    request->ptStepResults = nullptr;
    request->ptSelected = nullptr;
    reader->total = 0;
    // The previous step's results are forgotten but their array is kept for
    // this step's (each entry is cleared as it is written): a step per
    // address allocates nothing for it. Closing the reader or
    // ClearStepReferences frees it.
    reader->stepCount = 0;
    request->qwOptions &= kKeptOptions;
    request->qwStepFlags &= ~uint64_t{KT_SVI_STEP_WORDS_DROPPED};  // an output of this step only
    const char *const original = request->pszText != nullptr ? request->pszText : "";
    request->pszText = original;

    StatusCode status = Sieve_Step(reader, request);
    // A step outside the results has reported -8411 once; nothing to retry.
    if (!SelectsResult(*reader, request->iIndex)) return request->iStatus = status;
    if (status == KT_OK && request->qwTotal == 0 && (request->qwStepFlags & KT_SVI_STEP_WORD_BY_WORD) != 0) {
        status = RetryWordByWord(reader, request);
    }
    if (request->qwOptions != 0 && FoundNothingOrOk(status)) status = RunExtraProbes(reader, request, status);
    if (status == KT_OK && reader->stepCount > 0) {
        if ((request->qwStepFlags & KT_SVI_STEP_WORDS_DROPPED) != 0) {
            request->dwConsumed = static_cast<uint32_t>(request->pszText - original);
        }
        uint64_t count = reader->stepCount;
        if (request->qwTotal > request->dwMaxResults) {
            count = 0;
            for (uint32_t i = 0; i < reader->stepCount; ++i) count += reader->steps[i].dwMark != 0 ? 1 : 0;
        }
        request->qwCount = count;
        request->ptStepResults = reader->steps;
        const int64_t index = request->iIndex == KT_SVI_PREVIOUS_BITMAPS ? 0 : request->iIndex;
        request->ptSelected = &reader->results[index];
    }
    return request->iStatus = status;
}

}  // namespace kt::svi
