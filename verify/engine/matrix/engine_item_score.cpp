// One text of an item against one token: the passes and input windows, the
// alignment of the data forms, the score rules that turn an alignment into
// a cell score, and the choice between the new result and the cell's.
#include <algorithm>
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"

namespace kt::engine {
namespace {

// Scores one data text against one token and keeps the better result in the matrix cell.
// CompareItemText chooses the word windows and runs the passes, the later ones only while the
// cell's score is still below the threshold. For each window ScoreInWindow cuts the text into
// forms, has AlignForms align them, and turns the alignment into a score through coverage,
// discount and country rules. ScoreReplaces then weighs that result against the cell, and
// ScoreWriteCell stores it if it wins. The cell carries the best result from pass to pass, so the
// order of passes and windows affects ties.
constexpr uint32_t kScoreOrganisation = 2;
constexpr uint32_t kScoreStreet = 3;
constexpr uint32_t kScorePlace = 6;
constexpr uint32_t kScoreUserOrganisationBits = 0x4;
constexpr uint32_t kScoreWordMode1 = 0x2000;

bool ScoreIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool ScoreIsDigit(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_DIGIT) != 0; }

// Stops at the terminator or at limit, whichever comes first, so it can count a prefix as well as
// a whole text.
int32_t ScoreAlnumCount(const char *text, size_t limit) {
    int32_t count = 0;
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (ScoreIsLetter(c) || ScoreIsDigit(c)) ++count;
    }
    return count;
}

bool ScoreWordValid(const EngineToken &token, int32_t word) {
    // The test on word + 1 keeps one table slot in reserve, because ScoreWordLetters reads the
    // position of the following word to find where this one ends.
    return word >= 0 && word + 1 < static_cast<int32_t>(kEngineWords) && word < token.wordCount;
}

// Letters of input word w.
int32_t ScoreWordLetters(const EngineToken &token, int32_t word) {
    if (!ScoreWordValid(token, word)) return 0;
    int32_t letters = 0;
    const int32_t length = static_cast<int32_t>(std::strlen(token.text));
    // The end is held to the text length so that the position entry behind the last word cannot
    // lead the loop past the text.
    const int32_t end = std::min(token.wordPositions[word + 1][0], length);
    for (int32_t i = std::max(token.wordPositions[word][0], 0); i < end; ++i) {
        if (ScoreIsLetter(static_cast<unsigned char>(token.text[i]))) ++letters;
    }
    return letters;
}

// The position in the token text of word w, form f (0 outside the table).
int32_t ScorePosition(const EngineToken &token, int32_t word, int32_t form) {
    if (word < 0 || word >= static_cast<int32_t>(kEngineWords) || form < 0 ||
        form >= static_cast<int32_t>(kEngineWords)) {
        return 0;
    }
    return token.wordPositions[word][form];
}

// The data word number of form index among the forms (changes of data word
// before it), for a text whose forms are not single letters.
int32_t ScoreDataWordIndex(const DataForm *forms, uint32_t n, int32_t index) {
    // Counts from zero: with data words 1 1 2 2 3, index 3 gives 1. A negative index is handed
    // back unchanged and one past the end is treated as the last form.
    if (index <= 0 || n == 0) return index < 0 ? index : 0;
    int32_t changes = 0;
    const int32_t last = std::min<int32_t>(index, static_cast<int32_t>(n) - 1);
    for (int32_t k = 1; k <= last; ++k) {
        if (forms[k].dataWord != forms[k - 1].dataWord) ++changes;
    }
    return changes;
}

// A class of the data forms first..last occurs in input word w.
bool ScoreWordHoldsForms(const EngineInstance *instance, const EngineToken &token, const DataForm *forms,
                         int32_t first, int32_t last, int32_t word) {
    if (token.classCounts == nullptr || token.classStarts == nullptr || instance->input.letterPositions == nullptr) {
        return false;
    }
    for (int32_t i = first; i <= last; ++i) {
        const uint64_t c = forms[i].equiv.equivClass;
        if (c == 0 || c >= token.classCount) continue;
        const uint64_t start = token.classStarts[c];
        const uint64_t count = token.classCounts[c];
        // The start and count of a class mark a slice of the shared letterPositions array; a slice
        // reaching beyond the used part is skipped rather than read.
        if (start + count > instance->input.letterUsed) continue;
        for (uint64_t e = 0; e < count; ++e) {
            if (instance->input.letterPositions[start + e].word == static_cast<uint32_t>(word)) return true;
        }
    }
    return false;
}

// What one window's comparison produced, before it meets the cell.
struct CellScore {
    AlignState state;
    uint32_t score;
    int32_t coverage;
    int32_t firstChar, lastChar;
    int32_t dataWeight, inputWeight;
    uint32_t capped;
    CellAlternative alternatives[kCellAlternatives];
    uint32_t alternativeCount;
};

// The range edge test of a numeric alignment that used one input word; sets
// throughFirst when it holds through the first matched form.
bool ScoreRangeEdge(const DataForm *forms, uint32_t n, const AlignState &s, bool *throughFirst) {
    // An index outside the forms is simply no range, which lets the tests below look one form
    // before the first and one behind the last.
    auto isRange = [&](int32_t i) {
        return i >= 0 && i < static_cast<int32_t>(n) && forms[i].equiv.equivClass == kEquivRangeClass;
    };
    *throughFirst = false;
    if (s.lastWord - s.firstWord + 1 != 1) return false;
    // The last edge is tested first, so throughFirst stays false when both edges hold, including
    // when a range character is the single matched form.
    if (isRange(s.lastDataForm + 1) || isRange(s.lastDataForm)) return true;
    if (isRange(s.firstDataForm)) {
        *throughFirst = true;
        return true;
    }
    return isRange(s.firstDataForm - 1);
}

// Whether the new result replaces the cell (the cell holds the best so far).
bool ScoreReplaces(const ItemCompareContext &context, const CellScore &r, uint32_t counted) {
    const MatrixCell &cell = *context.cell;
    const EngineInstance *instance = context.instance;
    const uint32_t country = instance->settings.country;
    const bool newNumeric = r.state.numericMark != 0;
    const bool cellNumeric = cell.starMark != 0;
    // With equal scores and neither side numeric, instance 2 prefers the match further right in
    // the token. Results that overlap in characters fall through to the general tie rules.
    if (country == kCountryFrx && context.objectCode == kScoreStreet && context.level == 0 && context.tag == 0 &&
        context.item->instance == 2 && r.score == cell.score && !newNumeric && !cellNumeric && counted >= 2) {
        if (r.firstChar > cell.lastChar) return true;
        if (r.lastChar < cell.firstChar) return false;
    }
    // Different scores settle the matter here; everything below only breaks ties.
    if (r.score != cell.score) return r.score > cell.score;
    if (newNumeric && !cellNumeric) return true;
    if (!newNumeric && !cellNumeric && counted >= 2 && r.lastChar - r.firstChar > cell.lastChar - cell.firstChar) {
        return true;
    }
    // Both sides are numeric by now, as a numeric result against a plain cell has already won, so
    // the one spanning more words is preferred.
    if (newNumeric && r.state.lastWord - r.state.firstWord > cell.lastWord - cell.firstWord) return true;
    // A result whose two weights agree wins unless it is smaller on both sides: 4 and 4 loses to a
    // cell of 5 and 5 but replaces 6 and 3. ScoreInWindow leaves the weights at 0 for elements
    // that do not count mapped characters, which turns this rule off for them.
    if (country != kCountryFrx && r.dataWeight != 0 && r.dataWeight == r.inputWeight &&
        !(r.dataWeight < cell.dataWeight && r.inputWeight < cell.inputWeight)) {
        return true;
    }
    const bool newAlias = (r.state.flags & kAlignOtherSecondClass) != 0;
    if (cell.aliasMark != 0 && !newAlias) return true;
    // Kind 2 marks a cell that was matched with discounted credit; the same span reached without
    // discount takes its place.
    if (cell.matchKind == 2 && r.state.discountedCredit == 0 && r.state.firstWord == cell.firstWord &&
        r.state.lastWord == cell.lastWord && r.firstChar == cell.firstChar && r.lastChar == cell.lastChar) {
        return true;
    }
    if (country == kCountryAus && cell.aliasMark != 0 && newAlias &&
        (r.dataWeight > cell.dataWeight || r.inputWeight > cell.inputWeight)) {
        return true;
    }
    return false;
}

// Compares positions by word and then by form, with both ends inclusive. A cell ending at word 2
// form 0 overlaps a result starting there, but not one starting at word 2 form 1.
bool ScoreSpansOverlap(const MatrixCell &cell, const AlignState &s) {
    auto before = [](int32_t w1, int32_t f1, int32_t w2, int32_t f2) { return w1 < w2 || (w1 == w2 && f1 < f2); };
    return !before(s.lastWord, s.lastForm, cell.firstWord, cell.firstForm) &&
           !before(cell.lastWord, cell.lastForm, s.firstWord, s.firstForm);
}

// Overwrites the cell with the winning result. Later calls of ScoreReplaces read these same
// fields, so a field left stale here would distort the next tie.
void ScoreWriteCell(ItemCompareContext &context, const CellScore &r, const DataForm *forms, uint32_t n,
                    uint32_t counted, uint32_t pass) {
    EngineInstance *instance = context.instance;
    const EngineToken &token = *context.token;
    MatrixCell &cell = *context.cell;
    const AlignState &s = r.state;
    const OLT element{context.objectCode, context.level, context.tag};
    // When the number of forms equals the counted letters, the form index itself is stored;
    // otherwise indexes are turned into data word numbers.
    const bool byWords = n != counted;
    cell.dataFirst = byWords ? ScoreDataWordIndex(forms, n, s.firstDataForm) : s.firstDataForm;
    cell.dataLast = byWords ? ScoreDataWordIndex(forms, n, s.lastDataForm) : s.lastDataForm;
    cell.starMark = s.numericMark != 0 ? 1 : 0;
    cell.coverage = r.coverage;
    cell.firstWord = s.firstWord;
    cell.lastWord = s.lastWord;
    cell.firstForm = s.firstForm;
    cell.lastForm = s.lastForm;
    cell.firstChar = r.firstChar;
    cell.lastChar = r.lastChar;
    cell.aliasNumber = context.aliasNumber;
    cell.secondKindAlias = context.secondKind;
    cell.comparisonPass = pass;
    cell.matchKind = 1;
    cell.dataWeight = r.dataWeight;
    cell.inputWeight = r.inputWeight;
    cell.orderValue = static_cast<uint32_t>(s.orderValue);
    cell.secondOrderValue = static_cast<uint32_t>(s.rangeCount);
    cell.aliasMark = (s.flags & kAlignOtherSecondClass) != 0 ? 1 : 0;
    cell.score = r.score;
    cell.capped = r.capped;
    std::memcpy(cell.alternatives, r.alternatives, sizeof(cell.alternatives));
    cell.alternativeCount = r.alternativeCount;
    cell.numericAlways =
        s.numericMark != 0 && r.score > 0 && ItemElementListed(instance->scoring.scoreNumericalMatchAlways, element)
            ? 1
            : 0;
    const bool outside = s.firstDataForm > 0 || s.lastDataForm < static_cast<int32_t>(n) - 1;
    if (ItemElementListed(instance->scoring.scoreCountUnmappedChars, element)) {
        int64_t inputForms = 0;
        // Only input words that hold a class of the aligned data forms add to the sum. If such a
        // word has 5 forms and 4 letters matched, the match is marked as kind 3.
        for (int32_t w = std::max(s.firstWord, 0); w <= s.lastWord && ScoreWordValid(token, w); ++w) {
            if (ScoreWordHoldsForms(instance, token, forms, std::max(s.firstDataForm, 0), s.lastDataForm, w)) {
                inputForms += token.formCount[w];
            }
        }
        if (outside || s.matchedLetters < inputForms) cell.matchKind = 3;
    }
    // Set when a numeric data form lies outside the aligned span, so a match that ignored a number
    // can be told apart.
    cell.unmatchedNumerics = 0;
    if (instance->scoring.checkUnmatchedNumerics.count > 0 &&
        ItemElementListed(instance->scoring.checkUnmatchedNumerics, element)) {
        for (uint32_t i = 0; i < n; ++i) {
            const bool inSpan = static_cast<int32_t>(i) >= s.firstDataForm && static_cast<int32_t>(i) <= s.lastDataForm;
            if (!inSpan && forms[i].equiv.numeric != 0) cell.unmatchedNumerics = 1;
        }
    }
    if (cell.matchKind == 1 && context.rangeText != 0) cell.matchKind = 3;
    // Comes last on purpose of precedence: discounted credit overrules kind 3, and ScoreReplaces
    // depends on finding kind 2 for it.
    if (s.discountedCredit != 0) cell.matchKind = 2;
    context.matched = 1;
}

}  // namespace

// 100 x matched / W plus the discounted partial letters; 0 when the text
// has no counted letters.
uint32_t ItemLetterShare(int64_t matched, int64_t partial, int64_t discounts, int64_t counted, bool frx) {
    if (counted <= 0) return 0;
    int64_t score = 100 * matched / counted;
    if (partial > 0) {
        // Each discount takes 10 points from the worth of a partial letter, or 45 with frx; three
        // frx discounts would give -35 and are held at 0.
        int64_t credit = 100 - discounts * (frx ? 45 : 10);
        if (credit < 0) credit = 0;
        // Both divisions round down, so their remainders are added together to recover a lost
        // point. With 5 matched, 2 partial, 1 discount and 7 counted: 71 + 25, remainders 3 and 5
        // give 1 more, in total 97.
        const int64_t rem1 = (100 * matched) % counted;
        const int64_t rem2 = (credit * partial) % counted;
        score += credit * partial / counted + (rem1 + rem2) / counted;
    }
    // The result may exceed 100 when more letters matched than were counted; the caller caps it
    // with ItemCapScore.
    return score < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(score, 1000000));
}


// Sets capped only above 100 and never clears it, so the caller must start it at 0.
int64_t ItemCapScore(int64_t score, uint32_t *capped) {
    if (score <= 100) return score;
    *capped = 1;
    return 100;
}

// Takes 10 points off a good score when too much of the data text stayed unmatched, measured
// against what the score already lacks. Score 95 with 20 of 100 unmatched: p is 20, above 19 and
// above 3 x 5, giving 85. Score 90 with the same share stays, since 20 is not above 30. The
// deduction happens once, and scores up to 60 are left alone.
int64_t ItemUnmatchedPartPenalty(int64_t score, int64_t unmatched, int64_t inside) {
    if (score <= 60 || unmatched + inside <= 0) return score;
    const int64_t p = 100 * unmatched / (unmatched + inside);
    const int64_t missing = 100 - score;
    if ((p > 19 && p > 3 * missing && score > 80) || (p > 39 && p > 2 * missing && score > 70) ||
        (p > 59 && p > 2 * missing && score > 60)) {
        return score - 10;
    }
    return score;
}

// Scores the text within the words from firstWord up to endWord for one pass. Leaving early with
// KT_OK means no usable match, and the cell is then untouched. The adjustments run in a fixed
// order, since several of them test the score left by those before.
StatusCode ScoreInWindow(ItemCompareContext &context, const char *text, uint32_t pass, int32_t firstWord,
                         int32_t endWord) {
    EngineInstance *instance = context.instance;
    EngineToken &token = *context.token;
    const uint32_t country = instance->settings.country;
    const bool frx = country == kCountryFrx;
    const OLT element{context.objectCode, context.level, context.tag};
    DataForm *forms = instance->itemForms;
    uint32_t n = 0, total = 0, counted = 0;
    StatusCode status = BuildDataForms(instance, &token, text, kItemFormsSplit, forms, instance->itemFormCapacity,
                                       &n, &total, &counted);
    if (status != KT_OK) return status;
    // Zeroed because several results are set only in some branches: capped, the weights and the
    // number of alternatives must read 0 otherwise.
    CellScore r{};
    AlignState &s = r.state;
    if (n == 0 && token.wordCount == 0) {
        // An empty text against an empty token counts as one matched letter, which gives 100 below
        // and full coverage.
        s.matchedLetters = 1;
    } else {
        s.currentWord = firstWord;
        s.bound = std::min<int32_t>(token.wordWeightSum, static_cast<int32_t>(total));
        AlignRequest request{};
        request.instance = instance;
        request.token = &token;
        request.forms = forms;
        request.formCount = static_cast<int32_t>(n);
        request.windowEnd = endWord;
        request.pass = pass;
        request.element = element;
        request.objectCode = context.objectCode;
        request.poBox = context.poBox;
        request.ambiguousRange = context.ambiguousRange;
        // The aligner writes its alternatives straight into the result, where the single-character
        // rule further down searches them.
        request.alternatives = r.alternatives;
        request.alternativeCount = &r.alternativeCount;
        request.scratch = instance->alignScratch;
        status = AlignForms(request, &s);
        if (status != KT_OK) return status;
    }
    if (frx && instance->settings.certified != 0 && element.wObjectCode == 0 && element.wLevel == 0 &&
        element.wTag == 0 && (!ScoreWordValid(token, s.firstWord) || (token.wordFlags[s.firstWord] & kScoreWordMode1) == 0)) {
        // Clearing the matched letters does not end the comparison by itself; partial letters can
        // still carry it past the test below.
        s.matchedLetters = 0;
    }
    if (pass == kItemPassAbbreviation && n < 4) {
        for (uint32_t i = 0; i < n; ++i) {
            const bool inSpan = static_cast<int32_t>(i) >= s.firstDataForm && static_cast<int32_t>(i) <= s.lastDataForm;
            if (!inSpan && (forms[i].equiv.state & kEquivStateSecondNotLetter) != 0) {
                // Short texts pay for what the abbreviation pass left out: the letters of each
                // unaligned form with this state are taken off, down to 0.
                s.matchedLetters = std::max<int32_t>(0, s.matchedLetters - static_cast<int32_t>(forms[i].equiv.letterCount));
            }
        }
    } else if (pass == kItemPassWordSkip) {
        s.matchedLetters = std::max(0, s.matchedLetters - s.wordSkips);
    }
    // This first value decides whether there is any match at all. It survives as the score only
    // for a text without forms; the coverage branches replace it otherwise.
    int64_t score = int64_t{s.matchedLetters} * 100;
    if (score <= 0 && s.partialLetters <= 0) return KT_OK;
    // With poBox set, the match must span as many words as the token has.
    if (context.poBox != 0 && s.lastWord - s.firstWord + 1 < token.wordCount) return KT_OK;
    // Alias discounts, applied to the score the coverage rules give.
    const bool privateDiscount = context.secondKind != 0 && (context.privateFlags & 0x1) == 0;
    const bool frxOrgAlias = frx && context.objectCode == kScoreOrganisation && context.aliasNumber > 0 &&
                             context.secondKind == 0;
    const int32_t wordsUsed = s.lastWord - s.firstWord + 1;
    const int32_t nForms = static_cast<int32_t>(n);
    bool throughFirst = false;
    // The edge test demands a single input word, so at least three data forms are needed to get
    // here. The score is then set outright instead of being computed from letters.
    if (wordsUsed < nForms - 1 && s.numericMark != 0 && ScoreRangeEdge(forms, n, s, &throughFirst)) {
        r.coverage = 1;
        score = 100;
        if (country == kCountryAus && throughFirst && s.lastDataForm < nForms - 1) {
            s.flags |= kAlignRangeEdge;
            score = 90;
        }
    } else if (s.lastDataForm - s.firstDataForm < nForms - 1) {
        // Coverage 3 means that some data forms lie outside the aligned span; 2 means all were
        // used but input words remain, and 1 means both sides were used up.
        r.coverage = 3;
        if (context.objectCode == kScoreStreet && total == 2 && s.matchedLetters == 1 &&
            !(frx && !ScoreIsDigit(static_cast<unsigned char>(text[0])))) {
            if (!frx) {
                // One matched letter out of two counted would otherwise give 50.
                score = 66;
            } else {
                int32_t k = 0;
                while (ScoreIsDigit(static_cast<unsigned char>(text[k]))) ++k;
                const int32_t at = ScorePosition(token, s.firstWord, s.firstForm);
                const bool same = at >= 0 && static_cast<size_t>(at) + k <= std::strlen(token.text) &&
                                  std::strncmp(token.text + at, text, static_cast<size_t>(k)) == 0;
                // k is the number of leading digits in the text. Two digits found again in the
                // token give 200 / 3 = 66, and 33 if they differ; with one digit both cases give
                // 50.
                score = same ? 100 * k / (k + 1) : 100 / (k + 1);
            }
        } else {
            score = ItemLetterShare(s.matchedLetters, s.partialLetters, s.discounts, counted, frx);
        }
    } else {
        if (n > 0) score = ItemLetterShare(s.matchedLetters, s.partialLetters, s.discounts, counted, frx);
        r.coverage = s.lastWord - s.firstWord < token.wordCount - 1 ? 2 : 1;
    }
    if (r.coverage == 1 && context.rangeText != 0) r.coverage = 2;
    // The two alias discounts exclude each other through secondKind, so at most one applies. They
    // come before the cap: a share of 110 becomes 108 and still ends at 100.
    if (privateDiscount) score = score * 99 / 100;
    if (frxOrgAlias) score = score * 99 / 100;
    score = ItemCapScore(score, &r.capped);
    const size_t textLength = std::strlen(text);
    // Very short texts must match completely, or they drop to 0, unless the match is numeric or
    // the element is listed. With frx a score of 99 passes, which is what a full match has left
    // after an alias discount; elsewhere it does not.
    if (((score > 0 && score < 100) || s.discountedCredit != 0) && s.numericMark == 0 &&
        textLength <= instance->scoring.scoreExactSmallStringLength && (!frx || score < 99) &&
        !ItemElementListed(instance->scoring.scoreExactSmallStrings, element)) {
        score = 0;
    }
    if (frx) {
        const int64_t a = ScoreAlnumCount(text, textLength);
        const int64_t b = ScoreAlnumCount(token.text, sizeof(token.text));
        if (context.objectCode == kScoreOrganisation && a < b) {
            // The weaker the score, the larger the loss. With 8 characters against 10, a score of
            // 100 loses 50 x 2 / 10 = 10, while 60 loses 18 and ends at 42. As a is below b, the
            // divisor cannot be 0.
            const int64_t d = (150 - score) * (b - a) / b;
            score = d >= score ? 0 : score - d;
        } else if (element.wObjectCode == kScorePlace && element.wLevel == 2 && element.wTag == 0 && a < b) {
            // A milder reduction of at most a fifth: 8 characters against 10 turn 100 into 96.
            score -= (b - a) * score * 20 / (b * 100);
        }
        if (textLength == 1 && (context.objectCode == kScoreStreet ||
                                (element.wObjectCode == 0 && element.wLevel == 0 && element.wTag == 1))) {
            // A single character should not score on the start of a longer word. The match moves
            // to the first alternative that begins at a one-letter word, or drops to 0 if there is
            // none. This must precede the character positions below, which are taken from the
            // words chosen here.
            if (ScoreWordLetters(token, s.firstWord) > 1) {
                bool found = false;
                for (uint32_t k = 0; k < r.alternativeCount && k < kCellAlternatives; ++k) {
                    if (ScoreWordLetters(token, r.alternatives[k].firstWord) == 1) {
                        s.firstWord = r.alternatives[k].firstWord;
                        s.lastWord = r.alternatives[k].lastWord;
                        s.firstForm = s.lastForm = 0;
                        found = true;
                        break;
                    }
                }
                if (!found) score = 0;
            }
        }
    }
    const int32_t tokenLength = static_cast<int32_t>(std::strlen(token.text));
    r.firstChar = ScorePosition(token, s.firstWord, s.firstForm);
    if (s.lastWord >= token.wordCount || s.lastWord < 0) {
        r.lastChar = ScorePosition(token, s.lastWord, s.lastForm);
    } else if (s.lastForm == 0) {
        // Form 0 stands for the whole last word, so the span runs up to the character before the
        // next word, separators included.
        r.lastChar = s.lastWord + 1 >= token.wordCount ? tokenLength - 1 : ScorePosition(token, s.lastWord + 1, 0) - 1;
    } else {
        r.lastChar = ScorePosition(token, s.lastWord, s.lastForm);
    }
    if (frx && element.wObjectCode == kScoreStreet && element.wLevel == 0 && element.wTag == 0 && score > 0 &&
        textLength > 1 && std::strchr(text, ' ') == nullptr) {
        bool allLetters = true;
        for (size_t i = 0; i < textLength; ++i) allLetters = allLetters && ScoreIsLetter(static_cast<unsigned char>(text[i]));
        if (allLetters && r.firstChar >= 0 && r.lastChar < tokenLength) {
            // Counts the letters that directly adjoin the match on either side, which shows that
            // the text was found inside a longer word.
            int64_t left = 0, right = 0;
            for (int32_t i = r.firstChar - 1; i >= 0 && ScoreIsLetter(static_cast<unsigned char>(token.text[i])); --i) ++left;
            if (r.lastChar >= 0 && ScoreIsLetter(static_cast<unsigned char>(token.text[r.lastChar]))) {
                for (int32_t i = r.lastChar + 1; i < tokenLength && ScoreIsLetter(static_cast<unsigned char>(token.text[i])); ++i) ++right;
            }
            const uint32_t itemInstance = context.item->instance;
            // The item instance decides how these letters weigh: 0 treats them all as left, 2 all
            // as right, 1 keeps the sides apart, and other values ignore them.
            if (itemInstance == 0) {
                left += right;
                right = 0;
            } else if (itemInstance == 2) {
                right += left;
                left = 0;
            } else if (itemInstance != 1) {
                left = right = 0;
            }
            // Letters on the left cost in proportion: 6 characters with 3 before them turn 90 into
            // 60, and texts under 4 characters fall to 0. Letters on the right cost a flat tenth.
            if (left > 0) score = textLength < 4 ? 0 : score * static_cast<int64_t>(textLength) / (static_cast<int64_t>(textLength) + left);
            if (right > 0) score = score * 9 / 10;
        }
    }
    if (country == kCountryDeu && context.secondKind != 0 && context.objectCode == kScoreStreet) {
        size_t upTo = 0;
        while (upTo < 95 && token.text[upTo] != 0 && token.text[upTo] != ' ') ++upTo;
        // Drops a second-kind street alias when the token's first word is at least 4 characters
        // longer: against a text of 3, a word of 7 gives 0 and one of 6 keeps its score.
        if (ScoreAlnumCount(token.text, upTo) >= ScoreAlnumCount(text, textLength) + 4) score = 0;
    }
    if (frx || ItemElementListed(instance->scoring.scoreCountMappedChars, element)) {
        for (int32_t i = std::max(s.firstDataForm, 0); i <= s.lastDataForm && i < nForms; ++i) {
            r.dataWeight += static_cast<int32_t>(forms[i].equiv.length);
        }
        for (int32_t w = std::max(s.firstWord, 0); w <= s.lastWord && ScoreWordValid(token, w); ++w) {
            r.inputWeight += token.inputWeight[w];
        }
    }
    if (score > 60 && s.numericMark == 0) {
        int64_t unmatched = 0, inside = 0;
        for (int32_t i = 0; i < nForms; ++i) {
            // The inner part reaches to lastConsumed rather than to the last matched form, so
            // forms the aligner consumed are not held against the score.
            const bool in = i >= s.firstDataForm && i <= s.lastConsumed;
            (in ? inside : unmatched) += forms[i].equiv.length;
        }
        score = ItemUnmatchedPartPenalty(score, unmatched, inside);
    }
    r.score = static_cast<uint32_t>(std::clamp<int64_t>(score, 0, 100));
    if (ScoreReplaces(context, r, counted)) {
        ScoreWriteCell(context, r, forms, n, counted, pass);
    } else if (r.score == context.cell->score && s.numericMark != 0 && context.cell->starMark != 0 &&
               ScoreSpansOverlap(*context.cell, s)) {
        // On a numeric tie over the same words the cell keeps its result and takes over just this
        // range mark; context.matched is not set by it.
        context.cell->rangeFormBefore = context.rangeFormBefore;
    }
    return KT_OK;
}

// Runs up to four rounds over the windows: plain, abbreviation, word skip and the special
// organisation compare. An error ends the remaining windows and rounds, but what was already
// written to the cell stays.
StatusCode CompareItemText(ItemCompareContext *context, const char *text) {
    EngineInstance *instance = context->instance;
    const EngineToken &token = *context->token;
    const DataItem &item = *context->item;
    const OLT element{context->objectCode, context->level, context->tag};
    context->text = text;
    // Reset for each text; it becomes 1 only when a round writes the cell.
    context->matched = 0;
    struct Window {
        int32_t first, end;
    };
    Window windows[2];
    uint32_t windowCount = 0;
    if (item.excludedStart == 0 && item.excludedEnd == 0) {
        windows[windowCount++] = Window{0, token.wordCount};
    } else {
        // The excluded words are left out and the part behind them is scored first. With 6 words
        // and 2 to 4 excluded, the windows are 4 to 6 and then 0 to 2. If the exclusion covers all
        // words, nothing is scored.
        if (item.excludedEnd < token.wordCount) windows[windowCount++] = Window{item.excludedEnd, token.wordCount};
        if (item.excludedStart > 0) windows[windowCount++] = Window{0, item.excludedStart};
    }
    // Reads the cell at the moment of the call, so each round is judged by what the earlier ones
    // achieved.
    auto belowHigh = [&](uint32_t objectCode) {
        return CheckThresholdScore(instance, objectCode, context->level, context->tag, item.instance,
                                   context->cell->score, 0) == 0;
    };
    StatusCode status = KT_OK;
    for (uint32_t w = 0; w < windowCount && status == KT_OK; ++w) {
        status = ScoreInWindow(*context, text, kItemPassPlain, windows[w].first, windows[w].end);
    }
    if (status == KT_OK && belowHigh(context->objectCode) &&
        ItemElementListed(instance->scoring.scoreAbbreviations, element)) {
        for (uint32_t w = 0; w < windowCount && status == KT_OK; ++w) {
            status = ScoreInWindow(*context, text, kItemPassAbbreviation, windows[w].first, windows[w].end);
        }
    }
    // Word skipping only tries to improve on an existing score; a cell at 0 does not reach it.
    if (status == KT_OK && context->cell->score > 0 && belowHigh(context->objectCode) &&
        ItemElementListed(instance->scoring.scoreSkipWords, element)) {
        for (uint32_t w = 0; w < windowCount && status == KT_OK; ++w) {
            status = ScoreInWindow(*context, text, kItemPassWordSkip, windows[w].first, windows[w].end);
        }
    }
    // Must stay the last round: it replaces the cell without regard to the score there, and if
    // both windows match, the second one stands.
    if (status == KT_OK && token.userBits == kScoreUserOrganisationBits && context->objectCode == kScoreOrganisation &&
        belowHigh(kScoreOrganisation) && ItemElementListed(instance->compare.orgSpecial, element)) {
        for (uint32_t w = 0; w < windowCount && status == KT_OK; ++w) {
            status = MatchSpecialOrg(*context, text, windows[w].first, windows[w].end);
        }
    }
    return status;
}

}  // namespace kt::engine
