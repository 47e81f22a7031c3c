// The attempt loop shared by the three match-to-data entry points: every
// level of the record, from the highest data position down, is matched
// against a working copy of the input; input left over after a house-number
// range matched is tried again in rotated order. Everything lives on the
// stack and in the caller's buffers.
#include <algorithm>
#include <cstring>

#include "datastore/match/match_entry.h"

namespace kt::store {

namespace {

constexpr uint64_t kMatchedBits = KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX;
constexpr uint64_t kCountedBits = KT_MATCH_FULL | KT_MATCH_APPROX | KT_MATCH_NUMBER_RANGE;

void ClearSlot(MatchItem *slot) {
    slot->dwPos = KT_MATCH_END_POS;
    slot->dwFlags = 0;
    slot->dwInputPos = 0;
    slot->dwCharsMatched = 0;
}

// Every slot of an attempt is cleared, most of them never written after:
// four slots a step keep the loop's own work small beside the stores.
void ClearSlots(MatchItem *slots, uint32_t count) {
    MatchItem *slot = slots;
    for (MatchItem *const end4 = slots + (count & ~3u); slot != end4; slot += 4) {
        ClearSlot(slot);
        ClearSlot(slot + 1);
        ClearSlot(slot + 2);
        ClearSlot(slot + 3);
    }
    for (MatchItem *const end = slots + count; slot != end; ++slot) ClearSlot(slot);
}

uint32_t SlotsOf(const LLDLevel *level) { return std::max<uint32_t>(level->wTagCount, 1); }

// One run of an entry point.
class MatchRun {
public:
    MatchRun(const char *input, char *rangeText, MatchItem *items, uint32_t capacity,
             const LevelMatchOptions &options, const MatchRunRules &rules)
        : rangeText_(rangeText), items_(items), capacity_(capacity), options_(options), rules_(rules) {
        const char *text = input != nullptr ? input : "";
        sourceLength_ = strnlen(text, sizeof source_ - 1);
        std::memcpy(source_, text, sourceLength_);
        source_[sourceLength_] = '\0';
        // Mostly the caller's range text is empty: then an attempt only has
        // to empty it again.
        if (rangeText[0] != '\0') {
            CopyBounded(savedRange_, rangeText, sizeof savedRange_);
        } else {
            savedRange_[0] = '\0';
        }
        Refill();
    }

    // Runs the attempts over the sorted levels.
    void Run(const SortedLevel *levels, uint32_t levelCount) {
        levels_ = levels;
        for (;;) {
            Attempt(levelCount);
            if (allUsed_ || rangeText_[0] == '\0') break;
            if (!IsMode1() && rules_.stopWhenCounted && counted_) break;
            ++rotation_;
            if (!Refill()) break;
        }
    }

    // Slots of the last attempt from which on every slot is still as the
    // attempt cleared it.
    uint32_t Reach() const { return static_cast<uint32_t>(std::min<size_t>(reach_, capacity_)); }

    int Result() const {
        if (IsMode1()) return allUsed_ ? 0 : 1;
        return !allUsed_ && !(rules_.stopWhenCounted && counted_) ? 1 : 0;
    }

private:
    bool IsMode1() const { return ModeMatch(options_.dwMode); }

    // Writes the current rotation of the input to out (kMatchTextSize
    // bytes); false when the input has no word for it.
    bool Rotation(char *out, uint64_t *offset) const {
        if (rotation_ == 0) {
            std::memcpy(out, source_, sourceLength_ + 1);
            *offset = 0;
            return true;
        }
        return ObtainResidualString(source_, rotation_, out, kMatchTextSize, offset) != 0;
    }

    // Fills the working copy with the current rotation.
    bool Refill() {
        if (!Rotation(work_, &offset_)) return false;
        workLength_ = rotation_ == 0 ? sourceLength_ : std::strlen(work_);
        return true;
    }

    // Whether the input held nothing but blanks; asked only once the
    // working copy is empty, and worked out once.
    bool InputEmpty() {
        if (inputEmptyKnown_ == 0) inputEmptyKnown_ = IsEmptyString(source_) != 0 ? 1 : 2;
        return inputEmptyKnown_ == 1;
    }

    // Whether the working copy is still the input as given: then it is
    // empty exactly when the input is. Mostly no level took anything, and
    // the comparison is cheaper than reading the text for blanks.
    bool WorkIsSource() const {
        return rotation_ == 0 && std::memcmp(work_, source_, sourceLength_ + 1) == 0;
    }

    bool Counts(const MatchItem &item) const {
        if (IsMode1()) return (item.dwFlags & kMatchedBits) != 0;
        if ((item.dwFlags & kCountedBits) == 0) return false;
        return rules_.countUncounted ||
               IsMatchingElement(&item.tElement, rules_.uncounted, rules_.uncountedCount) == 0;
    }

    // The level matcher at the cursor. A range item's "psMatch" that it
    // borrows for the caller's range text is given back at once: the range
    // text itself carries the matched number to the caller.
    uint32_t MatchLevelAt(const SortedLevel &level, char *input, uint64_t offset, uint64_t length) {
        RangeTextLink link;
        // The level matcher writes only into the level's own slots.
        reach_ = std::max<size_t>(reach_, static_cast<size_t>(cursor_ - items_) + SlotsOf(level.ptLevel));
        const uint32_t written = MatchToObjectLevel(level.ptLevel, level.dwObjectCode, input, cursor_, rangeText_,
                                                    offset, length, options_, &link);
        if (link.ptItem != nullptr) link.ptItem->psMatch = link.psPrevious;
        return written;
    }

    void Attempt(uint32_t levelCount) {
        if (savedRange_[0] != '\0') {
            CopyBounded(rangeText_, savedRange_, kMatchTextSize);
        } else {
            rangeText_[0] = '\0';
        }
        // The first attempt (rotation 0) finds the slots as the caller gave them.
        if (rotation_ != 0 || !rules_.slotsCleared) ClearSlots(items_, capacity_);
        reach_ = 0;
        cursor_ = items_;
        skip_ = false;
        counted_ = false;
        for (uint32_t place = levelCount; place-- > 0;) {
            if (skip_) {
                skip_ = false;
                continue;
            }
            MatchLevel(place);
        }
    }

    void MatchLevel(uint32_t place) {
        const SortedLevel &level = levels_[place];
        const uint32_t written = MatchLevelAt(level, work_, offset_, workLength_);
        bool matched = false;
        bool suffixPassed = false;
        const uint32_t stepped = std::max<uint32_t>(written, 1);
        for (uint32_t s = 0; s < stepped; ++s) {
            MatchItem &item = cursor_[s];
            if (!Counts(item)) continue;
            if (IsMode1() && (level.ptLevel->wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0) skip_ = true;
            if (allUsed_) item.dwFlags |= KT_MATCH_SECONDARY;
            if ((item.dwFlags & KT_MATCH_SUFFIX_PASSED) != 0) suffixPassed = true;
            matched = true;
        }
        cursor_ += stepped;
        counted_ = counted_ || (matched && !IsMode1());

        if (IsMode1()) {
            if (IsEmptyString(work_)) {
                allUsed_ = true;
                Refill();
            } else if (matched && place > 0) {
                TryLowerLevels(place);
            }
            return;
        }
        if (!WorkIsSource() && IsEmptyString(work_) && !InputEmpty()) {
            allUsed_ = true;
            Refill();
        }
        if (matched && place > 0 && (!allUsed_ || suffixPassed)) TryLowerLevels(place);
    }

    // Tries each lower level alone on a fresh rotation; when one covers the
    // whole input, the matches made so far in this attempt are withdrawn so
    // that the lower level can take the input.
    void TryLowerLevels(uint32_t place) {
        char fresh[kMatchTextSize];
        char rangeBefore[kMatchTextSize];
        CopyBounded(rangeBefore, rangeText_, sizeof rangeBefore);
        for (uint32_t j = place; j >= 1; --j) {
            const SortedLevel &lower = levels_[j - 1];
            uint64_t offset = 0;
            Rotation(fresh, &offset);
            MatchLevelAt(lower, fresh, offset, std::strlen(fresh));
            const uint32_t slots = SlotsOf(lower.ptLevel);
            for (uint32_t s = 0; s < slots; ++s) ClearSlot(&cursor_[s]);
            CopyBounded(rangeText_, rangeBefore, kMatchTextSize);
            if (IsEmptyString(fresh)) {
                for (MatchItem *slot = items_; slot < cursor_; ++slot) slot->dwFlags &= ~kMatchedBits;
                if (!IsMode1()) allUsed_ = false;
                // The level whose match was withdrawn no longer holds back the one below it.
                skip_ = false;
                Refill();
                return;
            }
        }
    }

    char *rangeText_;
    MatchItem *items_;
    uint32_t capacity_;
    const LevelMatchOptions &options_;
    const MatchRunRules &rules_;
    const SortedLevel *levels_ = nullptr;
    char source_[kMatchTextSize];
    char savedRange_[kMatchTextSize];
    char work_[kMatchTextSize];
    size_t sourceLength_ = 0;
    uint64_t workLength_ = 0;
    uint64_t offset_ = 0;
    uint32_t rotation_ = 0;
    MatchItem *cursor_ = nullptr;
    size_t reach_ = 0;
    uint8_t inputEmptyKnown_ = 0;  // 0 not yet known, 1 empty, 2 not
    bool allUsed_ = false;
    bool skip_ = false;
    bool counted_ = false;
};

// Moves every slot whose data position is the end marker behind the real
// items that follow it, keeping the order of the real items.
void PackRealItemsFirst(MatchItem *items, uint32_t capacity) {
    // Mostly the items are packed already: the swaps begin only where a
    // real item follows an end marker.
    uint32_t end = 0;
    while (end < capacity && items[end].dwPos != KT_MATCH_END_POS) ++end;
    uint32_t real = end;
    while (real < capacity && items[real].dwPos == KT_MATCH_END_POS) ++real;
    if (real >= capacity) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < capacity; ++i) {
            if (items[i].dwPos == KT_MATCH_END_POS && items[i + 1].dwPos != KT_MATCH_END_POS) {
                std::swap(items[i], items[i + 1]);
                swapped = true;
            }
        }
    }
}

}  // namespace

int RunMatchToData(LLD *lld, const char *input, char *rangeText, MatchItem *items, uint32_t capacity,
                   const LevelMatchOptions &options, const MatchRunRules &rules) {
    SortedLevel levels[kMaxMatchLevels];
    uint32_t levelCount = 0;
    const uint32_t needed = lld != nullptr ? SortObjectLevels(lld, levels, &levelCount) : 0;
    if (needed == UINT32_MAX || capacity < needed || (items == nullptr && capacity > 0)) return 2;
    char ownRange[kMatchTextSize];
    if (rangeText == nullptr) ownRange[0] = '\0';
    char *range = rangeText != nullptr ? rangeText : ownRange;

    MatchRun run(input, range, items, capacity, options, rules);
    run.Run(levels, levelCount);
    // Behind the slots the last attempt reached there are only end markers,
    // which the packing would leave where they are.
    if (ModeVireon(options.dwMode)) PackRealItemsFirst(items, run.Reach());
    return run.Result();
}

}  // namespace kt::store
