// One tag text against the search text of a callback scan.
// kt-build: own-unit
#include "datastore/scan/scan_tag_text.h"

#include <algorithm>
#include <cstring>

#include "kt_string.h"

namespace kt::store {
namespace {

constexpr char kJoin5 = 5;
constexpr char kJoin11 = 11;
constexpr char kWordSpace = 17;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CopyPart(const char *text, uint64_t length, char (&part)[kRangeScanWordSize]) {
    // Longer parts are cut without notice, leaving room for the terminator.
    length = std::min<uint64_t>(length, kRangeScanWordSize - 1);
    std::memcpy(part, text, length);
    part[length] = '\0';
}

// A word group split into parts; a hyphenated range "10-12" gives a second
// number.
struct GroupParts {
    char sText[kRangeScanWordSize] = {};
    char sBefore[kRangeScanWordSize] = {};
    char sNumber[kRangeScanWordSize] = {};
    char sSecond[kRangeScanWordSize] = {};
    bool bRange = false;
    // After SplitGroup this points into sText of the same object, so a copied GroupParts would
    // still refer to the original.
    const char *psAfter = "";
};

void SplitGroup(const char *group, uint64_t length, GroupParts *parts) {
    CopyPart(group, length, parts->sText);
    const char *text = parts->sText;
    const TextSplit split = SplitAtNumber(text);
    CopyPart(text, split.before, parts->sBefore);
    CopyPart(text + split.before, split.numberLength, parts->sNumber);
    parts->psAfter = text + split.before + split.numberLength;
    if (split.numberLength == 0) return;

    const char *p = parts->psAfter;
    bool hyphen = false;
    while (*p == ' ' || *p == '-') hyphen |= *p++ == '-';
    // "10-12" and "10 - 12" go on to a second number. "10 12" has no hyphen and "10-b" no digit
    // behind it, so both keep a single number and everything behind it in psAfter.
    if (!hyphen || !IsDigit(*p)) return;
    const TextSplit second = SplitAtNumber(p);
    CopyPart(p, second.numberLength, parts->sSecond);
    parts->psAfter = p + second.numberLength;
    parts->bRange = true;
}

// A number and its fraction behind it.
bool ReadBound(const char *text, uint64_t *value, uint32_t *numerator, uint32_t *denominator) {
    const char *rest = text;
    if (!ReadRangeNumber(text, value, &rest)) return false;
    ReadFraction(&rest, numerator, denominator);
    return true;
}

// Equal number texts agree at once, and that includes two empty ones, so texts without numbers are
// left to the before and after parts. Otherwise the group must be a range: "10-12" becomes first
// 10, count 12 - 10 + 1 = 3, step 1, which a search for 11 fits. A range with first above last is
// refused, since its unsigned count would wrap.
bool NumbersAgree(const char *searchNumber, const GroupParts &group) {
    if (_StrICmp(searchNumber, group.sNumber) == 0) return true;
    if (!group.bRange) return false;
    uint64_t first = 0, last = 0;
    uint32_t fractions[4] = {};
    if (!ReadBound(group.sNumber, &first, &fractions[0], &fractions[1]) ||
        !ReadBound(group.sSecond, &last, &fractions[2], &fractions[3]) || first > last) {
        return false;
    }
    // Present and empty suffixes: the fractions behind the numbers bound the range.
    return NumberFits(searchNumber, first, last - first + 1, 1, "", "", fractions[0], fractions[1], fractions[2],
                      fractions[3], nullptr, nullptr) == 1;
}

// The search equals the group, or its part behind one of its bytes 17.
bool EqualsGroupTail(const char *search, const char *group, const char *end) {
    const auto searchLength = static_cast<uint64_t>(std::strlen(search));
    for (const char *from = group;;) {
        const auto length = static_cast<uint64_t>(end - from);
        // The group is not terminated at end, so the lengths are compared first. Each candidate
        // runs to the end of the group: for "a", byte 17, "b", the searches "b" and the whole
        // group fit, but "a" alone does not.
        if (length == searchLength && _StrNICmp(search, from, length) == 0) return true;
        const void *space = std::memchr(from, kWordSpace, length);
        if (space == nullptr) return false;
        from = static_cast<const char *>(space) + 1;
    }
}

}  // namespace

// psText and psAfter point into the caller's string, which must outlive the parts. Unlike sBefore
// and sNumber, psAfter is not cut.
void SplitSearch(const char *search, SearchParts *parts) {
    parts->psText = search;
    const TextSplit split = SplitAtNumber(search);
    CopyPart(search, split.before, parts->sBefore);
    CopyPart(search + split.before, split.numberLength, parts->sNumber);
    parts->psAfter = search + split.before + split.numberLength;
}

StatusCode TestTagText(const SearchParts &search, const char *text, TagTextMatch *match, int *found) {
    *found = 0;
    StatusCode status = KT_OK;
    for (const char *group = text;;) {
        const char *end = group;
        while (*end != '\0' && *end != kJoin5 && *end != kJoin11) ++end;
        // Works on the uncut group and settles the test without calling the match function.
        if (EqualsGroupTail(search.psText, group, end)) {
            *found = 1;
            return status;
        }
        GroupParts parts;
        SplitGroup(group, static_cast<uint64_t>(end - group), &parts);
        // The numbers act as a gate: the match function is asked only about groups whose number
        // agrees.
        if (NumbersAgree(search.sNumber, parts)) {
            int before = 0, after = 0;
            status = match->pfnMatch(match->pvUserData, kMatchPartBefore, match->dwObjectCode, search.sBefore,
                                     parts.sBefore, &before, &match->pvUserPointer);
            if (status != KT_OK) return status;
            // Asked even when the part before was refused, so the function sees both parts of such
            // a group unless its first call fails.
            status = match->pfnMatch(match->pvUserData, kMatchPartAfter, match->dwObjectCode, search.psAfter,
                                     parts.psAfter, &after, &match->pvUserPointer);
            if (status != KT_OK) return status;
            // Only the value 1 counts as a fit; another non-zero answer does not.
            if (before == 1 && after == 1) {
                *found = 1;
                return status;
            }
        }
        if (*end == '\0') return status;
        group = end + 1;
    }
}

}  // namespace kt::store
