// The wildcard edit distance of two texts: Levenshtein, case-insensitive,
// '*' matching any run and '?' any one character where it stands at the
// same position in both texts.
#include <algorithm>
#include <cstring>

#include "dictionary/search/mvs_char_class.h"
#include "dictionary/search/mvs_edit_distance.h"
#include "kt_memory.h"
#include "kt_mvs.h"

namespace {

using kt::mvs::MvsUpper;

// Cells of a row held on the stack: a text of up to 255 characters.
constexpr uint32_t kEditStackRowCells = 256;
// Longest text measured: lengths stay within u32 with the row's extra cell.
constexpr size_t kEditLongestText = 0xFFFFFFFEu;

uint32_t EditTextLength(const char *text, uint32_t length) {
    if (text == nullptr) return 0;
    return static_cast<uint32_t>(strnlen(text, length == KT_MVS_WHOLE_TEXT ? kEditLongestText : length));
}

bool EditWildcard(char c, uint32_t position, uint32_t otherPosition) {
    return c == '*' || (c == '?' && position == otherPosition);
}

// The distance with row (m + 1 cells) over a's m characters, computed row
// by row over b's n characters. The distance is symmetric, so either text
// may take the row. Once every cell of a row exceeds bound, the smallest of
// them is given at once: no later row comes back below it (a row's first
// cell grows by one a row, every other cell adds a cost of 0 or 1 to a cell
// of the row before or to its left neighbour), so the distance exceeds
// bound too.
uint32_t EditDistanceWithRow(const char *a, uint32_t m, const char *b, uint32_t n, uint32_t *row, uint32_t bound) {
    for (uint32_t i = 0; i <= m; ++i) row[i] = i;
    for (uint32_t j = 1; j <= n; ++j) {
        const char bc = b[j - 1];
        uint32_t diagonal = row[0];  // cell (i - 1, j - 1)
        row[0] = j;
        uint32_t rowMinimum = j;
        for (uint32_t i = 1; i <= m; ++i) {
            const char ac = a[i - 1];
            const bool aWild = EditWildcard(ac, i, j);
            const bool bWild = EditWildcard(bc, j, i);
            const uint32_t above = row[i];  // cell (i, j - 1)
            const uint32_t dropA = row[i - 1] + (bWild ? 0 : 1);
            const uint32_t dropB = above + (aWild ? 0 : 1);
            const uint32_t change = diagonal + (!aWild && !bWild && MvsUpper(ac) != MvsUpper(bc) ? 1 : 0);
            row[i] = std::min({dropA, dropB, change});
            rowMinimum = std::min(rowMinimum, row[i]);
            diagonal = above;
        }
        if (rowMinimum > bound) return rowMinimum;
    }
    return row[m];
}

// Whether the length characters of text hold a '*' (a null text holds none).
bool EditHasStar(const char *text, uint32_t length) {
    return length != 0 && std::memchr(text, '*', length) != nullptr;
}

// The distance of two texts without '*' when it is at most bound, else
// some value above bound, over the band of cells |i - j| <= bound only.
// Without '*' a cell is never below |i - j| (a step off the diagonal costs
// one; a free step by '?' lands on the diagonal), so a path of cost at most
// bound stays inside the band; a cell left of it reads as bound + 1, and
// one right of it still holds its first row's value i > j + bound: every
// cell stays at or above the smaller of its true value and bound + 1.
// row: m + 1 cells; m <= n, n - m <= bound < n.
uint32_t BandedDistanceWithRow(const char *a, uint32_t m, const char *b, uint32_t n, uint32_t *row, uint32_t bound) {
    const uint32_t outside = bound + 1;
    for (uint32_t i = 0; i <= m; ++i) row[i] = i;
    for (uint32_t j = 1; j <= n; ++j) {
        const char bc = b[j - 1];
        const uint32_t lo = j > bound ? j - bound : 1;
        const uint32_t hi = std::min(m, j + bound);
        uint32_t diagonal = row[lo - 1];  // cell (lo - 1, j - 1)
        // Cell (lo - 1, j): the first column, or outside the band.
        row[lo - 1] = lo == 1 ? j : outside;
        uint32_t rowMinimum = row[lo - 1];
        for (uint32_t i = lo; i <= hi; ++i) {
            const char ac = a[i - 1];
            const bool aWild = ac == '?' && i == j;
            const bool bWild = bc == '?' && i == j;
            const uint32_t above = row[i];  // cell (i, j - 1)
            const uint32_t dropA = row[i - 1] + (bWild ? 0 : 1);
            const uint32_t dropB = above + (aWild ? 0 : 1);
            const uint32_t change = diagonal + (!aWild && !bWild && MvsUpper(ac) != MvsUpper(bc) ? 1 : 0);
            row[i] = std::min({dropA, dropB, change});
            rowMinimum = std::min(rowMinimum, row[i]);
            diagonal = above;
        }
        if (rowMinimum > bound) return rowMinimum;
    }
    return row[m];
}

// EditDistance, or once it is sure to exceed bound some value above bound.
uint32_t DistanceUpTo(const char *pszFirst, const char *pszSecond, uint32_t dwFirstLength, uint32_t dwSecondLength,
                      uint32_t bound) {
    const uint32_t m = EditTextLength(pszFirst, dwFirstLength);
    const uint32_t n = EditTextLength(pszSecond, dwSecondLength);
    const char *a = pszFirst;
    const char *b = pszSecond;
    uint32_t rowLength = m;
    uint32_t columnLength = n;
    if (n < m) {
        std::swap(a, b);
        std::swap(rowLength, columnLength);
    }
    if (rowLength < kEditStackRowCells) {
        uint32_t row[kEditStackRowCells];
        // A small bound without '*' in either text: the lengths may settle
        // it, else only the band around the diagonal is worked out.
        if (bound < columnLength && !EditHasStar(a, rowLength) && !EditHasStar(b, columnLength)) {
            if (columnLength - rowLength > bound) return columnLength - rowLength;
            return BandedDistanceWithRow(a, rowLength, b, columnLength, row, bound);
        }
        return EditDistanceWithRow(a, rowLength, b, columnLength, row, bound);
    }
    auto *row = static_cast<uint32_t *>(_AllocFixed(0, (uint64_t{rowLength} + 1) * sizeof(uint32_t)));
    if (row == nullptr) return columnLength;
    const uint32_t distance = EditDistanceWithRow(a, rowLength, b, columnLength, row, bound);
    KTFreeFixed(row);
    return distance;
}

}  // namespace

namespace kt::mvs {

bool WithinEdits(const char *first, const char *second, uint32_t edits) {
    return DistanceUpTo(first, second, KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT, edits) <= edits;
}

}  // namespace kt::mvs

// Texts of any length: the row goes over the shorter text, on the stack up
// to 255 characters and from the allocator beyond. NULL texts are empty; a
// length stops at the text's terminator. Should the allocator fail for two
// texts both longer than 255 characters, the result is the longer length,
// the most that any two such texts can differ by.
extern "C" KT_API uint32_t EditDistance(const char *pszFirst, const char *pszSecond, uint32_t dwFirstLength,
                                        uint32_t dwSecondLength) {
    return DistanceUpTo(pszFirst, pszSecond, dwFirstLength, dwSecondLength, UINT32_MAX);
}
