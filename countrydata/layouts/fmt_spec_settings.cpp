// The element settings of a layout read after its lines: exclusions,
// abbreviate and capitalise marks, character substitutions and line
// terminators.
#include <algorithm>
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_spec_steps.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Applies settings to a layout whose elements already stand in spec->ptElements; a step touches
// just the elements present when it runs. The steps read a key, cut its text into entries with
// KTStrCpyDelim until that gives null, and resolve an entry to object, level, item and sub-item.
// Exclusions and terminators need all four values equal, while the abbreviate and capitalise marks
// treat an open value as matching any. Exclusions shorten the element array, marks and terminators
// are written into the elements, and character substitutions go to a list of their own in the
// layout.
constexpr size_t kSettingSize = 256;
constexpr size_t kSpecifierEntrySize = 12;     // AbbreviateItem entries: at most 11 characters
constexpr size_t kTerminatorEntrySize = 12;    // LineTerminator entries: at most 11 characters
constexpr size_t kGlobalListSize = 256;

// 1 when the specifier value matches the element value (KT_CDF_NONE: any).
bool Matches(uint32_t specified, uint32_t value) { return specified == kNone || specified == value; }

// Sets the mark on every element the specifier matches (any where the
// specifier leaves a value open).
void MarkMatching(FormatSpec *spec, const char *specifier, uint64_t mark) {
    uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
    ParseSpecifier(specifier, &object, &level, &item, &sub, nullptr);
    // Only level, item and sub-item may be left open; an open object marks nothing.
    if (object == kNone) return;
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
        FormatElement &el = spec->ptElements[e];
        if (el.dwObject == object && Matches(level, el.dwLevel) && Matches(item, el.dwItem) &&
            Matches(sub, el.dwSubItem)) {
            el.qwFlags |= mark;
        }
    }
}

// Only the first byte counts, so a lone character can serve as the key for a whole entry. The
// bytes are compared as unsigned: 0xE9 counts as 233 and sorts after ASCII instead of before it.
int CompareFirstCharacter(const void *key, const void *entry, void *) {
    return static_cast<int>(*static_cast<const unsigned char *>(key)) -
           static_cast<int>(*static_cast<const unsigned char *>(entry));
}

}  // namespace

// The position and flags that KTCDF_GetItemPosition also gives are dropped, as the callers compare
// just the four values.
StatusCode ParseEntrySpecifier(FormatSpec *spec, const char *text, uint32_t *object, uint32_t *level, uint32_t *item,
                               uint32_t *sub) {
    uint32_t position = 0;
    uint64_t flags = 0;
    return KTCDF_GetItemPosition(spec->ptCountry, text, &position, object, level, item, sub, &flags);
}

StatusCode ProcessExclusions(FormatSpec *spec, HINI ini, const char *section) {
    char value[kSettingSize];
    FormatGetKey(spec, ini, section, "ExcludeItem", "", value, sizeof value);
    StatusCode status = KT_OK;
    for (const char *next = value; next != nullptr;) {
        char specifier[kSettingSize];
        next = KTStrCpyDelim(specifier, next, sizeof specifier, ' ');
        // An empty piece, as between two blanks, is passed over and leaves the status as it was.
        if (specifier[0] == '\0') continue;
        uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
        status = ParseEntrySpecifier(spec, specifier, &object, &level, &item, &sub);
        if (status != KT_OK) continue;
        for (uint32_t e = 0; e < spec->dwElementCount;) {
            const FormatElement &el = spec->ptElements[e];
            // An open value is no wildcard here: kNone equals only an element whose own value is
            // kNone.
            const bool remove = el.dwObject == object && el.dwLevel == level && el.dwItem == item &&
                                el.dwSubItem == sub && (el.qwFlags & KT_FMT_ELEM_EXPLICIT) == 0;
            if (!remove) {
                ++e;
                continue;
            }
            // The text is freed before the move, which overwrites this element's pointer to it.
            KTFreeFixed(el.psText);
            // Closes the gap: with 5 elements and e = 2, the 5 - 2 - 1 = 2 later ones move down,
            // and for the last element nothing moves. The texts of the moved elements go with
            // them, so the stale copy left behind the new end must not be freed.
            std::memmove(&spec->ptElements[e], &spec->ptElements[e + 1],
                         sizeof(FormatElement) * (spec->dwElementCount - e - 1));
            --spec->dwElementCount;   // the element moved into place e is examined next
        }
    }
    return status;
}

StatusCode ProcessAbbreviations(FormatSpec *spec, HINI ini, const char *section) {
    CountryData *cd = spec->ptCountry;
    // Reads straight into the country data's buffer, so the text of the layout handled before is
    // replaced.
    FormatGetKey(spec, ini, section, "AbbreviateItem", "", cd->sAbbreviateItem, sizeof cd->sAbbreviateItem);
    for (const char *next = cd->sAbbreviateItem; next != nullptr;) {
        char specifier[kSpecifierEntrySize];
        next = KTStrCpyDelim(specifier, next, sizeof specifier, ' ');
        if (specifier[0] != '\0') MarkMatching(spec, specifier, KT_FMT_ELEM_ABBREVIATE);
    }
    return KT_OK;
}

StatusCode ProcessCapitalisation(FormatSpec *spec, HINI ini, const char *section) {
    char value[kSettingSize];
    FormatGetKey(spec, ini, section, "CapitaliseItem", "", value, sizeof value);
    for (const char *next = value; next != nullptr;) {
        char name[kSettingSize];
        next = KTStrCpyDelim(name, next, sizeof name, ' ');
        if (name[0] == '\0') continue;
        char list[kGlobalListSize] = "";
        int found = 0;
        // The name is tried as a global element first; only when none is found is it taken as a
        // specifier itself.
        const StatusCode status =
            KTCDF_GlobalFormat(spec->ptCountry, name, 1, nullptr, 0, list, sizeof list, &found);
        // Ends the whole step, and marks set for earlier names stay.
        if (status != KT_OK) return status;
        if (found == 0) {
            MarkMatching(spec, name, KT_FMT_ELEM_CAPITALISE);
            continue;
        }
        // The list of a global element is divided by commas, unlike the key's own text, which is
        // divided by blanks.
        for (const char *entry = list; entry != nullptr;) {
            char specifier[kSettingSize];
            entry = KTStrCpyDelim(specifier, entry, sizeof specifier, ',');
            if (specifier[0] != '\0') MarkMatching(spec, specifier, KT_FMT_ELEM_CAPITALISE);
        }
    }
    return KT_OK;
}

StatusCode CreateCharacterSubstitutions(FormatSpec *spec, HINI ini, const char *section) {
    HLIST list = _ListCreate(0, &CompareFirstCharacter, KT_LIST_STRINGS, nullptr);
    if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Creating character substitutions", 1);
    FormatHoldList(list);
    // Stored before the key is read, so a layout without the key has an empty list and not a null
    // one.
    spec->hCharSubstitutions = list;
    char line[kSettingSize];
    if (FormatGetKey(spec, ini, section, "CharacterSubstitutions", "", line, sizeof line) == 0) return KT_OK;
    HINI lines = ini != nullptr ? ini : spec->ptCountry->hCdf;
    do {
        // A usable line has the character, the divider and at least one replacement character. In
        // this do-while loop, continue goes to the condition, which reads the next line, so a
        // short line does not end the reading.
        if (std::strlen(line) < 3) continue;
        // The second character divides the one replaced from its replacement.
        char entry[kSettingSize];
        // Drops the divider: "x=yz" is stored as "xyz", the replaced character first, where
        // CompareFirstCharacter looks for it.
        entry[0] = line[0];
        KTStrCpyMax(entry + 1, line + 2, sizeof entry - 1);
        const StatusCode status = _ListAdd(list, entry, nullptr);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(lines, line, sizeof line) != 0);
    return KT_OK;
}

StatusCode HandleLineTerminators(FormatSpec *spec, HINI ini, const char *section) {
    char value[128];
    FormatGetKey(spec, ini, section, "LineTerminator", "", value, sizeof value);
    // The key counts only when it starts with '{'; otherwise the variation's text is used, and if
    // that has no '{' either, the terminators stay as they are.
    const char *text = value[0] == '{' ? value : spec->ptCountry->atVariations[spec->dwVariation].sLineTerminator;
    if (text[0] != '{') return KT_OK;
    char entry[kTerminatorEntrySize];
    // The text up to the first '}' is the default and each later entry ends at a '}'. "{a}XYZ
    // b^c}" gives the default "a" and the entry "XYZ b^c".
    const char *next = KTStrCpyDelim(spec->sDefaultTerminator, text + 1, sizeof spec->sDefaultTerminator, '}');
    StatusCode status = KT_OK;
    while (next != nullptr) {
        next = KTStrCpyDelim(entry, next, sizeof entry, '}');
        const char *start = entry;
        while (*start == ' ') ++start;
        if (*start == '\0') continue;
        uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
        char specifier[4];
        KTStrCpyMax(specifier, start, sizeof specifier);
        status = ParseEntrySpecifier(spec, specifier, &object, &level, &item, &sub);
        if (status != KT_OK) continue;
        // The specifier takes three characters and the fourth is skipped, so "XYZ b^c" leaves
        // "b^c". The length test keeps start + 4 from passing the end of a short entry.
        const char *rest = std::strlen(start) >= 4 ? start + 4 : "";
        char followed[KT_FMT_SHORT_TEXT_SIZE];
        const char *divider = SplitAtDivider(rest, followed, sizeof followed);
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            FormatElement &el = spec->ptElements[e];
            if (el.dwObject != object || el.dwLevel != level || el.dwItem != item || el.dwSubItem != sub) continue;
            // Written for each matching element even when empty, so an entry with only a specifier
            // clears this text.
            KTStrCpyMax(el.sTerminatorIfFollowed, followed, sizeof el.sTerminatorIfFollowed);
            // The element gets a terminator of its own only from text after the divider; "b" and
            // "b^" both leave sTerminator and its flag alone.
            if (divider != nullptr && divider[0] != '\0') {
                KTStrCpyMax(el.sTerminator, divider, sizeof el.sTerminator);
                el.qwFlags |= KT_FMT_ELEM_OWN_TERMINATOR;
            }
        }
    }
    return status;
}

const char *SplitAtDivider(const char *text, char *before, size_t size) {
    // The hex escape ends at '^', which is no hex digit, so the set holds three characters.
    const size_t length = std::strcspn(text, "\xAC^*");
    // One is added for the terminator: "ab^c" has length 2, so 3 bytes are allowed and before
    // becomes "ab". The result is taken from text, so cutting before short does not shift it.
    KTStrCpyMax(before, text, std::min(length + 1, size));
    return text[length] != '\0' ? text + length + 1 : nullptr;
}

}  // namespace kt::cdf
