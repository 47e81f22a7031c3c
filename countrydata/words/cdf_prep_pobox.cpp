// PO box word recognition of input pre-processing: the country's PO box
// names (in file order) against the beginning of a component, and the
// reduction of the caller's candidates to the PO box types found.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/words/cdf_prep.h"
#include "countrydata/cdf_record.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kPoReducedSize = kPrepTextSize;

inline bool PoIsPunct(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_PUNCT) != 0; }

// The leading words of text made only of letters and dots, joined without
// blanks and in upper case; the first other word ends them. With
// skipMarker the "@" that marks a prefix name is left out of the name.
size_t PoReduce(const char *text, bool skipMarker, char *out) {
    size_t n = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        const char *end = p;
        bool wordOk = true;
        for (; *end != '\0' && *end != ' '; ++end) {
            const auto c = static_cast<unsigned char>(*end);
            if (!PrepIsLetter(c) && c != '.' && !(skipMarker && c == '@')) wordOk = false;
        }
        if (!wordOk) break;
        for (; p < end && n < kPoReducedSize - 1; ++p) {
            if (*p != '@' || !skipMarker) out[n++] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(*p)]);
        }
        p = end;
    }
    out[n] = '\0';
    return n;
}

// The reduced name is not empty and equals the reduced text, or begins it
// for a prefix name.
bool PoNameMatches(const PoBoxName &name, const char *reducedText, size_t textLength) {
    char reducedName[kPoReducedSize];
    const size_t nameLength = PoReduce(name.sName, name.bPrefix != 0, reducedName);
    if (nameLength == 0) return false;
    if (name.bPrefix != 0) return nameLength <= textLength && std::memcmp(reducedName, reducedText, nameLength) == 0;
    return nameLength == textLength && std::memcmp(reducedName, reducedText, nameLength) == 0;
}

// Rebuilds text as what follows the name: punctuation is skipped; until the
// name's letters and digits are all consumed, a character equal to the
// next of them consumes it and any other is dropped; then the characters
// are kept, leading zeros and blanks left out; the result is trimmed.
void PoRebuild(char *text, const char *name) {
    char kept[kPrepTextSize];
    size_t n = 0;
    const char *next = name;
    const auto skipName = [&next] {
        while (*next != '\0' && !PrepIsLetter(static_cast<unsigned char>(*next)) &&
               !PrepIsDigit(static_cast<unsigned char>(*next))) {
            ++next;
        }
    };
    skipName();
    bool leading = true;
    for (const char *p = text; *p != '\0' && n < sizeof kept - 1; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (PoIsPunct(c)) continue;
        if (*next != '\0') {
            if (gachAnsiUpperCase[c] == gachAnsiUpperCase[static_cast<unsigned char>(*next)]) {
                ++next;
                skipName();
            }
            continue;
        }
        if (leading && (c == '0' || c == ' ')) continue;
        leading = false;
        kept[n++] = static_cast<char>(c);
    }
    kept[n] = '\0';
    KTStrTrim(text, kept);
}

}  // namespace

void ProcessPOBox(CountryData *cd, char *text, uint32_t *index, uint32_t *typeMask, int *bareName, int *bareAlias) {
    *index = kPrepNone;
    *typeMask = kPrepNone;
    *bareName = 0;
    *bareAlias = 0;
    const HLIST names = cd->tModel.hPoBoxNames;
    uint64_t count = 0;
    if (names == nullptr || KTListEntries(names, &count) != KT_OK || count == 0) return;
    char reducedText[kPoReducedSize];
    const size_t textLength = PoReduce(text, false, reducedText);
    if (textLength == 0) return;
    for (uint64_t n = 0; n < count; ++n) {
        PoBoxName name{};
        if (KTListGet(names, n, &name) != KT_OK || !PoNameMatches(name, reducedText, textLength)) continue;
        *index = static_cast<uint32_t>(n);
        *typeMask = (n < 32 ? uint32_t{1} << n : 0) | name.dwMatch;
        PoRebuild(text, name.sName);
        if (text[0] == '\0' && name.bPlain == 0) {
            *bareAlias = name.bAlias != 0 ? 1 : 0;
            *bareName = name.bAlias != 0 ? 0 : 1;
        }
        return;
    }
}

void ValidPOBoxTypesOnly(uint32_t typeMask, uint64_t *candidateMask, uint32_t *candidateCount, OLT *candidates) {
    uint32_t kept = 0;
    for (uint32_t n = 0; n < *candidateCount; ++n) {
        const OLT &candidate = candidates[n];
        const bool firstLevel = candidate.wLevel == 0 || candidate.wLevel == kPrepNone;
        const bool typed = candidate.wTag == kPrepNone || (candidate.wTag < 32 && ((typeMask >> candidate.wTag) & 1) != 0);
        if (candidate.wObjectCode == kPrepObjectPOBox && firstLevel && typed) candidates[kept++] = candidate;
    }
    *candidateCount = kept;
    *candidateMask = kept != 0 ? kPrepPOBoxBit : 0;
}

}  // namespace kt::cdf
