// Punctuation handling of input pre-processing: the normalising of the
// word-substitution outputs, CleanInputString and ReverseString.
#include <cstring>

#include "countrydata/words/cdf_prep.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_words.h"
#include "kt_string.h"

namespace kt::cdf {

namespace {
// The removal of diacritics used for matching texts: case kept.
constexpr uint32_t kPrepFoldMode = 0x10;
}  // namespace

// The class is looked up for the mapped character, whereas the digit test looks up the character
// itself.
bool PrepIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool PrepIsDigit(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_DIGIT) != 0; }

void ReadPunctuationRules(CountryData *cd, PunctuationRules *rules) {
    const SettingsBlock &settings = cd->tSettings;
    rules->bySeparator = static_cast<unsigned char>(settings.iItemSeparator);
    // Cleared before the early return below, so a country without a retained list gets an empty
    // set rather than leftover bits.
    std::memset(rules->aqwRetained, 0, sizeof rules->aqwRetained);
    rules->iLanguage = static_cast<int>(cd->dwDataLanguage);
    uint64_t count = 0;
    if (settings.hRetainPunctuation == nullptr || KTListEntries(settings.hRetainPunctuation, &count) != KT_OK) return;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *entry = static_cast<const PunctuationSubstitute *>(KTListLock(settings.hRetainPunctuation, n));
        if (entry == nullptr) continue;
        const unsigned char c = entry->byCharacter;
        // The upper two bits of the character pick the word and the lower six the bit: a comma
        // (44) is bit 44 of word 0, character 183 is bit 55 of word 2.
        rules->aqwRetained[c >> 6] |= uint64_t{1} << (c & 63);
        KTListUnLock(settings.hRetainPunctuation, n);
    }
}

// The text is built in a local buffer and folded at the end, so source and destination may be the
// same. With a comma as separator and the dot not retained, "12 , Main St." becomes "12, Main St".
void NormaliseAndFold(const PunctuationRules &rules, const char *source, char *destination, size_t size) {
    char normal[kPrepTextSize];
    size_t out = 0;
    for (const char *p = source; *p != '\0' && out < sizeof normal - 1; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (PrepIsLetter(c) || PrepIsDigit(c)) {
            normal[out++] = static_cast<char>(c);
        } else if (c == rules.bySeparator) {
            // Overwriting the previous blank or separator keeps runs down to one: "a ,," ends as
            // "a,". This test comes before the retained one, so a separator that is also retained
            // is still merged.
            const bool replaces = out > 0 && (normal[out - 1] == ' ' ||
                                              static_cast<unsigned char>(normal[out - 1]) == rules.bySeparator);
            normal[replaces ? out - 1 : out++] = static_cast<char>(c);
        } else if (rules.Retained(c)) {
            normal[out++] = static_cast<char>(c);
        } else if (out == 0 || normal[out - 1] != ' ') {
            // A mark at the very start also gives a blank, and the final cut works only at the end
            // of the text.
            normal[out++] = ' ';
        }
    }
    while (out > 0 && (normal[out - 1] == ' ' || normal[out - 1] == ',')) --out;
    normal[out] = '\0';
    KTRemoveDiacriticsEx(kPrepFoldMode, rules.iLanguage, destination, size, normal, out);
}

}  // namespace kt::cdf

namespace {

// The substitute text of a RetainPunctuation character, or null.
const char *CleanInputSubstitute(HLIST retained, unsigned char c, char *text, size_t size) {
    uint64_t count = 0;
    if (retained == nullptr || KTListEntries(retained, &count) != KT_OK) return nullptr;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *entry = static_cast<const kt::cdf::PunctuationSubstitute *>(KTListLock(retained, n));
        if (entry == nullptr) continue;
        const bool found = entry->byCharacter == c;
        // The copy is made while the entry is locked, because the pointer is not used after the
        // unlock; the first entry for the character wins.
        if (found) KTStrCpyMax(text, entry->sText, size);
        KTListUnLock(retained, n);
        if (found) return text;
    }
    return nullptr;
}

}  // namespace

// Unlike NormaliseAndFold this keeps ordinary punctuation and accents. One byte of nSize is
// reserved for the terminator, and input that does not fit is cut.
extern "C" KT_API void CleanInputString(CountryData *ptCountry, const char *psInput, char *psOutput, size_t nSize) {
    if (nSize == 0) return;
    const kt::cdf::SettingsBlock &settings = ptCountry->tSettings;
    kt::cdf::PunctuationRules rules{};
    kt::cdf::ReadPunctuationRules(ptCountry, &rules);
    size_t out = 0;
    const size_t room = nSize - 1;
    for (const char *p = psInput; *p != '\0' && out < room; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char substitute[sizeof(kt::cdf::PunctuationSubstitute::sText)];
        // The bit test spares a walk through the list for characters that are not in it. The
        // substitute is written as it stands, without capitalising, and an empty one drops the
        // character.
        if (rules.Retained(c) &&
            CleanInputSubstitute(settings.hRetainPunctuation, c, substitute, sizeof substitute) != nullptr) {
            for (const char *s = substitute; *s != '\0' && out < room; ++s) psOutput[out++] = *s;
            continue;
        }
        // Blanks already written before a separator are taken back, so "A  , B" gives "A, B"; the
        // separator itself is written below.
        if (c == rules.bySeparator) {
            while (out > 0 && psOutput[out - 1] == ' ') --out;
        } else if (p == psInput && (gabyAsciiAttr[c] & KT_ATTR_PUNCT) != 0) {
            continue;
        }
        psOutput[out++] = static_cast<char>(settings.bCapitaliseFilter != 0 ? gachAnsiUpperCase[c] : c);
    }
    while (out > 0 && psOutput[out - 1] == ' ') --out;
    psOutput[out] = '\0';
}

extern "C" KT_API size_t ReverseString(char *psText) {
    const size_t length = std::strlen(psText);
    // Besides saving work, this keeps length - 1 from wrapping around for an empty text.
    if (length < 2) return length;
    // For "abcd" the swaps are a with d and b with c; with an odd length the middle character
    // stays.
    for (size_t a = 0, b = length - 1; a < b; ++a, --b) {
        const char c = psText[a];
        psText[a] = psText[b];
        psText[b] = c;
    }
    return length;
}
