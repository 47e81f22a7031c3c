// The second-stage entries of a decoded bitmap as the step reads them, and
// the binary search of one bitmap slot for the entries whose keys begin with
// the step text. A table is sorted by key, so the matches of a text form one
// run of the slot's list and the exact ones (key and text end together)
// lead it; keyless entries close the table.
#include <algorithm>

#include "drilldown/svi_step.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

constexpr uint32_t kKeyInMainIndex = 0x80000000u;

// Where an entry lies against the text: below the run of matches, in it,
// or above it.
enum class SviPlace { kBelow, kMatch, kAbove };

struct SviProbe {
    const SieveReader &reader;
    const SieveIndexContext &context;
    const BitmapSlot &slot;
    const SviSlotSearch &search;

    StatusCode Read(uint32_t at, bool wantKey, SviStepEntry *entry) const {
        return ReadStepEntry(reader, context, slot.kind, slot.entries[at].entry, wantKey, entry);
    }
};

// The first position in [from, to) whose test is true (to when none), for a
// test that is false up to some position and true from there on.
template <typename Test>
StatusCode FirstWhere(uint32_t from, uint32_t to, Test test, uint32_t *found) {
    while (from < to) {
        const uint32_t middle = from + (to - from) / 2;
        bool yes = false;
        const StatusCode status = test(middle, &yes);
        if (status != KT_OK) return status;
        if (yes) {
            to = middle;
        } else {
            from = middle + 1;
        }
    }
    *found = from;
    return KT_OK;
}

// Place and exactness of the entry at list position `at` for a text that
// has at least one character class.
StatusCode PlaceOf(const SviProbe &probe, uint32_t at, SviPlace *place, bool *exact) {
    SviStepEntry entry;
    const StatusCode status = probe.Read(at, true, &entry);
    if (status != KT_OK) return status;
    *exact = false;
    if (entry.emptyKey) {
        *place = SviPlace::kAbove;
        return KT_OK;
    }
    uint32_t ended = 0;
    const int order = StringsAlike(probe.search.text, entry.key, &ended);
    *place = order < 0 ? SviPlace::kAbove : order > 0 ? SviPlace::kBelow : SviPlace::kMatch;
    *exact = order == 0 && ended != 0;
    return KT_OK;
}

// What the searches of one text learnt of the entries they read: the
// nearest entries known to lie in the run of matches, above it, exact or
// not exact. A later search starts and ends at these bounds instead of
// reading again entries whose side of its answer is already known.
struct SviKnownPlaces {
    uint32_t lastMatch = UINT32_MAX;   // greatest entry in the run (none yet)
    uint32_t firstAbove;               // least entry above the run
    uint32_t lastExact = UINT32_MAX;   // greatest exact entry (none yet)
    uint32_t firstInexact;             // least entry in the run or above it that is not exact

    explicit SviKnownPlaces(uint32_t to) : firstAbove(to), firstInexact(to) {}

    StatusCode Probe(const SviProbe &probe, uint32_t at, SviPlace *place, bool *exact) {
        const StatusCode status = PlaceOf(probe, at, place, exact);
        if (status != KT_OK) return status;
        if (*place == SviPlace::kMatch && (lastMatch == UINT32_MAX || at > lastMatch)) lastMatch = at;
        if (*place == SviPlace::kAbove) firstAbove = std::min(firstAbove, at);
        if (*exact && (lastExact == UINT32_MAX || at > lastExact)) lastExact = at;
        if (*place != SviPlace::kBelow && !*exact) firstInexact = std::min(firstInexact, at);
        return KT_OK;
    }
};

// The run of matches [low, high) and its exact lead [low, exactEnd), each
// found by a binary search over the sorted entries; the later searches are
// narrowed to what the earlier ones left open.
StatusCode MatchText(const SviProbe &probe, uint32_t from, uint32_t to, SviSlotMatch *match) {
    SviKnownPlaces known(to);
    StatusCode status = FirstWhere(
        from, to,
        [&probe, &known](uint32_t at, bool *yes) {
            SviPlace place = SviPlace::kBelow;
            bool exact = false;
            const StatusCode s = known.Probe(probe, at, &place, &exact);
            *yes = place != SviPlace::kBelow;
            return s;
        },
        &match->low);
    if (status != KT_OK) return status;
    // The run ends after its greatest entry known and at the least entry
    // known above it.
    const uint32_t highFrom = known.lastMatch != UINT32_MAX ? std::max(match->low, known.lastMatch + 1) : match->low;
    status = FirstWhere(
        highFrom, std::max(highFrom, known.firstAbove),
        [&probe, &known](uint32_t at, bool *yes) {
            SviPlace place = SviPlace::kBelow;
            bool exact = false;
            const StatusCode s = known.Probe(probe, at, &place, &exact);
            *yes = place == SviPlace::kAbove;
            return s;
        },
        &match->high);
    if (status != KT_OK) return status;
    const uint32_t exactFrom =
        known.lastExact != UINT32_MAX ? std::clamp(known.lastExact + 1, match->low, match->high) : match->low;
    status = FirstWhere(
        exactFrom, std::clamp(known.firstInexact, exactFrom, match->high),
        [&probe, &known](uint32_t at, bool *yes) {
            SviPlace place = SviPlace::kBelow;
            bool exact = false;
            const StatusCode s = known.Probe(probe, at, &place, &exact);
            *yes = !exact;
            return s;
        },
        &match->exactEnd);
    match->emptyStart = match->high;
    return status;
}

// An empty text matches every entry; the exact ones are the keys without
// characters (sorted first) and the empty keys (stored last).
StatusCode MatchEmptyText(const SviProbe &probe, uint32_t from, uint32_t to, SviSlotMatch *match) {
    match->low = from;
    match->high = to;
    StatusCode status = FirstWhere(
        from, to,
        [&probe](uint32_t at, bool *yes) {
            SviStepEntry entry;
            const StatusCode s = probe.Read(at, false, &entry);
            *yes = entry.emptyKey;
            return s;
        },
        &match->emptyStart);
    if (status != KT_OK) return status;
    if (!probe.search.readKeysWhenEmpty) {
        match->exactEnd = from;
        return KT_OK;
    }
    return FirstWhere(
        from, match->emptyStart,
        [&probe](uint32_t at, bool *yes) {
            SviStepEntry entry;
            const StatusCode s = probe.Read(at, true, &entry);
            uint32_t ended = 0;
            StringsAlike("", entry.key, &ended);
            *yes = ended == 0;
            return s;
        },
        &match->exactEnd);
}

}  // namespace

StatusCode ReadStepEntry(const SieveReader &reader, const SieveIndexContext &context, uint32_t kind, uint32_t entry,
                         bool wantKey, SviStepEntry *out) {
    uint32_t keyOffset = 0;
    StatusCode status = ReadTableEntry(context, kind, entry, &keyOffset, &out->position);
    if (status != KT_OK) return status;
    const auto stored = static_cast<uint32_t>(out->position - static_cast<uint64_t>(context.relocation));
    out->noKey = keyOffset == kSviNone;
    out->emptyKey = out->noKey || (stored & kSviDirectMark) != 0;
    out->key[0] = '\0';
    if (!wantKey || out->emptyKey) return KT_OK;
    const SieveIndexContext &keys = (keyOffset & kKeyInMainIndex) != 0 ? reader.main : context;
    uint32_t extra = 0;
    bool hasExtra = false;
    return ReadSingleKey(keys, keyOffset & ~kKeyInMainIndex, out->key, &extra, &hasExtra);
}

StatusCode FindSlotMatch(const SieveReader &reader, const SieveIndexContext &context, BitmapSlot *slot,
                         const SviSlotSearch &search, SviSlotMatch *match) {
    const auto count = static_cast<uint32_t>(slot->entries.size());
    uint32_t from = 0, to = count;
    // A slot decoded in this step has no range yet (0, 0): search it whole.
    if (!search.restart && slot->high != 0) {
        from = std::min(slot->low, count);
        to = std::min(slot->high, count);
    }
    const SviProbe probe{reader, context, *slot, search};
    *match = SviSlotMatch{from, from, from, from};
    const StatusCode status =
        search.textEmpty ? MatchEmptyText(probe, from, to, match) : MatchText(probe, from, to, match);
    if (status != KT_OK) {
        *match = SviSlotMatch{from, from, from, from};
        return status;
    }
    slot->low = match->low;
    slot->high = match->high;
    slot->lastExact = match->exactEnd;
    return KT_OK;
}

}  // namespace kt::svi
