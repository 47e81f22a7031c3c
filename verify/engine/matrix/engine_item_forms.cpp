// The data side of the item comparison: a data text cut into forms of the
// equivalence store, and the organisation compare that matches such forms
// word by word in any order.
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/equiv/engine_equiv_memo.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"

namespace kt::engine {
namespace {

// Turns a data text into an array of equivalence forms, each with its data word number, and pairs
// such forms with the class runs of a token. BuildDataForms first tries a remembered cut; failing
// that it walks the text through GetEquivalence and remembers the result if the token had no say
// in it. MatchSpecialOrg cuts its text into the itemForms buffer of the instance, groups the forms
// into words, looks for equal runs in the token and fills the matrix cell. A new cut into that
// buffer overwrites the last one, so its forms must be used up before then.
constexpr uint32_t kFormsMatchKindPlain = 1;
// Data words the organisation compare tracks (one per form at most; alias
// texts hold at most 255 characters).
constexpr uint32_t kFormsMaxDataWords = 256;

// The parameter is unsigned because it indexes the code page table directly; a plain char above
// 127 could become a negative index.
bool FormsIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool FormsIsDigit(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_DIGIT) != 0; }

// Only a letter directly before p denies a word start, so in "3M" the M counts as one.
bool FormsAtWordStart(const char *text, const char *p) {
    return p == text || !FormsIsLetter(static_cast<unsigned char>(p[-1]));
}

// True when the class has no base table entries in the token (nor any of
// the extra classes), while the class is one the token knows.
bool FormsUnknownToToken(const EngineToken *token, const EquivResult &form) {
    // A class beyond the token's table answers false, so such a form stays whole instead of being
    // split.
    if (token == nullptr || token->classCounts == nullptr || form.equivClass >= token->classCount) return false;
    if (token->classCounts[form.equivClass] != 0) return false;
    for (uint32_t k = 0; k < form.extraCount && form.extraClasses != nullptr; ++k) {
        uint64_t extra = form.extraClasses[k];
        if (extra < token->classCount && token->classCounts[extra] != 0) return false;
    }
    return true;
}

// Collects forms into the caller's buffer and drops what exceeds capacity. The two letter sums
// differ once a form is split: total then adds up the letters of the single characters, while
// counted takes the letters of the unsplit form.
struct FormsBuilder {
    DataForm *forms;
    uint32_t capacity;
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t counted = 0;

    bool Full() const { return count >= capacity; }
    void Add(const EquivResult &form, int32_t word, int32_t group) {
        if (Full()) return;
        forms[count++] = DataForm{form, word, group};
    }
};

}  // namespace

// Finds the first entry equal in object code, level and tag, or -1. The mask is a quick refusal by
// object code modulo 64; codes 1 and 65 share a bit, so a set bit proves nothing and the full
// comparison must follow. A mask of 0 switches the filter off.
int64_t ItemElementIndex(const ElementArray &array, const OLT &element) {
    if (array.items == nullptr) return -1;
    if (array.mask != 0 && (array.mask >> (element.wObjectCode % 64) & 1) == 0) return -1;
    for (uint32_t i = 0; i < array.count; ++i) {
        const OLT &item = array.items[i];
        if (item.wObjectCode == element.wObjectCode && item.wLevel == element.wLevel && item.wTag == element.wTag) {
            return i;
        }
    }
    return -1;
}

StatusCode BuildDataForms(EngineInstance *instance, EngineToken *token, const char *text, uint32_t flags,
                          DataForm *forms, uint32_t capacity, uint32_t *formCount, uint32_t *totalLetters,
                          uint32_t *countedLetters) {
    // The cut asks the store without a token: the same text cut again (for
    // the next input component) gives the same forms unless one of them
    // could be split, which asks the token.
    EquivCut kept{};
    // A remembered cut larger than the caller's buffer is not used; the text is then cut anew and
    // stops when the buffer is full.
    if (EquivRecallCut(instance, text, flags, &kept) && kept.formCount <= capacity) {
        std::memcpy(forms, kept.forms, kept.formCount * sizeof(DataForm));
        *formCount = kept.formCount;
        *totalLetters = kept.totalLetters;
        *countedLetters = kept.countedLetters;
        return KT_OK;
    }
    bool askedToken = false;
    FormsBuilder out{forms, capacity};
    StatusCode status = KT_OK;
    int32_t word = 1;
    // Where the number before a range character begins (null: none, -1);
    // read only when a range character comes, which few texts hold.
    const char *lastNumberAt = nullptr;
    bool inRange = false;
    uint64_t savedSecond = 0;
    uint64_t savedRule = 0;
    const char *p = text;
    while (*p != 0 && status == KT_OK && !out.Full()) {
        EquivResult form{};
        const char *cursor = p;
        status = GetEquivalence(instance, nullptr, &cursor, &form, FormsAtWordStart(text, p) ? 1 : 0, 1,
                                kEquivStateSecondNotLetter);
        if (status != KT_OK) break;
        // The lookup leaves the cursor on the last character it used, so the next form begins one
        // further. The lines below keep the walk from passing the terminator and force at least
        // one character of progress, without which the loop could run forever.
        const char *next = cursor >= p ? cursor + 1 : p + 1;
        if (*cursor == 0) next = cursor;  // a lookup that stopped on the terminator
        if (next <= p) next = p + 1;
        // Range tracking: a range character followed by a higher number.
        if (form.equivClass == kEquivRangeClass &&
            StrVal(next, nullptr) > (lastNumberAt != nullptr ? int64_t{StrVal(lastNumberAt, nullptr)} : int64_t{-1})) {
            inRange = true;
        } else {
            // Walking back over digits finds the start of the whole number even if it was cut into
            // several forms: with 12 cut as 1 and 2, the second form still points at the 1, and a
            // following range is measured against 12, not 2.
            const char *start = p;
            if (form.numeric != 0) {
                while (start > text && FormsIsDigit(static_cast<unsigned char>(start[-1]))) --start;
            }
            lastNumberAt = start;
            savedSecond = form.secondClass;
            savedRule = form.ruleNumber;
        }
        const bool mayBeSplit = (flags & kItemFormsSplit) != 0 && form.numeric == 0 && !inRange && form.attr13 != 0;
        // Noted even when the form is then left whole, because that answer also came from the
        // token and could differ for the next one.
        askedToken = askedToken || mayBeSplit;
        if (mayBeSplit && FormsUnknownToToken(token, form)) {
            // Replaced by the forms of its single characters.
            uint32_t firstAdded = out.count;
            bool lastGave = false;
            for (const char *q = p; q < next && !out.Full(); ++q) {
                EquivResult single{};
                const char *c = q;
                status = GetEquivalence(instance, nullptr, &c, &single, FormsAtWordStart(text, q) ? 1 : 0, 1,
                                        kEquivLookupFirstOnly);
                if (status != KT_OK) break;
                lastGave = single.equivClass != 0;
                if (!lastGave) continue;
                // The whole form's letters are counted once, and just when its first character has
                // a class of its own.
                if (q == p) out.counted += form.letterCount;
                out.total += single.letterCount;
                out.Add(single, word, 1);
            }
            uint32_t added = out.count - firstAdded;
            if (added >= 2) {
                // Forms that came from one split share a group size, so they can be recognised as
                // belonging together; a lone form keeps 1.
                for (uint32_t k = firstAdded; k < out.count; ++k) forms[k].groupSize = static_cast<int32_t>(added);
            }
            // If the last character gave no form, the word number stays, and the next form kept
            // continues under the same number.
            if (lastGave) ++word;
        } else {
            if (inRange && (*next == 0 || *next == ' ')) {
                inRange = false;
                form.secondClass = savedSecond;
                form.ruleNumber = savedRule;
            }
            // An unclassified form is kept only behind a classified one, so it never leads the
            // array and two never stand together. MatchSpecialOrg relies on these forms as word
            // separators.
            bool keep = form.equivClass != 0 || ((flags & kItemFormsKeepUnclassified) != 0 && out.count > 0 &&
                                                 forms[out.count - 1].equiv.equivClass != 0);
            if (keep) {
                out.Add(form, word, 1);
                out.total += form.letterCount;
                out.counted += form.letterCount;
                ++word;
            }
        }
        p = next;
    }
    *formCount = out.count;
    *totalLetters = out.total;
    *countedLetters = out.counted;
    // A cut is remembered only if it reached the end of the text without error and without
    // consulting the token; a cut stopped by a full buffer would be passed on as complete.
    if (status == KT_OK && *p == 0 && !askedToken)
        EquivKeepCut(instance, text, flags, EquivCut{forms, out.count, out.total, out.counted});
    return status;
}

StatusCode MatchSpecialOrg(ItemCompareContext &context, const char *text, int32_t firstWord, int32_t endWord) {
    EngineInstance *instance = context.instance;
    EngineToken *token = context.token;
    DataForm *forms = instance->itemForms;
    uint32_t n = 0, total = 0, counted = 0;
    StatusCode status = BuildDataForms(instance, token, text, kItemFormsKeepUnclassified, forms,
                                       instance->itemFormCapacity, &n, &total, &counted);
    if (status != KT_OK) return status;
    // Data words: runs of classified forms between forms of class 0.
    struct Span {
        uint32_t start, length;
    };
    Span words[kFormsMaxDataWords];
    uint32_t wordCount = 0;
    uint32_t cut = 0;
    // The extra step at i == n closes the last word, which has no separator behind it.
    for (uint32_t i = 0; i <= n && wordCount < kFormsMaxDataWords; ++i) {
        const bool end = i == n;
        if (!end && forms[i].equiv.equivClass != 0) continue;
        uint32_t length = i - cut;
        // Inside the text a single form makes a word only if its length is 1; at the end one form
        // is enough. For forms A B 0 C 0 D, the words are A B, then C if its length is 1, then D.
        bool make = end ? length >= 1 : (length >= 2 || (length == 1 && forms[i - 1].equiv.length == 1));
        if (make) words[wordCount++] = Span{cut, length};
        cut = i + 1;
    }
    const uint32_t runCount = token->classRunCount < kEngineWords ? token->classRunCount : kEngineWords;
    // Nothing to pair: no match rather than the empty half rule's 100.
    if (wordCount == 0 || runCount == 0) return KT_OK;
    uint32_t matches = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        const EngineClassRun &run = token->classRuns[r];
        if (run.first < firstWord || run.last > endWord || run.first < 0 || run.last < run.first) continue;
        // The class sequence is read up to run.last inclusive, so that index must lie inside it.
        if (static_cast<uint32_t>(run.last) >= token->classSequenceCount) continue;
        const uint32_t runLength = static_cast<uint32_t>(run.last - run.first + 1);
        for (uint32_t w = 0; w < wordCount; ++w) {
            if (words[w].length != runLength) continue;
            bool same = true;
            for (uint32_t k = 0; k < runLength && same; ++k) {
                same = forms[words[w].start + k].equiv.equivClass == token->classSequence[run.first + k];
            }
            if (same) {
                ++matches;
                // Each run counts once at most, but a data word is not used up and may serve
                // several runs.
                break;
            }
        }
    }
    // Half of either side is enough: 2 matches against 5 data words and 4 runs pass, since 4 is
    // not below 4. On failure the cell stays as it was.
    if (2 * matches < wordCount && 2 * matches < runCount) return KT_OK;
    MatrixCell &cell = *context.cell;
    // The previous result is discarded without comparing scores; CompareItemText guards this by
    // calling only while the cell is below its threshold.
    std::memset(&cell, 0, sizeof(cell));
    const int32_t textLength = static_cast<int32_t>(std::strlen(token->text));
    cell.score = 100;
    cell.coverage = 1;
    cell.matchKind = kFormsMatchKindPlain;
    cell.dollarMark = 1;
    cell.firstWord = firstWord;
    cell.lastWord = endWord - 1;
    if (firstWord >= 0 && firstWord < static_cast<int32_t>(kEngineWords)) cell.firstChar = token->wordPositions[firstWord][0];
    if (endWord >= token->wordCount || endWord >= static_cast<int32_t>(kEngineWords)) {
        cell.lastChar = textLength - 1;
    } else {
        cell.lastChar = token->wordPositions[endWord][0] - 1;
    }
    cell.dataFirst = 0;
    cell.dataLast = static_cast<int32_t>(n);
    cell.dataWeight = static_cast<int32_t>(std::strlen(text));
    cell.inputWeight = textLength;
    cell.aliasNumber = context.aliasNumber;
    context.matched = 1;
    return KT_OK;
}

}  // namespace kt::engine
