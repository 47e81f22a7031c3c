// The name element codes of an instance and the per-search parsing of its
// name tokens: their order, which token holds the whole name, forename,
// middle name and title, the input title with its gender, and the family
// name that the scans search for.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/rules/names/rules_names_match.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace kt::engine {
namespace {

// The object pattern of a plain person component.
constexpr uint64_t kNamesPersonBits = 0x800;
constexpr char kNamesUnknownGender = 'A';

bool NamesItemIs(const OLT &item, const NameElement &element) {
    return item.wLevel == element.level && item.wTag == element.tag;
}

// Moves the first plain person token of each input line behind the other
// ones of that line (whole records exchanged through one work record).
StatusCode NamesSortTokens(EngineTokenArray *tokens) {
    auto *work = static_cast<EngineToken *>(_AllocFixed(0, sizeof(EngineToken)));
    if (work == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: SortTokens", 1);
    bool havePrevious = false;
    uint32_t previousLine = 0;
    for (uint32_t i = 0; i < tokens->count; ++i) {
        EngineToken *token = &tokens->records[i];
        if (token->userBits != kNamesPersonBits) continue;
        if (havePrevious && token->inputLine == previousLine && i > 0) {
            std::memcpy(work, &tokens->records[i - 1], sizeof(EngineToken));
            std::memcpy(&tokens->records[i - 1], token, sizeof(EngineToken));
            std::memcpy(token, work, sizeof(EngineToken));
        }
        havePrevious = true;
        previousLine = token->inputLine;
    }
    KTFreeFixed(work);
    return KT_OK;
}

// Finds an input title at the start of the token's text.
void NamesMakeTitleEntry(EngineInstance *instance, NameState &names, uint32_t tokenIndex) {
    const EngineWordSettings &words = instance->words;
    uint32_t index = 0;
    uint32_t length = 0;
    if (words.titles.count == 0) return;
    if (ScanResources(words.titles.count, words.titles.words, instance->input.names.records[tokenIndex].text, 0,
                      &index, &length, 0) == 0) {
        return;
    }
    const NameElement &title = names.elements[kNameTitle];
    names.titleEntry = MapEntry{};
    names.titleEntry.token = tokenIndex;
    names.titleEntry.first = 0;
    names.titleEntry.last = static_cast<int32_t>(length);
    names.titleEntry.objectCode = title.objectCode;
    names.titleEntry.level = title.level;
    names.titleEntry.tag = title.tag;
    const uint8_t gender = words.titleGenders != nullptr ? words.titleGenders[index] : 0;
    names.gender = gender != 0 ? static_cast<char>(gender) : kNamesUnknownGender;
}

}  // namespace

StatusCode CreateNameSettings(EngineInstance *instance) {
    if (instance == nullptr) return KT_OK;
    // A country without name elements keeps no name state.
    if (instance->settings.country != kCountryGbr) {
        ReleaseNameState(instance);
        return KT_OK;
    }
    NameState *state = NameStateOf(instance);
    if (state == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Name state allocation", 1);
    NameState &names = *state;
    names.elements[kNameWhole] = NameElement{KT_OBJ_PERSON, 0, 0};
    names.elements[kNameForename] = NameElement{KT_OBJ_PERSON, 1, 0};
    names.elements[kNameMiddle] = NameElement{KT_OBJ_PERSON, 1, 1};
    names.elements[kNameTitle] = NameElement{KT_OBJ_PERSON, 1, 2};
    return KT_OK;
}

StatusCode ParseNameComponents(EngineInstance *instance) {
    if (instance == nullptr) return KT_OK;
    // Without a name state (every country but GBR) there are no name
    // elements: the name tokens cannot be told apart, and the search goes
    // on without names.
    if (NameStateOf(static_cast<const EngineInstance *>(instance)) == nullptr) {
        instance->input.namesPresent = 0;
        return KT_OK;
    }
    NameState &names = *NameStateOf(instance);
    names.text[0] = '\0';
    names.titleEntry = MapEntry{};
    names.hasTitle = names.hasForename = names.hasMiddle = 0;
    names.gender = kNamesUnknownGender;
    if (names.elements[kNameWhole].objectCode != KT_OBJ_PERSON) {
        instance->input.namesPresent = 0;
        return KT_OK;
    }
    EngineTokenArray &tokens = instance->input.names;
    const StatusCode status = NamesSortTokens(&tokens);
    if (status != KT_OK) return status;

    constexpr int32_t kNone = -1;
    int32_t whole = kNone, forename = kNone, middle = kNone, title = kNone;
    int32_t titleTried = kNone;  // the title token last looked at for a title
    for (uint32_t i = 0; i < tokens.count; ++i) {
        const EngineToken &token = tokens.records[i];
        const uint32_t items = token.userCount < kEngineTokenItems ? token.userCount : kEngineTokenItems;
        for (uint32_t k = 0; k < items; ++k) {
            const OLT &item = token.userItems[k];
            const auto at = static_cast<int32_t>(i);
            if (NamesItemIs(item, names.elements[kNameWhole])) whole = at;
            if (NamesItemIs(item, names.elements[kNameForename])) {
                forename = at;
                names.hasForename = 1;
            }
            if (NamesItemIs(item, names.elements[kNameMiddle])) {
                middle = at;
                names.hasMiddle = 1;
            }
            if (NamesItemIs(item, names.elements[kNameTitle])) {
                title = at;
                names.hasTitle = 1;
            }
            if (title != kNone && title != titleTried && names.titleEntry.objectCode == 0) {
                titleTried = title;
                NamesMakeTitleEntry(instance, names, static_cast<uint32_t>(title));
            }
        }
    }
    if (whole == kNone) instance->input.namesPresent = 0;
    if (whole != kNone && whole != forename && whole != middle && whole != title) {
        KTStrCpyMax(names.text, tokens.records[whole].text, sizeof names.text);
        return KT_OK;
    }
    FindFamilyName(tokens.records, tokens.count, instance->words.surnamePrefixes, instance->words.namePostfixes,
                   names.text, sizeof names.text);
    return KT_OK;
}

}  // namespace kt::engine
