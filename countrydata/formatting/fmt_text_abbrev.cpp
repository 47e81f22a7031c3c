// Abbreviations of an element's text: the layout's own list, or the
// country data's, applied entry by entry to the sub-item parts of the text.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/words/cdf_words.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_text_steps.h"
#include "kt_list.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kTextLimit = kElementTextSize - 1;

bool SameIgnoringCase(const char *text, const char *word, size_t length) {
    return _StrNICmp(text, word, length) == 0;
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bounds [begin, end) of sub-item part `part` of the text; false when
// the text has fewer parts.
bool PartBounds(const char *text, uint32_t part, size_t *begin, size_t *end) {
    const char *start = text;
    for (uint32_t n = 0; n < part; ++n) {
        start = std::strchr(start, kSubItemSeparator);
        if (start == nullptr) return false;
        ++start;
    }
    const char *stop = std::strchr(start, kSubItemSeparator);
    *begin = static_cast<size_t>(start - text);
    *end = stop != nullptr ? static_cast<size_t>(stop - text) : std::strlen(text);
    return true;
}

uint32_t PartCount(const char *text) {
    uint32_t count = 1;
    for (const char *p = text; (p = std::strchr(p, kSubItemSeparator)) != nullptr; ++p) ++count;
    return count;
}

// S: the part begins with the from-text followed by its end, white space
// or byte 17.
void ApplyStart(const AbbreviationRecord &entry, char *text, size_t begin, size_t end) {
    const size_t length = std::strlen(entry.sText);
    if (length == 0 || length > end - begin || !SameIgnoringCase(text + begin, entry.sText, length)) return;
    const char next = text[begin + length];
    if (begin + length != end && !IsWhite(next) && next != kSubItemSeparator) return;
    ReplaceSpan(text, kTextLimit, begin, length, entry.sAbbreviation);
}

// X: the whole text is cut at the position the to-text gives.
void ApplyCut(const AbbreviationRecord &entry, char *text) {
    const int64_t position = KTStrVal(entry.sAbbreviation, nullptr);
    if (position >= 0 && static_cast<uint64_t>(position) < std::strlen(text)) text[position] = '\0';
}

// M, E, T, D: each word of the part, the first matching kind winning.
void ApplyWords(const AbbreviationRecord &entry, char *text, size_t begin, size_t end) {
    const size_t length = std::strlen(entry.sText);
    if (length == 0) return;
    const std::string_view to(entry.sAbbreviation);
    size_t word = begin;
    while (word < end) {
        size_t wordEnd = word;
        while (wordEnd < end && text[wordEnd] != ' ') ++wordEnd;
        const size_t wordLength = wordEnd - word;
        const bool begins = wordLength >= length && SameIgnoringCase(text + word, entry.sText, length);
        size_t replaceAt = end;   // none
        if ((entry.qwFlags & kWordFlagMiddle) != 0 && begins && wordLength == length) {
            replaceAt = word;
        } else if ((entry.qwFlags & kWordFlagEnd) != 0 && begins && word + length == end) {
            replaceAt = word;
        } else if ((entry.qwFlags & kWordFlagAfterBlank) != 0 && begins) {
            replaceAt = word;
        } else if ((entry.qwFlags & kWordFlagSuffix) != 0 && wordLength >= length &&
                   SameIgnoringCase(text + wordEnd - length, entry.sText, length)) {
            replaceAt = wordEnd - length;
        }
        if (replaceAt != end) {
            const size_t before = std::strlen(text);
            ReplaceSpan(text, kTextLimit, replaceAt, length, to);
            const size_t after = std::strlen(text);
            // The part's end moves with the text; a cut at the limit may
            // have taken the part's end away.
            const size_t shifted = end + after - before;
            end = shifted < after ? shifted : after;
            wordEnd = wordEnd + after - before;
        }
        // On to the word after the next blank.
        if (wordEnd >= end) break;
        word = wordEnd + 1;
    }
}

bool Applies(const AbbreviationRecord &entry, uint32_t object, uint32_t level, uint32_t item) {
    return entry.dwObject == object && (entry.dwLevel == kNone || entry.dwLevel == level) &&
           (entry.dwItem == kNone || entry.dwItem == item);
}

void ApplyToPart(const AbbreviationRecord &entry, char *text, uint32_t part) {
    size_t begin = 0, end = 0;
    if (!PartBounds(text, part, &begin, &end)) return;
    if ((entry.qwFlags & kWordFlagStart) != 0) {
        ApplyStart(entry, text, begin, end);
    } else if ((entry.qwFlags & kWordFlagWhole) != 0) {
        ApplyCut(entry, text);
    }
    if ((entry.qwFlags & (kWordFlagMiddle | kWordFlagEnd | kWordFlagAfterBlank | kWordFlagSuffix)) == 0) return;
    if (!PartBounds(text, part, &begin, &end)) return;
    ApplyWords(entry, text, begin, end);
}

}  // namespace

void ApplyAbbreviations(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, char *text) {
    HLIST list = spec->hAbbreviations != nullptr ? spec->hAbbreviations : spec->ptCountry->tWords.hAbbreviations;
    uint64_t count = 0;
    if (list != nullptr && KTListEntries(list, &count) != KT_OK) count = 0;
    for (uint64_t n = 0; n < count; ++n) {
        AbbreviationRecord entry;
        if (KTListGet(list, n, &entry) != KT_OK) break;
        if (!Applies(entry, object, level, item)) continue;
        const uint32_t parts = PartCount(text);
        if (entry.dwSubItem != kNone && entry.dwSubItem >= parts) continue;
        if (entry.dwSubItem != kNone) {
            ApplyToPart(entry, text, entry.dwSubItem);
        } else {
            for (uint32_t part = 0; part < parts; ++part) ApplyToPart(entry, text, part);
        }
    }
    KTStrTrim(text, text);
}

}  // namespace kt::cdf
