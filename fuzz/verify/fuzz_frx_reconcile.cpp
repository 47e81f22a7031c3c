// Sorts arbitrary French feedback entries per item and reconciles them:
// every array ends sorted by start and distance, and every recorded
// combination starts where some term starts, joins 1 to item-count terms
// and follows the list's highest term count and lowest average distance.
//
// Input: byte 0: the item count (1 to 6); then 8-byte entries: item index,
// start (2 bytes), end - start (1 byte), shift of both (0, 16, 31 or 32 by
// its low bits), ObjectCode, level, distance. At most 6 entries per item.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/rules/frx/rules_frx_search_reconcile.h"

namespace fuzz_frx_reconcile {

constexpr size_t kReconcileFuzzItems = 6;
constexpr size_t kReconcileFuzzPerItem = 6;
constexpr size_t kReconcileFuzzEntryBytes = 8;
constexpr uint32_t kReconcileFuzzShifts[] = {0, 16, 31, 32};

bool ReconcileFuzzIsStart(const std::vector<std::vector<kt::engine::DictionaryFeedbackEntry>> &items,
                          uint64_t position) {
    for (const auto &item : items)
        for (const auto &e : item)
            if (e.start == position) return true;
    return false;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The reconciled terms are kept in the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t itemCount = 1 + data[0] % kReconcileFuzzItems;
    std::vector<std::vector<kt::engine::DictionaryFeedbackEntry>> items(itemCount);
    for (size_t at = 1; at + kReconcileFuzzEntryBytes <= size; at += kReconcileFuzzEntryBytes) {
        const uint8_t *p = data + at;
        auto &item = items[p[0] % itemCount];
        if (item.size() >= kReconcileFuzzPerItem) continue;
        const uint32_t shift = kReconcileFuzzShifts[p[4] & 3];
        const uint64_t start = static_cast<uint64_t>(p[1] | (p[2] << 8)) << shift;
        const uint64_t end = start + (static_cast<uint64_t>(p[3]) << shift);
        item.push_back({start, end, p[5] % 16u, p[6] % 8u, p[7] % 4 == 3 ? 0x80000000u : p[7] % 4u});
    }
    std::vector<kt::engine::FrxFeedbackView> views;
    for (auto &item : items) {
        if (!item.empty()) kt::engine::SortFeedbackArray(item.data(), item.size() - 1);
        for (size_t i = 1; i < item.size(); ++i) {
            const auto &a = item[i - 1];
            const auto &b = item[i];
            kt::fuzz::Check(a.start < b.start || (a.start == b.start && a.edits <= b.edits));
        }
        views.push_back({item.data(), item.size()});
    }
    kt::engine::FrxReconciledTerms out;
    uint64_t partials = 0;
    auto sink = [](void *context, uint64_t flag, uint64_t) -> StatusCode {
        kt::fuzz::Check(flag == 0x40 || flag == 0x1);
        ++*static_cast<uint64_t *>(context);
        return KT_OK;
    };
    kt::fuzz::Check(kt::engine::FRXReconcileFeedback(views, out, sink, &partials) == KT_OK);
    uint64_t highest = 0;
    uint64_t lowest = 100;
    for (size_t i = 0; i < out.entries.size(); ++i) {
        const auto &e = out.entries[i];
        kt::fuzz::Check(e.termCount >= 1 && e.termCount <= itemCount);
        kt::fuzz::Check(ReconcileFuzzIsStart(items, e.position));
        if (i != 0) kt::fuzz::Check(out.entries[i - 1].position != e.position);
        highest = std::max(highest, e.termCount);
        lowest = std::min(lowest, e.averageDistance);
        if (e.termCount == out.highestTermCount)
            kt::fuzz::Check(kt::engine::FRXReconciledWorthScoring(out, e) == 1);
        if (e.termCount + 2 <= out.highestTermCount)
            kt::fuzz::Check(kt::engine::FRXReconciledWorthScoring(out, e) == 0);
    }
    kt::fuzz::Check(out.highestTermCount == highest && out.lowestAverageDistance == lowest);
    return 0;
}

}  // namespace fuzz_frx_reconcile
