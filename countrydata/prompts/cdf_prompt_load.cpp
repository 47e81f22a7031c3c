// Loading and merging the search prompt sets: the generic set 0 with its
// four lines, the alternative sets, each set's line definitions,
// descriptions and examples; and freeing them.
// kt-build: own-unit
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_component.h"
#include "countrydata/cdf_lookup.h"
#include "countrydata/prompts/cdf_prompt_codes.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kGenericLineCount = 4;
constexpr uint32_t kGenericLengths[kGenericLineCount] = {40, 40, 40, 10};
constexpr const char *kGenericDefinitions[kGenericLineCount] = {"", "S", "L", "C"};
// "CDFText" number of the four comma-separated descriptions of the generic lines.
constexpr uint32_t kGenericDescriptionsText = 13;
constexpr const char *kDefaultFilterText = "P11,S,B,P12,P21";
constexpr size_t kKeySize = 64;
constexpr size_t kLineSize = 256;
// Each prompt line costs two 256-byte texts and several key lookups; a
// country has a handful of sets of a few lines. Counts beyond these are
// damaged data, refused before anything is allocated for them.
constexpr int64_t kMostAlternativeSets = 255;
constexpr int64_t kMostLinesPerSet = 255;

StatusCode TooMany(const char *key) { return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, key, 1); }
constexpr uint32_t kLookupBoth = KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS;

StatusCode NoMemory(const char *what) { return _ErrorSignal(KT_ERR_NO_MEMORY, what, 1); }

void FreeLine(PromptLine *line) {
    KTFreeFixed(line->psDescription);
    KTFreeFixed(line->psCodes);
    KTFreeFixed(line->psExample);
    KTFreeFixed(line->psFilterCodes);
    *line = PromptLine{};
}

// A 256-byte text of the line, allocated empty when it has none yet.
bool EnsureText(char **text) {
    if (*text == nullptr) *text = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kPromptTextSize));
    return *text != nullptr;
}

// Step 1: the set count grows to 1 + AlternativeSearchPromptSets.
StatusCode GrowSets(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    PromptBlock *prompts = &cd->tPrompts;
    char key[kKeySize];
    char value[16];
    std::snprintf(key, sizeof key, "%sAlternativeSearchPromptSets", prefix);
    uint64_t wanted = std::max<uint64_t>(prompts->dwSetCount, 1);
    if (GetCDFStr(cd, cdf, section, key, "", value, sizeof value, KT_CDF_LOOKUP_VERSIONS) != 0 && value[0] != '\0') {
        const int64_t alternatives = KTStrVal(value, nullptr);
        if (alternatives > kMostAlternativeSets) return TooMany(key);
        if (alternatives > 0) wanted = std::max<uint64_t>(wanted, 1 + static_cast<uint64_t>(alternatives));
    }
    if (wanted == prompts->dwSetCount) return KT_OK;
    if (wanted > UINT32_MAX) return NoMemory("Couldn't create search prompts");
    void *grown = _ReAllocFixed(prompts->ptSets, 0, wanted * sizeof(PromptSet));
    if (grown == nullptr) return NoMemory("Couldn't create search prompts");
    prompts->ptSets = static_cast<PromptSet *>(grown);
    std::fill(prompts->ptSets + prompts->dwSetCount, prompts->ptSets + wanted, PromptSet{});
    prompts->dwSetCount = static_cast<uint32_t>(wanted);
    return KT_OK;
}

// Step 2: set 0 with the four generic lines, defined by
// "%sGenericSearchPromptLines" and its continuation lines, described by the
// comma-separated fields of "CDFText" text 13.
StatusCode BuildGenericSet(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    PromptSet *set = &cd->tPrompts.ptSets[0];
    set->ptLines = static_cast<PromptLine *>(_AllocFixed(KT_ALLOC_ZERO, kGenericLineCount * sizeof(PromptLine)));
    if (set->ptLines == nullptr) return NoMemory("Generic search prompt line allocation failed");
    set->dwLineCount = kGenericLineCount;

    char descriptions[1024];
    _ResStringX(CountryDataTextModule(), kGenericDescriptionsText, descriptions, sizeof descriptions);
    const char *nextDescription = descriptions;
    char key[kKeySize];
    std::snprintf(key, sizeof key, "%sGenericSearchPromptLines", prefix);
    char definition[kLineSize];
    bool more = GetCDFStr(cd, cdf, section, key, "", definition, sizeof definition, KT_CDF_LOOKUP_VERSIONS) != 0;
    for (uint32_t n = 0; n < kGenericLineCount; ++n) {
        PromptLine *line = &set->ptLines[n];
        if (n > 0) {
            definition[0] = '\0';
            more = more && KTIniGetNextEx(cdf, definition, sizeof definition) != 0;
        }
        line->dwLength = kGenericLengths[n];
        StatusCode status = BuildElementCodes(
            cd, definition[0] != '\0' ? definition : kGenericDefinitions[n], &line->psCodes);
        if (status != KT_OK) return status;
        if (descriptions[0] == '\0') return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, "LoadSearchPromptData", 1);
        if (!EnsureText(&line->psDescription)) return NoMemory("Generic search prompt description allocation failed");
        if (nextDescription != nullptr) {
            nextDescription = KTStrCpyDelim(line->psDescription, nextDescription, kPromptTextSize, ',');
        }
    }
    return KT_OK;
}

// Step 4.1: the set gets exactly `count` lines; lines past it are freed,
// new ones are empty.
StatusCode ResizeSet(PromptSet *set, uint64_t count) {
    if (count > UINT32_MAX) return NoMemory("Optimum search prompt line allocation failed");
    if (count > set->dwLineCount) {
        void *grown = _ReAllocFixed(set->ptLines, 0, count * sizeof(PromptLine));
        if (grown == nullptr) return NoMemory("Optimum search prompt line allocation failed");
        set->ptLines = static_cast<PromptLine *>(grown);
        std::fill(set->ptLines + set->dwLineCount, set->ptLines + count, PromptLine{});
    } else {
        for (uint64_t n = count; n < set->dwLineCount; ++n) FreeLine(&set->ptLines[n]);
        if (count == 0) {
            KTFreeFixed(set->ptLines);
            set->ptLines = nullptr;
        }
    }
    set->dwLineCount = static_cast<uint32_t>(count);
    return KT_OK;
}

// Step 4.2: one line definition "length,specifiers" or "length,$".
StatusCode DefineLine(const CountryData *cd, PromptLine *line, const char *definition, const char *filters) {
    char number[kLineSize];
    const char *rest = KTStrCpyDelim(number, definition, sizeof number, ',');
    line->dwLength = static_cast<uint32_t>(KTStrVal(number, nullptr));
    KTFreeFixed(line->psCodes);
    KTFreeFixed(line->psFilterCodes);
    line->psCodes = line->psFilterCodes = nullptr;
    if (rest != nullptr && rest[0] == '$') {
        line->dwFlags |= KT_CDF_PROMPT_FILTER_LINE;
        return BuildFilterCodes(cd, filters, &line->psFilterCodes);
    }
    line->dwFlags &= ~KT_CDF_PROMPT_FILTER_LINE;
    return BuildElementCodes(cd, rest != nullptr ? rest : "", &line->psCodes);
}

// Step 4 for one set: "%sSearchPromptSet%uLines" gives the line count and,
// in its continuation lines, the line definitions; then the descriptions.
StatusCode LoadSetLines(CountryData *cd, HINI cdf, const char *section, const char *prefix, uint32_t s,
                        const char *filters) {
    PromptSet *set = &cd->tPrompts.ptSets[s];
    char key[kKeySize];
    char work[kLineSize];
    std::snprintf(key, sizeof key, "%sSearchPromptSet%uLines", prefix, s);
    if (GetCDFStr(cd, cdf, section, key, "", work, sizeof work, KT_CDF_LOOKUP_VERSIONS) == 0) return KT_OK;
    const char *end = work;
    const int64_t count = KTStrIntMax(work, KT_STRINT_SKIP_BLANKS, &end);
    if (end == work || count < 0) return KT_OK;
    if (count > kMostLinesPerSet) return TooMany(key);
    StatusCode status = ResizeSet(set, static_cast<uint64_t>(count));
    for (uint32_t n = 0; status == KT_OK && n < set->dwLineCount; ++n) {
        // Without a continuation line the line keeps what it had; the work
        // text then still holds the previous line (or the count).
        if (KTIniGetNextEx(cdf, work, sizeof work) == 0 && work[0] != '\0') continue;
        status = DefineLine(cd, &set->ptLines[n], work, filters);
    }
    for (uint32_t n = 0; status == KT_OK && n < set->dwLineCount; ++n) {
        PromptLine *line = &set->ptLines[n];
        if (!EnsureText(&line->psDescription)) return NoMemory("Allocation for search prompt description failed");
        std::snprintf(key, sizeof key, "%sSearchPromptSet%uLine%u", prefix, s, n + 1);
        GetCDFStr(cd, cdf, section, key, line->psDescription, line->psDescription, kPromptTextSize, kLookupBoth);
    }
    return status;
}

// Step 5: the example of every line, when its key holds a text.
StatusCode LoadExamples(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    PromptBlock *prompts = &cd->tPrompts;
    for (uint32_t s = 0; s < prompts->dwSetCount; ++s) {
        PromptSet *set = &prompts->ptSets[s];
        for (uint32_t n = 0; n < set->dwLineCount; ++n) {
            PromptLine *line = &set->ptLines[n];
            if (!EnsureText(&line->psExample)) return NoMemory("Example search prompt allocation failed");
            char key[kKeySize];
            char example[kPromptTextSize];
            std::snprintf(key, sizeof key, "%sSearchPromptSet%uLine%uExample", prefix, s, n + 1);
            if (GetCDFStr(cd, cdf, section, key, "", example, sizeof example, KT_CDF_LOOKUP_VERSIONS) != 0 &&
                example[0] != '\0') {
                KTStrCpyMax(line->psExample, example, kPromptTextSize);
            }
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode LoadSearchPromptData(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    if (prefix == nullptr) prefix = "";
    const bool first = cd->tPrompts.dwSetCount == 0;
    StatusCode status = GrowSets(cd, cdf, section, prefix);
    if (status == KT_OK && first) status = BuildGenericSet(cd, cdf, section, prefix);
    if (status != KT_OK) return status;
    char filters[kLineSize];
    GetCDFStr(cd, cdf, section, "JXTPreProFilters", kDefaultFilterText, filters, sizeof filters,
              KT_CDF_LOOKUP_VERSIONS);
    for (uint32_t s = 0; status == KT_OK && s < cd->tPrompts.dwSetCount; ++s) {
        status = LoadSetLines(cd, cdf, section, prefix, s, filters);
    }
    if (status == KT_OK) status = LoadExamples(cd, cdf, section, prefix);
    return status;
}

void DestroySearchPromptData(CountryData *cd) {
    PromptBlock *prompts = &cd->tPrompts;
    for (uint32_t s = 0; s < prompts->dwSetCount; ++s) {
        PromptSet *set = &prompts->ptSets[s];
        for (uint32_t n = 0; n < set->dwLineCount; ++n) FreeLine(&set->ptLines[n]);
        KTFreeFixed(set->ptLines);
    }
    KTFreeFixed(prompts->ptSets);
    prompts->ptSets = nullptr;
    prompts->dwSetCount = 0;
}

}  // namespace kt::cdf
