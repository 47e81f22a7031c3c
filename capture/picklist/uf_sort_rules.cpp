// The element sort rules of the country: each rule's operations move the
// start of an element text forward (past a descriptor, a leading number, a
// lower-case article ...) so that texts compare on what a reader sorts by.
// Every scan stops at NUL and the marks 5 and 11; a scan that reaches 1000
// characters leaves the start where it was.
#include <cstring>
#include <string_view>

#include "capture/picklist/uf_sort.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr size_t kSortRulePatternMax = 199;  // characters of one pattern
constexpr size_t kSortRuleCopyMax = 999;     // characters of the searched copy

unsigned char SortRuleAttr(char c) { return gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]]; }
bool SortRuleLetter(char c) { return (SortRuleAttr(c) & KT_ATTR_LETTER) != 0; }
bool SortRuleUpper(char c) { return (SortRuleAttr(c) & KT_ATTR_UPPER) != 0; }
bool SortRuleLower(char c) { return (SortRuleAttr(c) & KT_ATTR_LOWER) != 0; }
bool SortRuleDigit(char c) { return (SortRuleAttr(c) & KT_ATTR_DIGIT) != 0; }
bool SortRuleWordChar(char c) { return c == '-' || SortRuleLetter(c); }

// Scans from start for the first position where found(text, i) holds; the
// start itself when the scan ends (NUL, marks) or reaches the limit.
template <typename Found>
size_t SortRuleScan(const char *text, size_t start, Found found) {
    for (size_t i = start; i - start < kSortScanLimit; ++i) {
        if (SortTextEnds(text[i])) return start;
        if (found(i)) return i;
    }
    return start;
}

size_t SortRuleWords(const char *text, size_t start, uint32_t words) {
    uint32_t seen = 0;
    bool inWord = false;
    for (size_t i = start; i - start < kSortScanLimit; ++i) {
        char c = text[i];
        if (SortTextEnds(c)) return start;
        if (SortRuleWordChar(c)) {
            if (!inWord) {
                if (seen == words) return i;
                ++seen;
            }
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return start;
}

size_t SortRuleSeps(const char *text, size_t start, uint32_t count) {
    uint32_t want = count == 0 ? 1 : count;
    uint32_t seen = 0;
    size_t last = start;
    for (size_t i = start; i - start < kSortScanLimit; ++i) {
        char c = text[i];
        if (SortTextEnds(c)) return last;
        if (c == kSortMark17) {
            last = i + 1;
            if (++seen == want) return last;
        }
    }
    return start;
}

// Searches each pattern of a "{p1[p2..." list in " " + text (from start);
// include: just past the occurrence ending furthest; exclude: the start of
// the occurrence starting furthest (a pattern opening with a blank marks
// the word after it).
size_t SortRuleStrings(const char *list, const char *text, size_t start, bool include) {
    char copy[kSortRuleCopyMax + 2];
    size_t n = 0;
    copy[n++] = ' ';
    while (n <= kSortRuleCopyMax && !SortTextEnds(text[start + n - 1])) {
        copy[n] = text[start + n - 1];
        ++n;
    }
    std::string_view haystack(copy, n);
    std::string_view patterns(list);
    if (!patterns.empty() && patterns.front() == '{') patterns.remove_prefix(1);
    bool found = false;
    size_t best = 0;
    while (true) {
        size_t end = patterns.find('[');
        std::string_view pattern = patterns.substr(0, end);
        if (pattern.size() > kSortRulePatternMax) pattern = pattern.substr(0, kSortRulePatternMax);
        if (!pattern.empty()) {
            for (size_t at = haystack.find(pattern); at != std::string_view::npos;
                 at = haystack.find(pattern, at + 1)) {
                // Positions in the copy are one past those in the text.
                size_t pos = include ? at + pattern.size() - 1 : (pattern.front() == ' ' ? at : at - 1);
                if (!found || pos > best) best = pos;
                found = true;
            }
        }
        if (end == std::string_view::npos) break;
        patterns.remove_prefix(end + 1);
    }
    return found ? start + best : start;
}

}  // namespace

size_t ApplySortOperation(const ElementSortOrder *rule, uint32_t operation, const char *text, size_t start) {
    switch (operation) {
        case KT_CDF_SORT_OP_LOWER:
            return SortRuleScan(text, start, [&](size_t i) { return SortRuleUpper(text[i]) || SortRuleDigit(text[i]); });
        case KT_CDF_SORT_OP_UPPER: {
            size_t i = SortRuleScan(text, start, [&](size_t k) { return SortRuleLower(text[k]); });
            return (i > start && SortRuleLetter(text[i - 1])) ? i - 1 : i;
        }
        case KT_CDF_SORT_OP_TITLE:
            return SortRuleScan(text, start, [&](size_t i) {
                if (SortRuleLower(text[i]) && (i == start || !SortRuleLetter(text[i - 1]))) return true;
                return i + 1 < start + kSortScanLimit && SortRuleLetter(text[i]) && SortRuleUpper(text[i + 1]);
            });
        case KT_CDF_SORT_OP_WORDS:
            return SortRuleWords(text, start, rule->dwWords);
        case KT_CDF_SORT_OP_SEPS:
            return SortRuleSeps(text, start, rule->dwSeparators);
        case KT_CDF_SORT_OP_STRINGS_INC:
            return SortRuleStrings(rule->sStringsInc, text, start, true);
        case KT_CDF_SORT_OP_STRINGS_EXC:
            return SortRuleStrings(rule->sStringsExc, text, start, false);
        default:
            return start;
    }
}

size_t ElementSortStart(const UFInstance *session, uint32_t object, uint32_t level, uint32_t tag, const char *text) {
    if (session == nullptr || text == nullptr || session->ptElementSortRules == nullptr) return 0;
    for (uint32_t r = 0; r < session->dwElementSortRules; ++r) {
        const ElementSortOrder *rule = session->ptElementSortRules[r];
        if (rule == nullptr || rule->dwObject != object) continue;
        if (rule->bLevelGiven && rule->dwLevel != level) continue;
        if (rule->bItemGiven && rule->dwItem != tag) continue;
        size_t start = 0;
        uint32_t count = rule->dwOperationCount < KT_CDF_SORT_OP_MAX ? rule->dwOperationCount : KT_CDF_SORT_OP_MAX;
        for (uint32_t k = 0; k < count; ++k) start = ApplySortOperation(rule, rule->adwOperations[k], text, start);
        return start;
    }
    return 0;
}

}  // namespace kt::capture
