// Distribution of layout elements over lines: how many of the next elements
// the line builder places on one line. Elements are counted in groups
// (elements concatenated with each other form one group) and spread evenly
// over the lines their ranges leave, rounded to group boundaries.
#include <array>
#include <vector>

#include "countrydata/formatting/fmt_address.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"

namespace kt::cdf {
namespace {

bool CoversLine(const FormatElement &el, uint32_t line) { return el.dwFirstLine <= line && line <= el.dwLastLine; }

bool FetchUsable(const FmtElementText &t) {
    return (t.status == KT_OK || KTErrLvl(t.status) != 0) && t.text[0] != '\0';
}

}  // namespace

uint32_t ElementsOnLine(const FormatSpec *spec, const FmtElementText *texts, uint32_t line, uint32_t k,
                        uint32_t *skip) {
    const FormatElement *els = spec->ptElements;
    const uint32_t count = spec->dwElementCount;
    if (k >= count) return 0;
    if (*skip < els[k].dwSkipCount) {
        ++*skip;
        return 0;
    }
    // One counter per group; a group opens at most once per element
    // examined, and the first group starts at index 1, so the elements from
    // k on plus three slots always suffice.
    const size_t needed = static_cast<size_t>(count - k) + 3;
    std::array<uint32_t, 32> fixed{};
    kt::Vector<uint32_t> grown;
    uint32_t *counters = fixed.data();
    if (needed > fixed.size()) {
        grown.assign(needed, 0);
        counters = grown.data();
    }

    uint32_t g = 1;
    uint32_t m = 1;
    const FormatElement *prev = nullptr;
    uint32_t rangeLast = line;
    uint32_t breaks = 0;
    uint32_t extra = 0;
    bool opened = false;

    for (uint32_t p = k; p < count; ++p) {
        if (!FetchUsable(texts[p])) continue;
        const FormatElement &el = els[p];
        if (el.dwFirstLine == line && el.dwLastLine == line && counters[0] == 0) {
            for (uint32_t j = 0; j < m; ++j) counters[j] = counters[j + 1];
            if (m > 0) --m;
            if (g > 0) --g;
        }
        if (spec->dwLineCount > 1 && prev != nullptr && el.dwLastLine > line &&
            KTCDF_ElementBreak(spec->ptCountry, prev->dwObject, prev->dwLevel, prev->dwItem, el.dwObject, el.dwLevel,
                               el.dwItem) != 0) {
            ++breaks;
        }
        const bool covers = CoversLine(el, line);
        if (breaks == 0 && covers) {
            if ((el.qwFlags & KT_FMT_ELEM_JOIN_PREV) != 0 && opened && g != 0) --g;
            ++counters[g];
        }
        if (!covers) {
            if (breaks == 0 && prev != nullptr && el.dwFirstLine <= prev->dwLastLine) m = g;
            break;
        }
        if (breaks == 0) {
            rangeLast = el.dwLastLine;
            m = g + 1;
        }
        prev = &el;
        if ((el.qwFlags & KT_FMT_ELEM_JOIN_NEXT) == 0) {
            ++g;
            opened = true;
        } else {
            opened = false;
        }
        if (el.dwSkipCount != 0) {
            if (el.dwSkipCount > 2) extra = el.dwSkipCount - 2;
            m = g;
            break;
        }
    }

    for (uint32_t j = 1; j < m; ++j) counters[j] += counters[j - 1];
    const uint32_t total = m == 0 ? 0 : counters[m - 1];
    if (total == 0) return 0;

    const uint32_t span = rangeLast - line + 1;
    const uint32_t lines = span > breaks + extra ? span - breaks - extra : 1;
    uint32_t per = spec->bBiasElements != 0 ? total / lines : (total + lines - 1) / lines;
    if (per != 0) {
        for (uint32_t j = 0; j < m; ++j) {
            if (counters[j] < per) continue;
            if (counters[j] > per) {
                if (j == 0) {
                    per = counters[0];
                } else if (counters[j - 1] == 0 && spec->bBiasElements == 0) {
                    per = counters[j];
                } else {
                    per = counters[j - 1];
                }
            }
            break;
        }
    }
    if (per != 0) *skip = 0;
    return per;
}

}  // namespace kt::cdf
