// Classification of one line of secondary-address text into SecInfoItems,
// and the appending of an item to a line record.
#include <cstddef>
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_secinfo.h"
#include "kt_vrh_text.h"
#include "verify/client/support/vrh_secinfo_lists.h"
#include "verify/client/support/vrh_text_chars.h"

// The records' layouts, as both sides of the verification size them.
static_assert(sizeof(SecInfoItem) == 48 && offsetof(SecInfoItem, qwValue) == 8 &&
              offsetof(SecInfoItem, byLetter) == 16 && offsetof(SecInfoItem, qwAltValue) == 24 &&
              offsetof(SecInfoItem, byAltLetter) == 32);
static_assert(sizeof(SecInfoLine) == 2312 && offsetof(SecInfoLine, byItemCount) == 2304);
static_assert(sizeof(SecInfoGroup) == 24 && offsetof(SecInfoGroup, qwNumber) == 8 &&
              offsetof(SecInfoGroup, byCareOf) == 17);

namespace kt::vrh {
namespace {

// Positions are stored in bytes: no item may end past this one.
constexpr ptrdiff_t kLastPosition = 255;
// Longest ordinal, number with letter and number tokens.
constexpr ptrdiff_t kOrdinalMax = 7;
constexpr ptrdiff_t kNumberLetterMax = 6;
constexpr ptrdiff_t kNumberMax = 5;

bool InSet(const char *psSet, char ch) { return psSet != nullptr && ch != '\0' && std::strchr(psSet, ch) != nullptr; }

// A number form read at a token: where it ends, its number and letter.
struct NumberForm {
    const char *psEnd = nullptr;
    int32_t iValue = 0;
    char chLetter = 0;
    int bSingleLetter = 0;
};

// An item of type 6 spanning nothing yet: every field at its "none".
SecInfoItem PlainItem(uint8_t byType) {
    SecInfoItem item{};
    item.byType = byType;
    item.byDefinition = KT_SECINFO_NONE;
    item.byKind = KT_SECINFO_NONE;
    item.byClass = KT_SECINFO_NONE;
    item.qwValue = KT_SECINFO_NO_VALUE;
    item.byCareOf = KT_SECINFO_NONE;
    item.byAltType = KT_SECINFO_ITEM_OTHER;
    item.qwAltValue = KT_SECINFO_NO_VALUE;
    return item;
}

// One line's classification: the text, the character sets and the record.
class LineClassifier {
public:
    LineClassifier(HLIST hFull, HLIST hComplete, const char *psEnds1, const char *psEnds2, const char *psTokenEnds,
                   SecInfoLine *ptLine, const char *psText)
        : full_(hFull), complete_(hComplete), ends1_(psEnds1), ends2_(psEnds2), tokenEnds_(psTokenEnds),
          line_(ptLine), text_(psText) {}

    // Classifies from p to the end of the text, the record's capacity or
    // the last byte position.
    StatusCode Run(const char *p) {
        for (;;) {
            p = JumpSpaces(p, nullptr);
            if (*p == '\0') return KT_OK;
            if (VrhIsDigit(*p)) {
                p = NumberToken(p);
            } else if (!VrhIsLetter(*p)) {
                p = Store(PlainItem(KT_SECINFO_ITEM_OTHER), p, JumpNonSpaces(p, nullptr));
            } else {
                StatusCode status = KT_OK;
                p = WordToken(p, &status);
                if (status != KT_OK) return status;
            }
            if (p == nullptr) return KT_OK;
        }
    }

private:
    // A token may end at white space, the end of the text or a character of
    // the third set; number forms also at a character of the first two.
    bool EndsToken(const char *p) const { return *p == '\0' || VrhIsSpace(*p) || InSet(tokenEnds_, *p); }
    bool EndsNumber(const char *p) const { return EndsToken(p) || InSet(ends1_, *p) || InSet(ends2_, *p); }

    // Stores the item spanning [start, end) and gives end, or NULL when the
    // classification ends here: the record is full or end is past the last
    // byte position.
    const char *Store(SecInfoItem item, const char *start, const char *end) {
        if (end - text_ > kLastPosition) return nullptr;
        item.byStart = static_cast<uint8_t>(start - text_);
        item.byEnd = static_cast<uint8_t>(end - text_);
        return StoreItem(line_, &item) != 0 ? end : nullptr;
    }

    const char *NumberToken(const char *p) {
        NumberForm form;
        if (Ordinal(p, &form.psEnd, &form.iValue) != 0 && EndsToken(form.psEnd) && form.psEnd - p <= kOrdinalMax) {
            SecInfoItem item = PlainItem(KT_SECINFO_ITEM_ORDINAL);
            item.qwValue = static_cast<uint64_t>(form.iValue);
            return Store(item, p, form.psEnd);
        }
        form = NumberForm{};
        if (NumAlpha(p, &form.psEnd, &form.iValue, &form.chLetter, &form.bSingleLetter) != 0 &&
            form.bSingleLetter != 0 && EndsNumber(form.psEnd) && form.psEnd - p <= kNumberLetterMax) {
            SecInfoItem item = PlainItem(KT_SECINFO_ITEM_NUMBER_LTR);
            item.qwValue = static_cast<uint64_t>(form.iValue);
            item.byLetter = static_cast<uint8_t>(form.chLetter);
            return Store(item, p, form.psEnd);
        }
        form = NumberForm{};
        if (Num(p, &form.psEnd, &form.iValue) != 0 && EndsNumber(form.psEnd) && form.psEnd - p <= kNumberMax) {
            SecInfoItem item = PlainItem(KT_SECINFO_ITEM_NUMBER);
            item.qwValue = static_cast<uint64_t>(form.iValue);
            return Store(item, p, form.psEnd);
        }
        return Store(PlainItem(KT_SECINFO_ITEM_OTHER), p, JumpNonSpaces(p, nullptr));
    }

    // A token that begins with a letter: a designator word, "LOT", a single
    // letter or another word.
    const char *WordToken(const char *p, StatusCode *pStatus) {
        bool found = false;
        DesignatorWord word;
        *pStatus = FindDesignatorWord(full_, complete_, p, &found, &word);
        if (*pStatus != KT_OK) return nullptr;
        if (found && EndsToken(p + word.nLength)) return DesignatorToken(p, word);
        if (_StrNICmp(p, "LOT", 3) == 0 && EndsToken(p + 3)) {
            return Store(PlainItem(KT_SECINFO_ITEM_LOT), p, p + 3);
        }
        if (p[1] == '\0' || VrhIsSpace(p[1])) {
            SecInfoItem item = PlainItem(KT_SECINFO_ITEM_LETTER);
            item.qwValue = 0;
            item.byLetter = static_cast<uint8_t>(*p);
            return Store(item, p, p + 1);
        }
        return Store(PlainItem(KT_SECINFO_ITEM_OTHER), p, JumpNonSpaces(p, nullptr));
    }

    const char *DesignatorToken(const char *p, const DesignatorWord &word) {
        SecInfoItem item = PlainItem(KT_SECINFO_ITEM_DESIGNATOR);
        item.byDefinition = static_cast<uint8_t>(word.qwDefinition & 0xffu);
        item.byKind = word.byKind;
        item.byClass = word.byClass;
        const char *end = p + word.nLength;
        if (word.nLength == 1) {
            // It may also be read as a letter by a designator before it.
            item.byAltType = KT_SECINFO_ITEM_LETTER;
            item.qwAltValue = 0;
            item.byAltLetter = static_cast<uint8_t>(*p);
            return Store(item, p, end);
        }
        end = Store(item, p, end);
        if (end == nullptr) return nullptr;
        // A flat designator that takes a number reads a lone letter after
        // it as its letter, whatever else the letter could be.
        if (word.byKind == KT_SECINFO_KIND_FLAT && word.byClass == KT_SECINFO_CLASS_NUMBER &&
            VrhIsSpace(end[0]) && VrhIsLetter(end[1]) && EndsToken(end + 2)) {
            SecInfoItem letter = PlainItem(KT_SECINFO_ITEM_LETTER);
            letter.qwValue = 0;
            letter.byLetter = static_cast<uint8_t>(end[1]);
            return Store(letter, end + 1, end + 2);
        }
        return end;
    }

    HLIST full_;
    HLIST complete_;
    const char *ends1_;
    const char *ends2_;
    const char *tokenEnds_;
    SecInfoLine *line_;
    const char *text_;
};

}  // namespace
}  // namespace kt::vrh

extern "C" KT_API uint32_t StoreItem(SecInfoLine *ptLine, const SecInfoItem *ptItem) {
    if (ptLine->byItemCount >= KT_SECINFO_LINE_ITEMS) return 0;
    ptLine->atItems[ptLine->byItemCount++] = *ptItem;
    return 1;
}

extern "C" KT_API StatusCode ClassifyItems(HLIST hFullList, HLIST hCompleteList, const char *psNumberEnds1,
                                           const char *psNumberEnds2, const char *psTokenEnds, SecInfoLine *ptLine,
                                           const char *psText, uint32_t dwSkip) {
    const char *start = psText;
    for (uint32_t n = 0; n < dwSkip && *start != '\0'; ++n) ++start;
    kt::vrh::LineClassifier classifier(hFullList, hCompleteList, psNumberEnds1, psNumberEnds2, psTokenEnds, ptLine,
                                       psText);
    return classifier.Run(start);
}
