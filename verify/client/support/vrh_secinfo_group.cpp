// Grouping of a line's SecInfoItems into SecInfoGroups: a designator with
// the number or letter that belongs to it, a bare number, or unclassified
// text; care-of prefixes mark the group after them.
#include "kt_vrh_secinfo.h"

namespace kt::vrh {
namespace {

// Whether an item can be a designator's number: a number, a number with a
// letter, a letter, or a one-character designator (read as its letter).
bool IsNumberItem(const SecInfoItem &item) {
    return item.byType == KT_SECINFO_ITEM_NUMBER || item.byType == KT_SECINFO_ITEM_NUMBER_LTR ||
           item.byType == KT_SECINFO_ITEM_LETTER || item.byAltType == KT_SECINFO_ITEM_LETTER;
}

// Whether a designator takes a number after it: class N, and class O when
// all lines are grouped.
bool TakesNumber(const SecInfoItem &designator, bool bAllLines) {
    return designator.byClass == KT_SECINFO_CLASS_NUMBER ||
           (bAllLines && designator.byClass == KT_SECINFO_CLASS_OPTIONAL);
}

class LineGrouper {
public:
    LineGrouper(bool bAllLines, SecInfoGroup *ptGroups, uint32_t *pdwCount, uint32_t dwLine)
        : allLines_(bAllLines), groups_(ptGroups), count_(pdwCount), line_(static_cast<uint8_t>(dwLine)) {}

    // Groups the items and gives nothing back: every item is taken once.
    void Run(const SecInfoItem *items, uint32_t count) {
        uint32_t n = 0;
        while (n < count) {
            const SecInfoItem &item = items[n];
            const SecInfoItem *next = n + 1 < count ? &items[n + 1] : nullptr;
            n += Take(item, next, items + n, items + count);
        }
    }

private:
    // Writes the group of the item at hand (and of what belongs to it);
    // gives the number of items taken.
    uint32_t Take(const SecInfoItem &item, const SecInfoItem *next, const SecInfoItem *at, const SecInfoItem *end) {
        switch (item.byType) {
        case KT_SECINFO_ITEM_NUMBER:
        case KT_SECINFO_ITEM_NUMBER_LTR:
            Write(KT_SECINFO_GROUP_NUMBER, item.byStart, item.byEnd, 0, item.qwValue, item.byLetter);
            return 1;
        case KT_SECINFO_ITEM_ORDINAL:
            if (next != nullptr && next->byType == KT_SECINFO_ITEM_DESIGNATOR && TakesNumber(*next, allLines_)) {
                Write(next->byKind, item.byStart, next->byEnd, next->byDefinition, item.qwValue, 0);
                return 2;
            }
            Write(KT_SECINFO_GROUP_TEXT, item.byStart, item.byEnd, 0, 0, 0);
            return 1;
        case KT_SECINFO_ITEM_DESIGNATOR:
            return TakeDesignator(item, next);
        case KT_SECINFO_ITEM_LOT:
            if (next != nullptr && IsNumberItem(*next)) {
                Write(KT_SECINFO_GROUP_TEXT, item.byStart, next->byEnd, 0, 0, 0);
                return 2;
            }
            Write(KT_SECINFO_GROUP_TEXT, item.byStart, item.byEnd, 0, 0, 0);
            return 1;
        case KT_SECINFO_ITEM_CARE_OF:
            careOf_ = item.byCareOf;
            return 1;
        default: {
            // A letter or another word: the run of letters and other words
            // that it begins is one piece of text.
            const SecInfoItem *last = at;
            while (last + 1 < end &&
                   (last[1].byType == KT_SECINFO_ITEM_LETTER || last[1].byType == KT_SECINFO_ITEM_OTHER)) {
                ++last;
            }
            Write(KT_SECINFO_GROUP_TEXT, item.byStart, last->byEnd, 0, 0, 0);
            return static_cast<uint32_t>(last - at) + 1;
        }
        }
    }

    uint32_t TakeDesignator(const SecInfoItem &item, const SecInfoItem *next) {
        if (next != nullptr && IsNumberItem(*next) && TakesNumber(item, allLines_)) {
            const bool asLetter = next->byAltType == KT_SECINFO_ITEM_LETTER;
            Write(item.byKind, item.byStart, next->byEnd, item.byDefinition,
                  asLetter ? next->qwAltValue : next->qwValue, asLetter ? next->byAltLetter : next->byLetter);
            return 2;
        }
        if (item.byClass == KT_SECINFO_CLASS_NUMBER) {
            Write(KT_SECINFO_GROUP_TEXT, item.byStart, item.byEnd, 0, 0, 0);
        } else {
            Write(item.byKind, item.byStart, item.byEnd, item.byDefinition, 0, 0);
        }
        return 1;
    }

    void Write(uint8_t byKind, uint8_t byStart, uint8_t byEnd, uint8_t byDefinition, uint64_t qwNumber,
               uint8_t byLetter) {
        SecInfoGroup &group = groups_[(*count_)++];
        group = SecInfoGroup{};
        group.byKind = byKind;
        group.byLine = line_;
        group.byStart = careOf_ != KT_SECINFO_NONE ? 0 : byStart;
        group.byEnd = byEnd;
        group.byDefinition = byDefinition;
        group.qwNumber = qwNumber;
        group.byLetter = byLetter;
        group.byCareOf = careOf_;
        careOf_ = KT_SECINFO_NONE;
    }

    bool allLines_;
    SecInfoGroup *groups_;
    uint32_t *count_;
    uint8_t line_;
    uint8_t careOf_ = KT_SECINFO_NONE;
};

}  // namespace
}  // namespace kt::vrh

extern "C" KT_API void GroupLineItems(uint32_t dwMode, SecInfoGroup *ptGroups, uint32_t *pdwGroupCount,
                                      uint32_t /*dwLineCount*/, uint32_t dwLine, const SecInfoItem *ptItems,
                                      uint32_t dwItemCount) {
    if (ptGroups == nullptr || pdwGroupCount == nullptr || ptItems == nullptr) return;
    const uint32_t count = dwItemCount < KT_SECINFO_LINE_ITEMS ? dwItemCount : KT_SECINFO_LINE_ITEMS;
    kt::vrh::LineGrouper(dwMode != KT_SECINFO_MODE_ONE_LINE, ptGroups, pdwGroupCount, dwLine).Run(ptItems, count);
}

extern "C" KT_API uint32_t GroupUnusedItems(SecInfoGroup *ptGroups, uint32_t *pdwGroupCount,
                                            const SecInfoLine *ptLines, uint32_t dwLineCount) {
    if (pdwGroupCount == nullptr) return 0;
    if (ptGroups == nullptr || ptLines == nullptr) dwLineCount = 0;
    *pdwGroupCount = 0;
    for (uint32_t line = 0; line < dwLineCount; ++line) {
        if (ptLines[line].byItemCount != 0) {
            GroupLineItems(KT_SECINFO_MODE_ALL_LINES, ptGroups, pdwGroupCount, dwLineCount, line,
                           ptLines[line].atItems, ptLines[line].byItemCount);
        }
    }
    return dwLineCount;
}
