// The session's search prompt: emptying and preparing the record, loading
// it from the country data's prompt sets, and handing it out through
// VODIZED SearchPrompt (the arrays stay the session's).
#include <cstdint>
#include <cstring>

#include "capture/uf_session.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Prompt set arguments: 0 and 1 name no set, 2 to 6 the sets 0 to 4.
constexpr uint32_t kPromptLastSetArgument = 6;
constexpr uint32_t kPromptFirstSetArgument = 2;
// Line values are handed out from this block version on.
constexpr uint32_t kPromptValuesFromVersion = 8;

// The count must be the one the array was made with, since the array itself carries no length; the
// texts go first because their pointers live in the array.
void PromptFreeTexts(char **texts, uint32_t count) {
    if (texts == nullptr) return;
    for (uint32_t n = 0; n < count; ++n) KTFreeFixed(texts[n]);
    KTFreeFixed(texts);
}

// Zeroed memory matters here: a line the loader skips then reads as null texts and zero numbers.
template <typename T>
T *PromptAllocArray(uint32_t count) {
    // Widening the count first keeps the byte size from wrapping at 32 bits: 0x20000000 entries of
    // 8 bytes need 0x100000000 bytes.
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(count) * sizeof(T)));
}

// A copy in the kernel allocator of a non-empty text; null for an absent
// or empty one. *failed is set when the copy could not be made.
char *PromptCopyText(const char *text, bool *failed) {
    // Absent and empty texts both end as null without setting *failed, so readers test for null,
    // as PreproWriteLine does with the filter.
    if (text == nullptr || text[0] == '\0') return nullptr;
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

// The sign of count picks the mode: negative only zeroes the record without reading its old
// pointers, 0 frees the arrays and leaves it empty, and a positive count frees them and makes new
// zeroed arrays for that many lines.
StatusCode UFClearSearchPrompt(SearchPrompt *prompt, int32_t count) {
    if (count >= 0) {
        // Read before the record is reset, as the four text arrays are freed by this count.
        const uint32_t lines = prompt->dwLineCount;
        PromptFreeTexts(prompt->ppsDesc, lines);
        PromptFreeTexts(prompt->ppsFilter, lines);
        PromptFreeTexts(prompt->ppsExample, lines);
        PromptFreeTexts(prompt->ppsPreProFilters, lines);
        KTFreeFixed(prompt->pdwLineLen);
        KTFreeFixed(prompt->piLineValue);
    }
    *prompt = SearchPrompt{};
    if (count <= 0) return KT_OK;

    const auto lines = static_cast<uint32_t>(count);
    // Built in a local record, so that when one allocation fails *prompt stays empty instead of
    // half filled.
    SearchPrompt made{};
    made.ppsDesc = PromptAllocArray<char *>(lines);
    made.ppsFilter = PromptAllocArray<char *>(lines);
    made.ppsExample = PromptAllocArray<char *>(lines);
    made.pdwLineLen = PromptAllocArray<uint64_t>(lines);
    made.piLineValue = PromptAllocArray<int32_t>(lines);
    made.ppsPreProFilters = PromptAllocArray<char *>(lines);
    if (made.ppsDesc == nullptr || made.ppsFilter == nullptr || made.ppsExample == nullptr ||
        made.pdwLineLen == nullptr || made.piLineValue == nullptr || made.ppsPreProFilters == nullptr) {
        KTFreeFixed(made.ppsDesc);
        KTFreeFixed(made.ppsFilter);
        KTFreeFixed(made.ppsExample);
        KTFreeFixed(made.pdwLineLen);
        KTFreeFixed(made.piLineValue);
        KTFreeFixed(made.ppsPreProFilters);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    }
    made.dwLineCount = lines;
    *prompt = made;
    return KT_OK;
}

// Replaces the session's prompt. Arguments 0 and 1, a session without country data and a set the
// data does not have all give an empty prompt with KT_OK; only an argument above 6 is an error,
// and that too empties the record.
StatusCode CacheSearchPrompt(UFInstance *session, uint32_t promptSet, uint32_t version) {
    SearchPrompt *prompt = &session->tSearchPrompt;
    if (promptSet > kPromptLastSetArgument) {
        UFClearSearchPrompt(prompt, 0);
        return _ErrorSignal(KT_ERR_UF_PROMPT_SET, "", 1);
    }
    CountryData *cdf = session->hCDF;
    uint32_t lines = 0;
    uint32_t set = 0;
    if (promptSet >= kPromptFirstSetArgument && cdf != nullptr) {
        // Argument 5, for example, reads set 3.
        set = promptSet - kPromptFirstSetArgument;
        if (set < KTCDF_SearchPromptSets(cdf)) lines = KTCDF_SearchPromptLines(cdf, set);
    }
    // The record keeps a signed count; more lines than that are not prompts.
    if (lines > static_cast<uint32_t>(INT32_MAX)) lines = 0;
    // A count above INT32_MAX would turn negative in this cast and make the clear skip freeing the
    // old arrays, hence the limit above.
    StatusCode status = UFClearSearchPrompt(prompt, static_cast<int32_t>(lines));
    if (status != KT_OK || lines == 0) return status;

    bool failed = false;
    for (uint32_t n = 0; n < lines; ++n) {
        const char *description = nullptr;
        const char *codes = nullptr;
        const char *example = nullptr;
        const char *filters = nullptr;
        uint32_t length = 0;
        uint32_t flags = 0;
        if (KTCDF_SearchPromptGetEx(cdf, set, n, &description, &length, &codes, &example, &flags, &filters) !=
            KT_OK) {
            // The line keeps its index and stays blank, so later lines still match the input lines
            // by position.
            continue;
        }
        prompt->pdwLineLen[n] = length;
        // For older block versions the values stay 0. PreprocessPromptLines rewrites a US line
        // only when bit 0 of its value is set, so such requests get no rewriting.
        if (version >= kPromptValuesFromVersion) prompt->piLineValue[n] = static_cast<int32_t>(flags);
        prompt->ppsDesc[n] = PromptCopyText(description, &failed);
        prompt->ppsFilter[n] = PromptCopyText(codes, &failed);
        prompt->ppsExample[n] = PromptCopyText(example, &failed);
        prompt->ppsPreProFilters[n] = PromptCopyText(filters, &failed);
    }
    // Checked once after the loop: dwLineCount already covers all arrays, so the clear also frees
    // the texts that were copied.
    if (failed) {
        UFClearSearchPrompt(prompt, 0);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    }
    return KT_OK;
}

StatusCode UFGetSearchPrompt(UFInstance *session, UFSearchPromptRequest *request) {
    // The last two fields are touched only from this block version on.
    const bool withValues = request->tHeader.dwVersion >= kPromptValuesFromVersion;
    request->qwLineCount = 0;
    request->ppsDescriptions = nullptr;
    request->ppsFilters = nullptr;
    request->ppsExamples = nullptr;
    request->pqwLineLengths = nullptr;
    if (withValues) {
        request->piLineValues = nullptr;
        request->ppsPreProFilters = nullptr;
    }
    // Every argument above the last set fails alike.
    const uint32_t promptSet = request->qwPromptSet > kPromptLastSetArgument
                                   ? kPromptLastSetArgument + 1
                                   : static_cast<uint32_t>(request->qwPromptSet);
    // An argument such as 0x100000002 arrives here as 7 and fails, where plain narrowing would
    // have made it the valid 2.
    const StatusCode status = CacheSearchPrompt(session, promptSet, request->tHeader.dwVersion);
    if (status == KT_OK) {
        const SearchPrompt &prompt = session->tSearchPrompt;
        request->qwLineCount = prompt.dwLineCount;
        // These pointers last only until the session's prompt is next loaded or cleared, which a
        // Preprocess call with prompt lines also does.
        request->ppsDescriptions = prompt.ppsDesc;
        request->ppsFilters = prompt.ppsFilter;
        request->ppsExamples = prompt.ppsExample;
        request->pqwLineLengths = prompt.pdwLineLen;
        if (withValues) {
            request->piLineValues = prompt.piLineValue;
            request->ppsPreProFilters = prompt.ppsPreProFilters;
        }
    }
    request->tHeader.iStatus = status;
    return status;
}

}  // namespace kt::capture
