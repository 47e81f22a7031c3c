// Ordering, folding and merging of the drill-down glue's search results:
// results whose keys begin with the search text come first, the others in
// key order; a result whose references another result holds all of is
// folded into it, and results with byte-equal keys are merged. Removed
// results move behind the counted ones, inside the reader's array, so the
// reader still frees everything it allocated.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "drilldown/sig_search_post.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::sig {
namespace {

// Moves results[index] (and its mark) behind results[0..count) and lowers
// the count and the total by one.
void OrderTakeOut(SieveResult *results, kt::Vector<uint8_t> *marks, uint64_t index, uint64_t *count,
                  uint64_t *total) {
    std::rotate(results + index, results + index + 1, results + *count);
    if (marks != nullptr) {
        const auto first = marks->begin() + static_cast<std::ptrdiff_t>(index);
        std::rotate(first, first + 1, marks->begin() + static_cast<std::ptrdiff_t>(*count));
    }
    --*count;
    if (*total > 0) --*total;
}

// Appends from's links behind into's own; from keeps its copy.
StatusCode OrderAppendLinks(SieveResult &into, const SieveResult &from, const char *failure) {
    if (from.dwLinkCount == 0 || from.ptLinks == nullptr) return KT_OK;
    const uint64_t grown = uint64_t{into.dwLinkCount} + from.dwLinkCount;
    void *links = _ReAllocFixed(into.ptLinks, KT_ALLOC_ZERO, grown * sizeof(SieveLink));
    if (links == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failure, 1);
    into.ptLinks = static_cast<SieveLink *>(links);
    std::memcpy(into.ptLinks + into.dwLinkCount, from.ptLinks, uint64_t{from.dwLinkCount} * sizeof(SieveLink));
    into.dwLinkCount = static_cast<uint32_t>(grown);
    return KT_OK;
}

bool OrderRefsAmong(const SieveResult &some, const SieveResult &all) {
    for (uint32_t i = 0; i < some.dwRefCount; ++i) {
        bool found = false;
        for (uint32_t j = 0; j < all.dwRefCount && !found; ++j) {
            found = some.ptRefs[i].qwDataPosition == all.ptRefs[j].qwDataPosition;
        }
        if (!found) return false;
    }
    return true;
}

bool OrderBeginsWith(const char *key, const char *text, uint64_t textLength) {
    return _StrNICmp(key, text, textLength) == 0;
}

enum class OrderFold { kNone, kFirstIntoSecond, kSecondIntoFirst };

// The comparison value of neighbours a and b (above 0: b comes first), or
// the fold to make.
int OrderCompare(const SieveResult &a, const SieveResult &b, const char *text, uint64_t textLength, OrderFold *fold) {
    *fold = OrderFold::kNone;
    uint32_t exact = 0;
    const int alike = StringsAlike(a.szKey, b.szKey, &exact);
    if (alike != 0) return alike;
    if (exact != 1) return static_cast<int>(std::strlen(a.szKey)) - static_cast<int>(std::strlen(b.szKey));
    if (a.dwRefCount < b.dwRefCount && OrderRefsAmong(a, b)) {
        *fold = OrderFold::kFirstIntoSecond;
        return 0;
    }
    if (OrderRefsAmong(b, a)) {
        *fold = OrderFold::kSecondIntoFirst;
        return 0;
    }
    if (OrderBeginsWith(a.szKey, text, textLength)) return -1;
    if (OrderBeginsWith(b.szKey, text, textLength)) return 1;
    return 0;
}

}  // namespace

StatusCode SigOrderAndFold(SieveResult *results, uint64_t *count, uint64_t *total, const char *text) {
    if (results == nullptr || *count < 2) return KT_OK;
    if (text == nullptr) text = "";
    const uint64_t textLength = std::strlen(text);
    kt::Vector<uint8_t> marks;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        marks.resize(*count);
    }, "allocating array of bools");
    if (allocated != KT_OK) return allocated;
    for (uint64_t i = 0; i < *count; ++i) marks[i] = StringsAlike(text, results[i].szKey, nullptr) == 0 ? 1 : 0;

    for (uint64_t end = *count; end > 1; --end) {
        uint64_t i = 0;
        while (i + 1 < end && i + 1 < *count) {
            OrderFold fold = OrderFold::kNone;
            int value = OrderCompare(results[i], results[i + 1], text, textLength, &fold);
            if (fold != OrderFold::kNone) {
                // The stayer ends at i either way; its new neighbour is compared next.
                const uint64_t folded = fold == OrderFold::kFirstIntoSecond ? i : i + 1;
                const uint64_t stays = fold == OrderFold::kFirstIntoSecond ? i + 1 : i;
                const StatusCode status =
                    OrderAppendLinks(results[stays], results[folded], "SIG : reallocating private link info");
                if (status != KT_OK) return status;
                OrderTakeOut(results, &marks, folded, count, total);
                if (end > *count) end = *count;
                continue;
            }
            if (value != 0 && marks[i] != marks[i + 1]) value = marks[i] != 0 ? -1 : 1;
            if (value > 0) {
                std::swap(results[i], results[i + 1]);
                std::swap(marks[i], marks[i + 1]);
            }
            ++i;
        }
    }
    return KT_OK;
}

StatusCode SigMergeEqualKeys(SieveResult *results, uint64_t *count, uint64_t *total) {
    if (results == nullptr) return KT_OK;
    for (uint64_t i = 1; i < *count; ++i) {
        while (i >= 1 && i < *count && std::strcmp(results[i - 1].szKey, results[i].szKey) == 0) {
            SieveResult &earlier = results[i - 1];
            SieveResult &later = results[i];
            // Links first: a failure then leaves every reference with one owner.
            const StatusCode status = OrderAppendLinks(later, earlier, "merging link info");
            if (status != KT_OK) return status;
            if (earlier.dwRefCount != 0 && earlier.ptRefs != nullptr) {
                const uint64_t grown = uint64_t{later.dwRefCount} + earlier.dwRefCount;
                void *refs = _ReAllocFixed(later.ptRefs, KT_ALLOC_ZERO, grown * sizeof(SieveObjectRef));
                if (refs == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "merging link info", 1);
                later.ptRefs = static_cast<SieveObjectRef *>(refs);
                // The texts change owner with their references.
                std::memcpy(later.ptRefs + later.dwRefCount, earlier.ptRefs,
                            uint64_t{earlier.dwRefCount} * sizeof(SieveObjectRef));
                later.dwRefCount = static_cast<uint32_t>(grown);
            }
            KTFreeFixed(earlier.ptRefs);
            KTFreeFixed(earlier.ptLinks);
            earlier.ptRefs = nullptr;
            earlier.dwRefCount = 0;
            earlier.ptLinks = nullptr;
            earlier.dwLinkCount = 0;
            OrderTakeOut(results, nullptr, i - 1, count, total);
            --i;
        }
    }
    return KT_OK;
}

}  // namespace kt::sig
