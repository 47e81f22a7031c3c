// Ordering texts by a Locale: the multi-level collation over a loaded
// CollationTable (ignored elements, counted and backward levels, sequences
// that collate as one element or as several), and the plain byte comparison
// of a Locale without one. Nothing here allocates or locks.
#include <cstring>

#include "kernel/locale/kt_locale_internal.h"
#include "kt_locale.h"
#include "kt_string.h"

namespace {

using kt::locale::CollationByte;
using kt::locale::CollationSequence;
using kt::locale::CollationTable;

bool LevelBit(uint16_t mask, uint16_t level) { return level < 16 && ((mask >> level) & 1u) != 0; }

int Sign(int64_t difference) { return (difference > 0) - (difference < 0); }

// One text's walk through a level: its position, its end, the element taken
// and not yet consumed, and the elements ignored before that element.
struct Side {
    const uint8_t *text;
    size_t position;
    size_t end;
    bool pending;
    bool sequence;           // the pending element is a sequence
    uint16_t identity;
    const uint32_t *row;     // the pending element's current row
    uint16_t rowsLeft;       // rows of a sequence not yet given, the current one included
    uint16_t rowIndex;       // index of a sequence's current row
    uint32_t ignored;
};

// The element at the side's position: the first sequence whose text starts
// there and ends within the text, else the byte's own entry.
void ElementAt(const CollationTable &table, const Side &side, const CollationSequence **sequence,
               const CollationByte **byte) {
    const size_t room = side.end - side.position;
    for (const CollationSequence *s = table.sequences; s->length != 0; ++s) {
        if (s->length <= room && std::memcmp(side.text + side.position, s->text, s->length) == 0) {
            *sequence = s;
            *byte = nullptr;
            return;
        }
    }
    *sequence = nullptr;
    *byte = &table.bytes[side.text[side.position]];
}

// Takes the side's next element unless one is pending, passing over the
// elements that this level ignores. False when the side is at its end.
bool Fill(const CollationTable &table, uint16_t level, Side &side) {
    while (!side.pending && side.position < side.end) {
        const CollationSequence *sequence;
        const CollationByte *byte;
        ElementAt(table, side, &sequence, &byte);
        const uint16_t ignore = sequence != nullptr ? sequence->ignoreMask : byte->ignoreMask;
        side.position += sequence != nullptr ? sequence->length : 1;
        if (LevelBit(ignore, level)) {
            ++side.ignored;
            continue;
        }
        side.pending = true;
        side.sequence = sequence != nullptr;
        if (sequence != nullptr) {
            side.identity = sequence->identity;
            side.row = sequence->firstRow;
            side.rowsLeft = sequence->rowCount;
            side.rowIndex = 0;
        } else {
            side.identity = byte->identity;
            side.row = byte->row;
            side.rowsLeft = 1;
            side.rowIndex = 0;
        }
    }
    return side.pending;
}

// Gives the side's current row weight at level and moves to the next row;
// the element is consumed after its last row.
uint32_t NextWeight(const CollationTable &table, uint16_t level, Side &side) {
    const uint32_t weight = side.row[level];
    side.row += table.levels;
    ++side.rowIndex;
    if (--side.rowsLeft == 0) side.pending = false;
    return weight;
}

// Compares the two pending elements at level: -1, 0 or 1. After a
// difference between two sequences both are consumed, so that a backward
// level goes on with the elements behind them.
int CompareElements(const CollationTable &table, uint16_t level, Side &a, Side &b) {
    if (a.sequence && b.sequence) {
        if (a.identity == b.identity && a.rowIndex == b.rowIndex) {
            a.pending = b.pending = false;
            return 0;
        }
        int result = 0;
        while (a.pending && b.pending && result == 0) {
            const uint32_t wa = NextWeight(table, level, a);
            const uint32_t wb = NextWeight(table, level, b);
            result = Sign(int64_t{wa} - int64_t{wb});
        }
        if (result == 0 && a.pending != b.pending) result = a.pending ? 1 : -1;  // the one that ran out first
        a.pending = b.pending = false;
        return result;
    }
    const uint32_t wa = NextWeight(table, level, a);
    const uint32_t wb = NextWeight(table, level, b);
    if (a.identity == b.identity) return 0;
    return Sign(int64_t{wa} - int64_t{wb});
}

// One level over both texts: -1, 0 or 1.
int CompareLevel(const CollationTable &table, uint16_t level, const uint8_t *a, size_t endA, const uint8_t *b,
                 size_t endB) {
    Side sa{a, 0, endA, false, false, 0, nullptr, 0, 0, 0};
    Side sb{b, 0, endB, false, false, 0, nullptr, 0, 0, 0};
    const bool backward = LevelBit(table.backwardMask, level);
    const bool counted = LevelBit(table.countedMask, level);
    int recorded = 0;
    for (;;) {
        sa.ignored = sb.ignored = 0;
        const bool hasA = Fill(table, level, sa);
        const bool hasB = Fill(table, level, sb);
        if (!hasA || !hasB) break;
        if (counted && sa.ignored != sb.ignored) return sa.ignored < sb.ignored ? -1 : 1;
        const int result = CompareElements(table, level, sa, sb);
        if (result == 0) continue;
        if (!backward) return result;
        recorded = result;
    }
    if (recorded != 0) return recorded;
    // The side at its end orders first.
    return static_cast<int>(sa.pending) - static_cast<int>(sb.pending);
}

size_t TextEnd(const char *text, uint32_t length) {
    return length == KT_STR_WHOLE ? std::strlen(text) : strnlen(text, length);
}

int PlainCompare(uint32_t flags, const char *a, const char *b, uint32_t length) {
    if ((flags & KT_LOCALE_CMP_IGNORE_CASE) != 0) {
        return length == KT_STR_WHOLE ? _StrICmp(a, b) : _StrNICmp(a, b, length);
    }
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    for (size_t i = 0; length == KT_STR_WHOLE || i < length; ++i) {
        if (ua[i] != ub[i] || ua[i] == 0) return int{ua[i]} - int{ub[i]};
    }
    return 0;
}

}  // namespace

extern "C" KT_API int KTLocaleStringCompare(const Locale *ptLocale, uint32_t dwFlags, const char *psA,
                                            const char *psB, uint32_t dwLength) {
    if (psA == nullptr) psA = "";
    if (psB == nullptr) psB = "";
    if (psA[0] == '\0' || psB[0] == '\0') return (psA[0] != '\0') - (psB[0] != '\0');

    const CollationTable *table = nullptr;
    if (ptLocale != nullptr && ptLocale->ptCollation != nullptr) table = ptLocale->ptCollation->ptCollation;
    if (table == nullptr) return PlainCompare(dwFlags, psA, psB, dwLength);

    const size_t endA = TextEnd(psA, dwLength);
    const size_t endB = TextEnd(psB, dwLength);
    const auto *a = reinterpret_cast<const uint8_t *>(psA);
    const auto *b = reinterpret_cast<const uint8_t *>(psB);
    for (uint16_t level = 0; level < table->levels; ++level) {
        if ((dwFlags & KT_LOCALE_CMP_IGNORE_CASE) != 0 && level == table->levelFlag1) continue;
        if ((dwFlags & KT_LOCALE_CMP_NO_LEVEL1) != 0 && level == table->levelFlag2) continue;
        const int result = CompareLevel(*table, level, a, endA, b, endB);
        if (result != 0) return result;
    }
    return 0;
}
