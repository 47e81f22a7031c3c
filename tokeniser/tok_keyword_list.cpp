// Keyword lists of the country data: does a text begin with the keyword of
// one of the list's entries, how much of the text it covers and which
// marker characters the keyword carries. Entries are read in place.
#include <cstring>

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

constexpr const char kKeywordMarkers[] = "*?!#^$&~";   // bit n for character n

uint32_t KeywordMarkerBit(char c) {
    if (c == '\0') return 0;
    const char *found = std::strchr(kKeywordMarkers, c);
    return found != nullptr ? 1u << (found - kKeywordMarkers) : 0;
}

bool KeywordIsAlphanumeric(unsigned char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

bool KeywordIsDigit(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_DIGIT) != 0; }

// A control character that pre-processing leaves behind a blank as a mark.
bool KeywordIsControlMark(unsigned char c) { return (c >= 1 && c <= 31) || c == 127; }

// The keyword of the entry's field (from 1) and its markers.
struct KeywordField {
    const char *keyword;
    size_t length;
    uint32_t markers;
};

KeywordField KeywordOfEntry(const char *entry, uint32_t column) {
    const char *p = entry;
    for (uint32_t n = 1; n < column && *p != '\0'; ++n) {
        const char *comma = std::strchr(p, ',');
        p = comma != nullptr ? comma + 1 : p + std::strlen(p);
    }
    KeywordField field{p, 0, 0};
    while (p[field.length] != '\0' && p[field.length] != ',' && KeywordMarkerBit(p[field.length]) == 0) ++field.length;
    for (const char *m = p + field.length; KeywordMarkerBit(*m) != 0; ++m) field.markers |= KeywordMarkerBit(*m);
    return field;
}

// The number of text characters the keyword covers, or -1 when the text
// does not begin with it as a whole word.
long KeywordCoverage(const KeywordField &field, const unsigned char *text, bool digitEnds) {
    size_t t = 0;
    for (size_t k = 0; k < field.length; ++k) {
        if (text[t] == ' ' && KeywordIsControlMark(text[t + 1])) t += 2;
        if (text[t] == '\0') return -1;
        if (gachAnsiUpperCase[text[t]] != gachAnsiUpperCase[static_cast<unsigned char>(field.keyword[k])]) return -1;
        ++t;
    }
    const unsigned char next = text[t];
    if (next == '\0' || !KeywordIsAlphanumeric(next) || (digitEnds && KeywordIsDigit(next))) {
        return static_cast<long>(t);
    }
    return -1;
}

}  // namespace

int ScanKeywordEntry(const char *psEntry, uint32_t dwColumn, const char *psText, uint32_t *pdwMarkers,
                     uint32_t *pdwLength, uint32_t dwDigitEnds) {
    if (psEntry == nullptr || psText == nullptr || *psText == '\0') return 0;
    const KeywordField field = KeywordOfEntry(psEntry, dwColumn);
    const long covered =
        KeywordCoverage(field, reinterpret_cast<const unsigned char *>(psText), dwDigitEnds != 0);
    if (covered < 0) return 0;
    if (pdwMarkers != nullptr) *pdwMarkers = field.markers;
    if (pdwLength != nullptr) *pdwLength = static_cast<uint32_t>(covered);
    return 1;
}

}  // namespace kt::tokeniser

int ScanKeywordList(HLIST hList, uint32_t dwColumn, const char *psText, uint32_t, uint32_t *pdwMarkers,
                    uint32_t *pdwLength, uint32_t dwDigitEnds) {
    using namespace kt::tokeniser;
    if (psText == nullptr || *psText == '\0' || hList == nullptr) return 0;
    uint64_t count = 0;
    if (KTListEntries(hList, &count) != KT_OK) return 0;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *entry = static_cast<const char *>(KTListLock(hList, n));
        if (entry == nullptr) continue;
        const int found = ScanKeywordEntry(entry, dwColumn, psText, pdwMarkers, pdwLength, dwDigitEnds);
        KTListUnLock(hList, n);
        if (found != 0) return 1;
    }
    return 0;
}
