// France: the reconciliation walk over the items' sorted feedback entries.
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/rules/frx/rules_frx_search_reconcile.h"

#include <algorithm>
#include <new>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// Finds groups of dictionary terms whose data ranges nest, taking at most one term from each input
// item. FRXReconcileInstance sorts each token's feedback and passes views of it to
// FRXReconcileFeedback, which resets the result and runs one ReconcileWalk. Each level of that
// recursion picks the lowest-starting entry among the unused items, descends into its range, and
// records the path when nothing further fits. Candidates go to the sink as they are met, so even a
// path that is not recorded can report partial matches.
constexpr uint32_t kReconcileObjectOrganisation = 2;
constexpr uint32_t kReconcileObjectStreet = 3;
constexpr uint32_t kReconcileObjectPostcode = 4;
constexpr uint32_t kReconcileObjectPoBox = 5;
constexpr uint32_t kReconcileObjectPlace = 6;
constexpr uint64_t kReconcileBitPlace = 1ull << kReconcileObjectPlace;
constexpr uint64_t kReconcileBitPostcode = 1ull << kReconcileObjectPostcode;
// Bits 2, 3 and 4, or 0x1c: Record wants at least one of them beside the place bit.
constexpr uint64_t kReconcileRecordable = (1ull << kReconcileObjectOrganisation) |
                                          (1ull << kReconcileObjectStreet) | kReconcileBitPostcode;
constexpr uint64_t kReconcilePlaceLevelOne = 1ull << 1;
constexpr uint64_t kReconcilePartialPlace = 0x40;
constexpr uint64_t kReconcilePartialPremise = 0x1;
constexpr size_t kReconcileGrowth = 256;
constexpr uint32_t kReconcileTraceFlow = 0x1;

// The state of one level of the walk. Its offsets (how many entries of
// each item this path stepped past) live in the walk's offset table.
struct ReconcileState {
    uint64_t position;
    // Exclusive bound: a nested entry must start below it. The root level uses UINT64_MAX.
    uint64_t upper;
    uint64_t objectBits;
    uint64_t levelBits[kFrxReconcileObjectCodes];
    // 1 until a deeper term has been tried from this level; Walk then clears it, so the shorter
    // path is not recorded as well.
    uint32_t taken;
    uint64_t distance;
    uint64_t terms;

    void Take(const DictionaryFeedbackEntry &entry) {
        // Shifting by 64 or more is undefined, and levelBits has only 13 words. A code or level
        // out of range sets no bit there, but its term still counts in distance and terms.
        if (entry.objectCode < 64) objectBits |= 1ull << entry.objectCode;
        if (entry.objectCode < kFrxReconcileObjectCodes && entry.level < 64)
            levelBits[entry.objectCode] |= 1ull << entry.level;
        taken = 1;
        distance += entry.edits;
        terms += 1;
    }
    bool HasPlaceLevelOne() const { return (levelBits[kReconcileObjectPlace] & kReconcilePlaceLevelOne) != 0; }
};

// The walk's work arrays, sized once by the item count: per depth a row of
// offsets, the items the current path uses, and each item's shared cursor.
class ReconcileWalk {
public:
    ReconcileWalk(std::span<const FrxFeedbackView> items, FrxReconciledTerms &out, FrxPartialSink sink,
                  void *context)
        : items_(items), out_(out), sink_(sink), context_(context) {}

    StatusCode Run() {
        const size_t n = items_.size();
        // Rows for depths 0 to n: each descent uses up one item, and row n is still filled before
        // Walk finds no item left. Nothing resizes the table during the walk, so the row pointers
        // Walk holds stay valid.
        offsets_.assign((n + 1) * n, 0);
        used_.assign(n, 0);
        cursor_.assign(n, 0);
        ReconcileState first{};
        first.upper = UINT64_MAX;
        return Walk(first, 0);
    }

private:
    uint64_t *Offsets(size_t depth) { return offsets_.data() + depth * items_.size(); }

    StatusCode Partial(uint64_t flag, uint64_t position) {
        return sink_ != nullptr ? sink_(context_, flag, position) : KT_OK;
    }

    // A new candidate of the walk at S: place terms of level 1 and postcode
    // terms belong to the place level, a PO box under a postcode or a
    // level-1 place to the premise level.
    StatusCode NoteCandidate(const ReconcileState &s, const DictionaryFeedbackEntry &entry) {
        if ((entry.objectCode == kReconcileObjectPlace && entry.level == 1) ||
            entry.objectCode == kReconcileObjectPostcode)
            return Partial(kReconcilePartialPlace, entry.start);
        if (entry.objectCode == kReconcileObjectPoBox &&
            ((s.objectBits & kReconcileBitPostcode) != 0 || s.HasPlaceLevelOne()))
            return Partial(kReconcilePartialPremise, entry.start);
        return KT_OK;
    }

    StatusCode Record(const ReconcileState &s) {
        if (s.taken == 0 || s.terms == 0) return KT_OK;
        auto &list = out_.entries;
        // Looks at the last recorded entry only; an equal position further back does not stop a
        // new entry.
        if (!list.empty() && list.back().position == s.position) return KT_OK;
        if ((s.objectBits & kReconcileBitPlace) == 0 || (s.objectBits & kReconcileRecordable) == 0) return KT_OK;
        // Place and postcode alone (0x50) need a place of level 1. Any further object bit, such as
        // a street's, makes the masks differ and lifts that condition.
        if (s.objectBits == (kReconcileBitPlace | kReconcileBitPostcode) && !s.HasPlaceLevelOne()) return KT_OK;
        // Growing inside NoMemoryStatus turns a failed allocation into a status; the push_back
        // below then has room and does not allocate.
        if (list.size() == list.capacity()) {
            const StatusCode allocated = kt::NoMemoryStatus([&] {
                list.reserve(list.capacity() + kReconcileGrowth);
            }, "Match reconciliation");
            if (allocated != KT_OK) return allocated;
        }
        // The sum of the distances is at most terms x 2^32, the item count
        // below 2^32: the product fits unless the feedback is absurd, and
        // then it saturates rather than wraps.
        const uint64_t n = items_.size();
        const uint64_t scaled = s.distance != 0 && n > UINT64_MAX / s.distance ? UINT64_MAX : s.distance * n;
        // The division drops the remainder: 3 items and 2 terms with 3 edits in all give 9 / 2 =
        // 4.
        const FrxReconciledEntry entry{s.position, scaled / s.terms, s.terms};
        list.push_back(entry);
        out_.highestTermCount = std::max(out_.highestTermCount, entry.termCount);
        out_.lowestAverageDistance = std::min(out_.lowestAverageDistance, entry.averageDistance);
        return KT_OK;
    }

    // Example: item A has a street at 10-20, item B a level-1 place at 5-50. The root picks B, the
    // next level picks A because 10 is below 50, and the third level finds no item left and
    // records position 10 with 2 terms. Back at the root, A is tried alone and not recorded,
    // having no place bit.
    StatusCode Walk(ReconcileState &s, size_t depth) {
        const size_t n = items_.size();
        uint64_t *own = Offsets(depth);
        do {
            uint64_t best = s.upper;
            size_t candidateItem = n;
            const DictionaryFeedbackEntry *candidate = nullptr;
            for (size_t t = 0; t < n; ++t) {
                if (used_[t] != 0) continue;
                const FrxFeedbackView &item = items_[t];
                uint64_t idx = own[t] + cursor_[t];
                // Entries ending before the position are passed for good, since the cursor is
                // shared by all depths; one ending exactly there stays. The sort by start makes
                // the first entry left the item's lowest.
                while (idx < item.count && item.entries[idx].end < s.position) {
                    ++idx;
                    ++cursor_[t];
                }
                // The strict comparison gives equal starts to the lower item index.
                if (idx >= item.count || item.entries[idx].start >= best) continue;
                best = item.entries[idx].start;
                candidateItem = t;
                candidate = &item.entries[idx];
                // Called at each improvement, so an entry beaten by a later item is reported too,
                // and the sink can receive the same start again.
                const StatusCode status = NoteCandidate(s, *candidate);
                if (status != KT_OK) return status;
            }
            if (candidate == nullptr) return Record(s);
            ++own[candidateItem];
            // A copy, so the bits and sums of this branch do not leak into its siblings.
            ReconcileState k = s;
            k.position = candidate->start;
            k.upper = candidate->end;
            k.Take(*candidate);
            std::copy(own, own + n, Offsets(depth + 1));
            used_[candidateItem] = 1;
            const StatusCode status = Walk(k, depth + 1);
            used_[candidateItem] = 0;
            if (status != KT_OK) return status;
            s.taken = 0;
            // Walk takes k by reference and moves its position on, so this level resumes where the
            // nested one stopped.
            s.position = k.position;
        } while (s.position < s.upper);
        return KT_OK;
    }

    std::span<const FrxFeedbackView> items_;
    FrxReconciledTerms &out_;
    FrxPartialSink sink_;
    void *context_;
    kt::Vector<uint64_t> offsets_;
    kt::Vector<uint8_t> used_;
    kt::Vector<uint64_t> cursor_;
};

// The context must be the EngineInstance, as FRXReconcileInstance passes it.
StatusCode ReconcilePartialToInstance(void *context, uint64_t levelFlag, uint64_t position) {
    return AddToPartialMatchArray(static_cast<EngineInstance *>(context), levelFlag, position, 0);
}

}  // namespace

StatusCode FRXReconcileFeedback(std::span<const FrxFeedbackView> items, FrxReconciledTerms &out, FrxPartialSink sink,
                                void *context) {
    out.entries.clear();
    out.highestTermCount = 0;
    // Also the ceiling: if all averages are above 100, the lowest stays 100.
    out.lowestAverageDistance = 100;
    return kt::NoMemoryStatus([&]() -> StatusCode {
        ReconcileWalk walk(items, out, sink, context);
        return walk.Run();
    }, "Match reconciliation");
}

// With a highest count of 4 and a lowest average of 2, a 3-term entry passes at average 3 and
// fails at 4. Adding 1 to the entry's count avoids wrapping below zero when the highest is 0.
uint32_t FRXReconciledWorthScoring(const FrxReconciledTerms &terms, const FrxReconciledEntry &entry) {
    if (entry.termCount == terms.highestTermCount) return 1;
    const uint64_t lowest = terms.lowestAverageDistance;
    return entry.termCount + 1 == terms.highestTermCount && entry.averageDistance <= lowest + 1 ? 1u : 0u;
}

StatusCode FRXReconcileInstance(EngineInstance *instance, FrxReconciledTerms &out) {
    EngineTokenArray &tokens = instance->input.address;
    DictionaryState &dictionary = instance->dictionary;
    kt::Vector<FrxFeedbackView> items;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        // One view per token keeps the indexes aligned. Tokens without feedback keep an empty
        // view, which the walk skips, but they still count in the item count that scales the
        // averages.
        items.resize(tokens.count, FrxFeedbackView{nullptr, 0});
    }, "Match reconciliation");
    if (allocated != KT_OK) return allocated;
    for (uint32_t t = 0; t < tokens.count && dictionary.feedback != nullptr && t < dictionary.feedbackCount; ++t) {
        DictionaryFeedback &feedback = dictionary.feedback[t];
        if (feedback.entries == nullptr || feedback.count == 0) continue;
        if (feedback.sorted == 0) {
            // Takes the last index, not the count; the zero check above keeps the subtraction from
            // wrapping.
            SortFeedbackArray(feedback.entries, feedback.count - 1);
            feedback.sorted = 1;
        }
        // The view borrows the feedback array, which must stay in place until the walk returns.
        items[t] = FrxFeedbackView{feedback.entries, feedback.count};
        EngineTrace(instance, kReconcileTraceFlow, "%s: %ld terms\n", tokens.records[t].dictSearchText,
                    static_cast<long>(feedback.count));
    }
    return FRXReconcileFeedback(items, out, ReconcilePartialToInstance, instance);
}

}  // namespace kt::engine
