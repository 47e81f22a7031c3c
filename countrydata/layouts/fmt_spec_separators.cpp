// Element separators and element extras of a layout: the definitions
// "{default}S11{before^after}..." (ElementSeparator) and
// "S11{prefix^suffix}..." (ElementExtras), applied to the elements they
// name.
#include <algorithm>
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_spec_steps.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Parses the separator and extras definitions and stores the resulting texts in the layout's
// elements. The two Handle functions read the definition from the layout keys and pass it to the
// matching Set function, which can also be called directly with a new definition. Both cut the
// text at each closing brace, parse the specifier in front of the opening brace and look for
// elements with the same four values. The elements must therefore exist already, so this runs
// after the address lines are parsed.
constexpr size_t kEntrySize = 24;         // an entry: at most 23 characters
constexpr size_t kDefinitionSize = 256;
constexpr const char *kSingleLineSeparator = ", ";

// All four values must agree. A part left at kNone matches only an element that has kNone there
// too; it is not a wildcard.
bool SameValues(const FormatElement &e, uint32_t object, uint32_t level, uint32_t item, uint32_t sub) {
    return e.dwObject == object && e.dwLevel == level && e.dwItem == item && e.dwSubItem == sub;
}

// The element can share its line: it is not alone on a line of its own.
bool SharesLine(const FormatSpec *spec, uint32_t e) {
    const FormatElement &el = spec->ptElements[e];
    if (el.dwFirstLine != el.dwLastLine) return true;
    if (e > 0 && spec->ptElements[e - 1].dwLastLine == el.dwFirstLine) return true;
    if (e + 1 < spec->dwElementCount && spec->ptElements[e + 1].dwFirstLine == el.dwFirstLine) return true;
    return false;
}

}  // namespace

StatusCode SetElementSeparators(FormatSpec *spec, const char *definition, int reset) {
    // The definition is kept as given, before it is known whether it or the variation's own will
    // be used.
    KTStrCpyMax(spec->sSeparatorDefinition, definition != nullptr ? definition : "",
                sizeof spec->sSeparatorDefinition);
    if (reset != 0) {
        spec->sDefaultSeparator[0] = '\0';
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            FormatElement &el = spec->ptElements[e];
            el.sSeparatorBefore[0] = '\0';
            el.sSeparatorAfter[0] = '\0';
            el.qwFlags &= ~static_cast<uint64_t>(KT_FMT_ELEM_OWN_SEPARATORS);
        }
    }
    if (definition == nullptr) return KT_OK;
    // A definition that does not begin with a brace gives way to the variation's separator text.
    // If that has no brace either, the function ends and the separators stay as they are.
    const char *text =
        definition[0] == '{' ? definition : spec->ptCountry->atVariations[spec->dwVariation].sElementSeparator;
    if (text[0] != '{') return KT_OK;
    // For "{, }S11{ ^-}" the default becomes ", " and the loop then sees the entry "S11{ ^-",
    // which gives a space before and "-" after.
    const char *next = KTStrCpyDelim(spec->sDefaultSeparator, text + 1, sizeof spec->sDefaultSeparator, '}');
    while (next != nullptr) {
        char entry[kEntrySize];
        next = KTStrCpyDelim(entry, next, sizeof entry, '}');
        const char *start = entry;
        while (*start == ' ') ++start;
        uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
        ParseSpecifier(start, &object, &level, &item, &sub, nullptr);
        const char *brace = std::strchr(start, '{');
        // Entries without a known object or an opening brace are skipped, which also disposes of
        // the empty rest after the last closing brace.
        if (object == kNone || brace == nullptr) continue;
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            FormatElement &el = spec->ptElements[e];
            if (!SameValues(el, object, level, item, sub)) continue;
            const char *after = SplitAtDivider(brace + 1, el.sSeparatorBefore, sizeof el.sSeparatorBefore);
            // An empty second half leaves the element's present separator in place.
            if (after != nullptr && after[0] != '\0') KTStrCpyMax(el.sSeparatorAfter, after, sizeof el.sSeparatorAfter);
            if (spec->bSingleLine != 0) {
                // On a single line, a separator equal to the default becomes a comma and space,
                // while a different one is kept. The comparison needs the default as defined,
                // which is why the default itself is replaced only after the loop.
                if (std::strcmp(el.sSeparatorBefore, spec->sDefaultSeparator) == 0)
                    KTStrCpyMax(el.sSeparatorBefore, kSingleLineSeparator, sizeof el.sSeparatorBefore);
                if (std::strcmp(el.sSeparatorAfter, spec->sDefaultSeparator) == 0)
                    KTStrCpyMax(el.sSeparatorAfter, kSingleLineSeparator, sizeof el.sSeparatorAfter);
            }
            el.qwFlags |= KT_FMT_ELEM_OWN_SEPARATORS;
            break;   // only the first element with these values
        }
    }
    if (spec->bSingleLine != 0) KTStrCpyMax(spec->sDefaultSeparator, kSingleLineSeparator, sizeof spec->sDefaultSeparator);
    return KT_OK;
}

StatusCode SetElementAdditions(FormatSpec *spec, const char *definition, int reset) {
    // A leading space makes the definition add to the present extras: " S11{(^)}" keeps those of
    // other elements, while "S11{(^)}" clears them all first. An empty definition clears as well.
    if (reset != 0 || (definition != nullptr && definition[0] != ' ')) {
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            spec->ptElements[e].sPrefix[0] = '\0';
            spec->ptElements[e].sSuffix[0] = '\0';
        }
    }
    if (definition == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    for (const char *next = definition; next != nullptr;) {
        char entry[kEntrySize];
        next = KTStrCpyDelim(entry, next, sizeof entry, '}');
        const char *start = entry;
        while (*start == ' ') ++start;
        if (*start == '\0') continue;
        char specifier[4];
        // The buffer takes the three characters of the specifier, and the text proper starts after
        // the brace: "S11{(^)" gives "S11" and "(^)".
        KTStrCpyMax(specifier, start, sizeof specifier);
        uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
        status = ParseEntrySpecifier(spec, specifier, &object, &level, &item, &sub);
        if (status != KT_OK) continue;
        const char *rest = std::strlen(start) >= 4 ? start + 4 : "";
        // Unlike the separators, extras go to every element with these values.
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            FormatElement &el = spec->ptElements[e];
            if (!SameValues(el, object, level, item, sub)) continue;
            const char *text = rest;
            // Each leading @ raises the skip count by one and is not printed: "@@-" adds 2 and
            // leaves "-" as the prefix.
            while (*text == '@') {
                ++el.dwSkipCount;
                ++text;
            }
            // A bracketed prefix is printed only where the element can
            // share its line with other elements.
            if ((*text == '[' || *text == '(') && !SharesLine(spec, e)) continue;
            const char *after = SplitAtDivider(text, el.sPrefix, sizeof el.sPrefix);
            KTStrCpyMax(el.sSuffix, after != nullptr ? after : "", sizeof el.sSuffix);
        }
    }
    return status;
}

StatusCode HandleElementAdditions(FormatSpec *spec, HINI ini, const char *section) {
    char value[kDefinitionSize];
    FormatGetKey(spec, ini, section, "ElementExtras", "", value, sizeof value);
    return SetElementAdditions(spec, value, 0);
}

// Passes reset as 0, so separators already on the elements stay unless an entry replaces them.
StatusCode HandleElementSeparators(FormatSpec *spec, HINI ini, const char *section) {
    char value[kDefinitionSize];
    FormatGetKey(spec, ini, section, "ElementSeparator", "", value, sizeof value);
    return SetElementSeparators(spec, value, 0);
}

}  // namespace kt::cdf
