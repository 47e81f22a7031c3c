// How well a search word fits the data of a result: the best word of each
// tag of the matched element (by wildcard edit distance, preferring the
// first word of the first form), the alternative-form flag, and the term's
// score from its edits plus a bonus for characters that are likely
// misreadings of each other (S and 5, O and 0, ...).
#include <cctype>
#include <cstring>
#include <string>

#include "dictionary/glue/slg_score.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_mvs.h"
#include "kt_string.h"

namespace kt::slg {
namespace {

constexpr char kSlgFormJoin = 5;
constexpr char kSlgWordJoin = 11;
// Pairs of likely misreadings: the first twelve add 10, the last (b/8) adds 5.
constexpr char kSlgConfusions[] = "s5l1o0z2S5O0Z2b6B8g9i1I1b8";
constexpr size_t kSlgStrongPairs = 12;

bool SlgIsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

uint32_t SlgPairBonus(char a, char b) {
    const size_t pairs = (sizeof kSlgConfusions - 1) / 2;
    for (size_t p = 0; p < pairs; ++p) {
        const char x = kSlgConfusions[2 * p];
        const char y = kSlgConfusions[2 * p + 1];
        if ((a == x && b == y) || (a == y && b == x)) return p < kSlgStrongPairs ? 10 : 5;
    }
    return 0;
}

// The best word of one class: its distance, number in the tag and start.
struct SlgBestWord {
    uint32_t distance = UINT32_MAX;
    uint32_t number = 0;
    const char *start = nullptr;
    void Offer(uint32_t d, uint32_t n, const char *s) {
        if (d < distance) {
            distance = d;
            number = n;
            start = s;
        }
    }
};

// The best word of a tag text over the three classes, first class winning ties.
struct SlgTagChoice {
    bool found = false;
    bool laterForm = false;
    uint32_t distance = UINT32_MAX;
    uint32_t number = 0;
    const char *start = nullptr;
};

SlgTagChoice SlgChooseWord(const char *tag, const kt::String &reduced) {
    SlgBestWord classes[3];
    uint32_t number = 0;
    bool firstForm = true;
    bool firstWord = true;
    for (const char *word = tag;;) {
        const char *end = word;
        while (*end != '\0' && *end != kSlgFormJoin && *end != kSlgWordJoin) ++end;
        const kt::String candidate = SlgReduceWord(word, static_cast<size_t>(end - word));
        const uint32_t distance =
            EditDistance(candidate.c_str(), reduced.c_str(), KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT);
        classes[firstWord ? (firstForm ? 0 : 1) : 2].Offer(distance, number, word);
        ++number;
        if (*end == '\0') break;
        firstWord = *end == kSlgFormJoin;
        if (*end == kSlgFormJoin) firstForm = false;
        word = end + 1;
    }
    SlgTagChoice choice;
    for (int c = 0; c < 3; ++c) {
        if (classes[c].start == nullptr || classes[c].distance >= choice.distance) continue;
        choice = {true, c == 1, classes[c].distance, classes[c].number, classes[c].start};
    }
    return choice;
}

LLDLevel *SlgFindLevel(LLD *data, uint32_t objectCode, uint32_t levelNumber) {
    if (data == nullptr) return nullptr;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != objectCode) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->wLevelNum == levelNumber) return level;
        }
    }
    return nullptr;
}

// Gives the tag numbered tagNumber of result's data the match number.
void SlgMarkOther(SingleLineResult &result, uint32_t objectCode, uint32_t levelNumber, uint32_t tagNumber,
                  uint32_t matchNumber) {
    LLDLevel *level = SlgFindLevel(result.data, objectCode, levelNumber);
    if (level == nullptr) return;
    for (uint32_t t = 0; t < level->wTagCount; ++t) {
        if (level->ptTag[t].wTagNum == tagNumber) level->ptTag[t].wMatchNum = matchNumber;
    }
}

}  // namespace

kt::String SlgReduceWord(const char *word, size_t length) {
    kt::String folded(length * 2 + 1, '\0');
    const size_t n = KTRemoveDiacriticsEx(0, 0, folded.data(), folded.size(), word, length);
    kt::String reduced;
    reduced.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char c = folded[i];
        if (SlgIsAlnum(c) || c == '?' || c == '*') reduced.push_back(c);
    }
    return reduced;
}

uint32_t SlgConfusionBonus(const char *dataWord, const char *reducedWord) {
    uint32_t bonus = 0;
    const char *a = dataWord;
    const char *b = reducedWord;
    while (*a != '\0' && *b != '\0' && *a != kSlgFormJoin && *a != kSlgWordJoin) {
        const bool aText = SlgIsAlnum(*a);
        const bool bText = SlgIsAlnum(*b);
        if (!aText || !bText) {
            if (!aText) ++a;
            if (!bText) ++b;
            continue;
        }
        bonus += SlgPairBonus(*a, *b);
        ++a;
        ++b;
    }
    return bonus;
}

uint32_t SlgCompareWord(SlgMatchContext &context, uint32_t term, bool scoring) {
    MorvaneGlueInstance &instance = *context.instance;
    const MVSMatchInfo &info = context.report->ptInfo[term];
    const kt::String &sent = instance.termWords[term];

    // A leading non-indexed word is not part of what the data should hold.
    size_t skip = 0;
    if (info.pszNonIndexed != nullptr && info.pszNonIndexed[0] != '\0') {
        const size_t length = std::strlen(info.pszNonIndexed);
        if (sent.size() > length && _StrNICmp(sent.c_str(), info.pszNonIndexed, length) == 0 &&
            std::isspace(static_cast<unsigned char>(sent[length])) != 0) {
            skip = length;
            while (skip < sent.size() && std::isspace(static_cast<unsigned char>(sent[skip])) != 0) ++skip;
        }
    }
    const kt::String reduced = SlgReduceWord(sent.c_str() + skip, sent.size() - skip);

    SingleLineResult &result = context.current != nullptr ? *context.current : context.first;
    SlgTagChoice best;
    LLDLevel *level = SlgFindLevel(result.data, info.dwObject, info.dwLevel);
    if (level != nullptr) {
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            LLDTag &tag = level->ptTag[t];
            if (tag.sTagData == nullptr) continue;
            const SlgTagChoice choice = SlgChooseWord(tag.sTagData, reduced);
            if (!choice.found) continue;
            tag.wMatchNum = choice.number;
            if (choice.laterForm) result.alternativeForm = 1;
            for (SingleLineResult *other = result.next; other != nullptr; other = other->next) {
                SlgMarkOther(*other, info.dwObject, info.dwLevel, tag.wTagNum, choice.number);
            }
            if (choice.distance < best.distance) best = choice;
        }
    }
    if (!scoring) return 0;
    const uint32_t edits = info.dwEdits < 4 ? info.dwEdits : 4;
    uint32_t score = kSlgEditScores[edits];
    if (score < 100 && best.found) score += SlgConfusionBonus(best.start, reduced.c_str());
    return score;
}

}  // namespace kt::slg
