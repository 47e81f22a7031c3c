// AUS: the secondary-information word lists of the settings, built from the
// data set's definitions "F|L,N|S|O,word,word...". The full list gets the
// two letters and the first word per definition; the complete list gets,
// per word, the definition's full-list index as "%-3lu" and the word.
#include <cstdio>
#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/settings/vrc_settings_steps.h"

namespace kt::vrc {
namespace {

constexpr size_t kDefinitionSize = 256;
constexpr size_t kSecInfoWordSize = 96;     // a word of at most 95 characters
constexpr size_t kSecInfoEntrySize = 256;   // a list entry of at most 255 characters
constexpr uint64_t kLastIndex = 999; // indexes are written in three characters

bool IsOneOf(char ch, const char *letters) {
    const char upper = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(ch)]);
    return upper != '\0' && std::strchr(letters, upper) != nullptr;
}

// The next field of the word list, trimmed; NULL after the last one.
const char *NextWord(char (&word)[kSecInfoWordSize], const char *text) {
    const char *next = KTStrCpyDelim(word, text, sizeof word, ',');
    KTStrTrim(word, word);
    return next;
}

StatusCode AddDefinition(const SecInfoLists &lists, const char *definition) {
    if (!IsOneOf(definition[0], "FL") || definition[1] != ',' || !IsOneOf(definition[2], "NSO") ||
        definition[3] != ',') {
        return KT_OK;
    }
    char word[kSecInfoWordSize];
    const char *next = NextWord(word, definition + 4);
    if (word[0] == '\0') return KT_OK;

    char entry[kSecInfoEntrySize];
    std::snprintf(entry, sizeof entry, "%c%c%s", gachAnsiUpperCase[static_cast<unsigned char>(definition[0])],
                  gachAnsiUpperCase[static_cast<unsigned char>(definition[2])], word);
    uint64_t index = 0;
    StatusCode status = _ListAdd(lists.hFullList, entry, &index);
    if (status != KT_OK || index > kLastIndex) return status;

    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%-3lu", static_cast<unsigned long>(index));
    for (;;) {
        if (word[0] != '\0') {
            std::snprintf(entry, sizeof entry, "%s%s", prefix, word);
            status = _ListAdd(lists.hCompleteList, entry, nullptr);
            if (status != KT_OK) return status;
        }
        if (next == nullptr) return KT_OK;
        next = NextWord(word, next);
    }
}

StatusCode FillLists(const SecInfoLists &lists, CountryData *ptCountry, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        char definition[kDefinitionSize] = {};
        StatusCode status = KTCDF_GetSecondaryInfo(ptCountry, i, definition, sizeof definition);
        if (status == KT_OK) status = AddDefinition(lists, definition);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode BuildSecInfoResources(VerifySettings &settings, CountryData *ptCountry, uint32_t bFormatSecondaryInfo) {
    auto *resources = static_cast<SecInfoResources *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SecInfoResources)));
    if (resources == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Creating secondary info resource storage", 1);
    }
    settings.ptSecInfoResources = resources;
    resources->bFormatSecondaryInfo = bFormatSecondaryInfo;

    SecInfoLists lists{};
    StatusCode status = CreateSecInfoLists(&lists.hFullList, &lists.hCompleteList);
    if (status != KT_OK) {
        return _ErrorSignal(status, "VRC: Couldn't allocate secondary info parsing resource storage", 0);
    }
    uint64_t count = 0;
    status = KTCDF_SecondaryInfoCount(ptCountry, &count);
    if (status == KT_OK) status = FillLists(lists, ptCountry, count);
    if (status != KT_OK) {
        KTListDelete(lists.hFullList);
        KTListDelete(lists.hCompleteList);
        return status;
    }
    resources->tLists = lists;
    resources->qwDefinitionCount = count;
    return KT_OK;
}

}  // namespace kt::vrc
