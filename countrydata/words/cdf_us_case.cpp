// The letter case of US address texts (KTCDF_USCaseSet): each word (a run
// of letters and digits) is written by the first of the capitalisation
// lists or fixed rules that applies to it; the language chooses a case
// table that maps characters and adds the English rules.
//
// The output is written position for position: a word is first copied in
// upper case, then rewritten in place, so the output may be the input
// buffer itself and a word may be of any length.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr unsigned char kSubItemSeparator = 0x11;   // counts as a blank around a word

// A case table. Both tables also have a one-letter rule that lower-cases
// listed single letters; the English table lists "r" and "y" in lower case
// while words are compared in upper case, so the rule never applies and a
// one-letter word always stays in upper case; it is left out.
struct UsCaseTable {
    bool twoLetterWordsKept;   // a two-letter word between white space keeps its case
    bool englishMap;           // '"' and '`' become an apostrophe, '|' and 0xFF a blank
    bool specialWords;         // "Co-op" and "and" after a number
    const char *trailing;      // dropped from the end of the output
};

constexpr UsCaseTable kUsPlainTable{false, false, false, ""};
constexpr UsCaseTable kUsEnglishTable{true, true, true, ","};

unsigned char UsMap(const UsCaseTable &table, unsigned char c) {
    if (!table.englishMap) return c;
    if (c == '"' || c == '`') return '\'';
    if (c == '|' || c == 0xFF) return ' ';
    return c;
}

unsigned char UsAttributes(unsigned char c) { return gabyAsciiAttr[gachAsciiCodePage[c]]; }
bool UsIsWordChar(unsigned char c) { return (UsAttributes(c) & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
bool UsIsDigit(unsigned char c) { return (UsAttributes(c) & KT_ATTR_DIGIT) != 0; }
bool UsIsLetter(unsigned char c) { return (UsAttributes(c) & KT_ATTR_LETTER) != 0; }
bool UsIsWhite(unsigned char c) { return (UsAttributes(c) & KT_ATTR_SPACE) != 0; }
unsigned char UsUpper(unsigned char c) { return gachAnsiUpperCase[c]; }
unsigned char UsLower(unsigned char c) { return gachAnsiLowerCase[c]; }

// A word being written: its characters (upper case, in the output buffer)
// and its length.
struct UsWord {
    unsigned char *text;
    size_t length;
};

// What the rules know of the previous word and separator.
struct UsPrevious {
    size_t length = 0;
    bool beginsWithDigit = false;
    bool isCo = false;
    unsigned char separator = ' ';
};

struct UsElement {
    uint32_t object, level, item;
};

bool UsFits(const KTCDFCasePattern &entry, const UsElement &element) {
    return (entry.dwObject == kNone || entry.dwObject == element.object) &&
           (entry.dwLevel == kNone || entry.dwLevel == element.level) &&
           (entry.dwItem == kNone || entry.dwItem == element.item);
}

// The number of the pattern's own characters (up to its '*' or its end)
// when it matches the word, else -1. Letters compare without regard to
// case or accents.
long UsMatch(const KTCDFCasePattern &entry, const UsWord &word) {
    const size_t length = strnlen(entry.sPattern, sizeof entry.sPattern - 1);
    const char *star = static_cast<const char *>(std::memchr(entry.sPattern, '*', length));
    const size_t own = star != nullptr ? static_cast<size_t>(star - entry.sPattern) : length;
    if (star != nullptr ? own > word.length : own != word.length) return -1;
    if (own > 0 && KTStrNICmpAnsi(reinterpret_cast<const char *>(word.text), entry.sPattern, own) != 0) return -1;
    return static_cast<long>(own);
}

// Writes the word's characters from position from on: the first upper
// ones in upper case (kUpperWhole: all of them), the rest in lower case.
constexpr uint32_t kUpperWhole = 0xffff;
void UsWriteCase(UsWord word, size_t from, uint32_t upper) {
    size_t left = upper == kUpperWhole ? word.length : upper;
    for (size_t n = from; n < word.length; ++n) {
        if (left > 0) {
            word.text[n] = UsUpper(word.text[n]);
            --left;
        } else {
            word.text[n] = UsLower(word.text[n]);
        }
    }
}

enum class UsLookup { kNone, kWritten, kFailed };

// Looks the word up in the list: the first entry that fits the element and
// matches writes the word (its pattern as stored unless patternOnly, then
// upper case for upper characters, then lower case). A list whose count
// fails ends the capitalisation with *status.
UsLookup UsLookupPattern(HLIST list, const UsElement &element, UsWord word, uint32_t upper, bool patternOnly,
                         StatusCode *status) {
    if (list == nullptr) return UsLookup::kNone;
    uint64_t count = 0;
    *status = KTListEntries(list, &count);
    if (*status != KT_OK) {
        _ErrorSignal(*status, "Determining capitalisation pattern total", 0);
        return UsLookup::kFailed;
    }
    for (uint64_t n = 0; n < count; ++n) {
        const auto *locked = static_cast<const KTCDFCasePattern *>(KTListLock(list, n));
        if (locked == nullptr) {
            _ErrorSignal(KT_ERR_NO_MEMORY, "Retrieving capitalisation pattern", 0);
            continue;
        }
        const KTCDFCasePattern entry = *locked;
        KTListUnLock(list, n);
        if (!UsFits(entry, element)) continue;
        const long own = UsMatch(entry, word);
        if (own < 0) continue;
        size_t from = 0;
        if (!patternOnly) {
            std::memcpy(word.text, entry.sPattern, static_cast<size_t>(own));
            from = static_cast<size_t>(own);
        }
        UsWriteCase(word, from, upper);
        return UsLookup::kWritten;
    }
    return UsLookup::kNone;
}

bool UsHasDigit(const UsWord &word) {
    for (size_t n = 0; n < word.length; ++n) {
        if (UsIsDigit(word.text[n])) return true;
    }
    return false;
}

bool UsStartsWith(const UsWord &word, const char *text, size_t length) {
    return word.length >= length && KTStrNICmpAnsi(reinterpret_cast<const char *>(word.text), text, length) == 0;
}

// The English special words: "OP" after "CO" and a hyphen in lower case,
// "AND" after a number (and before more text) as "and". True when written.
bool UsSpecialWord(UsWord word, const UsPrevious &previous, bool separatorFollows) {
    if (UsStartsWith(word, "OP", 2) && previous.separator == '-' && previous.isCo) {
        UsWriteCase(word, 0, 0);
        return true;
    }
    if (word.length == 3 && UsStartsWith(word, "AND", 3) && previous.beginsWithDigit && separatorFollows) {
        std::memcpy(word.text, "and", 3);
        return true;
    }
    return false;
}

struct UsContext {
    const UsCaseTable &table;
    const KTCDFResources &lists;
    UsElement element;
};

// Writes a word of two or more characters by the first rule that applies.
// KT_OK, or the status of a list.
StatusCode UsWriteWord(const UsContext &context, UsWord word, const UsPrevious &previous,
                       unsigned char separator) {
    const bool separatorFollows = separator != '\0';
    StatusCode status = KT_OK;
    const KTCDFResources &lists = context.lists;
    const UsElement &element = context.element;
    UsLookup done = UsLookup::kNone;
    if (previous.length > 0 && separatorFollows && !previous.beginsWithDigit) {
        done = UsLookupPattern(lists.hUSLowerInMiddle, element, word, 0, true, &status);
    }
    const struct {
        HLIST list;
        uint32_t upper;
    } afterPattern[] = {{lists.hUSDependantCap, kUpperWhole},
                        {lists.hUSUpperAfter, kUpperWhole},
                        {lists.hUSLowerAfter, 0},
                        {lists.hUSFirstAfter, 1}};
    for (const auto &rule : afterPattern) {
        if (done != UsLookup::kNone) break;
        done = UsLookupPattern(rule.list, element, word, rule.upper, false, &status);
    }
    if (done == UsLookup::kFailed) return status;
    if (done == UsLookup::kWritten) return KT_OK;

    const bool hasDigit = UsHasDigit(word);
    if (context.table.twoLetterWordsKept && word.length == 2 && !hasDigit && UsIsWhite(previous.separator) &&
        (!separatorFollows || UsIsWhite(separator))) {
        return KT_OK;
    }
    if (context.table.specialWords && UsSpecialWord(word, previous, separatorFollows)) return KT_OK;

    if (UsIsDigit(word.text[0])) {
        size_t letter = 1;
        while (letter < word.length && !UsIsLetter(word.text[letter])) ++letter;
        if (letter < word.length) {
            const UsWord rest{word.text + letter, word.length - letter};
            done = UsLookupPattern(lists.hUSLowerAfterDigits, element, rest, 0, true, &status);
            if (done == UsLookup::kFailed) return status;
            if (done == UsLookup::kWritten) return KT_OK;
        }
    }
    size_t leadingLetters = 0;
    while (leadingLetters < word.length && UsIsLetter(word.text[leadingLetters])) ++leadingLetters;
    if (!hasDigit || leadingLetters > 2) UsWriteCase(word, 1, 0);
    return KT_OK;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API StatusCode KTCDF_USCaseSet(CountryData *ptCountry, const char *psLanguage, const char *psInput,
                                             char *psOutput, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem) {
    using namespace kt::cdf;
    const bool english = psLanguage != nullptr && std::strcmp(psLanguage, "044") == 0;
    const UsContext context{english ? kUsEnglishTable : kUsPlainTable, ptCountry->tResources,
                            UsElement{dwObject, dwLevel, dwItem}};
    const auto *in = reinterpret_cast<const unsigned char *>(psInput);
    auto *out = reinterpret_cast<unsigned char *>(psOutput);

    UsPrevious previous;
    size_t at = 0;
    while (in[at] != '\0') {
        // The word in upper case, in place in the output.
        const size_t start = at;
        while (UsIsWordChar(in[at])) {
            out[at] = UsUpper(UsMap(context.table, in[at]));
            ++at;
        }
        const UsWord word{out + start, at - start};
        const unsigned char separator = in[at];
        const unsigned char separatorAsBlank = separator == kSubItemSeparator ? ' ' : separator;
        if (word.length >= 2) {
            const StatusCode status = UsWriteWord(context, word, previous, separatorAsBlank);
            if (status != KT_OK) {
                out[at] = '\0';
                return _ErrorSignal(status, "Unable to carry out US case processing", 0);
            }
        }
        previous.length = word.length;
        previous.beginsWithDigit = word.length > 0 && UsIsDigit(word.text[0]);
        previous.isCo = word.length == 2 && UsStartsWith(word, "CO", 2);
        if (separator != '\0') {
            previous.separator = UsMap(context.table, separatorAsBlank);
            out[at] = UsMap(context.table, separator);
            ++at;
        }
    }
    while (at > 0 && out[at - 1] != '\0' && std::strchr(context.table.trailing, out[at - 1]) != nullptr) --at;
    out[at] = '\0';
    return KT_OK;
}
