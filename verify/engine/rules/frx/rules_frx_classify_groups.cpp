// The street-group pass of the French classifier: finds up to three groups
// of street-like blocks, decides which is the street and which the
// lieu-dit (L42), drops a third group, and tells whether the match is
// ambiguous between them.
#include <cstring>

#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"

namespace kt::engine {

namespace {

// Further street-like blocks after the third group are left out of any group and keep their
// candidates.
constexpr uint32_t kFrxGroupsMax = 3;
constexpr size_t kFrxGroupsTagText = 256;
constexpr char kFrxGroupsWordMark = 17;

// Apart from start, the fields are 0 or 1. start is a block index and holds only as long as no
// block before it is deleted, which is why groups are worked off from the last to the first.
struct FrxStreetGroup {
    uint32_t start;
    uint32_t mapped;
    uint32_t afterPremise;
    uint32_t streetLook;
    uint32_t street;
    uint32_t dropped;
};

// 1 when the LLD's text of the mapped element begins with a street
// descriptor (the text up to its first word mark).
uint32_t FrxGroupsMappedLooksLikeStreet(const FRXClassifyContext &ctx, const BlockElement &element) {
    // Without an LLD the text cannot be read, and the group counts as not looking like a street.
    if (ctx.lld == nullptr) return 0;
    char text[kFrxGroupsTagText] = {};
    const char *pointer = nullptr;
    GetTagText(ctx.lld, element.objectCode, element.level, element.tag, &pointer, text, sizeof text, 0);
    text[sizeof text - 1] = '\0';
    if (char *mark = std::strchr(text, kFrxGroupsWordMark)) *mark = '\0';
    return FRXIsStreetDescriptor(ctx.instance, text) ? 1 : 0;
}

// 1 when next continues prev: same element and token, a greater instance.
bool FrxGroupsSameElementNextInstance(const TextBlock &prev, const TextBlock &next) {
    // The instance need not follow directly, so 1, 2, 4 is still one run. A block without an
    // instance never continues one.
    const BlockElement *a = FRXPassFirstElement(prev);
    const BlockElement *b = FRXPassFirstElement(next);
    return a != nullptr && b != nullptr && FRXPassSameElement(*a, *b) && prev.tokenIndex == next.tokenIndex &&
           b->instance > a->instance && b->instance != kBlockNoInstance;
}

// Marks the members of a group that starts at block `start`.
void FrxGroupsMarkMembers(FRXClassifyContext &ctx, uint32_t start, uint32_t number) {
    TextBlock &first = ctx.Block(start);
    first.inStreetGroup = 1;
    first.streetGroup = number;
    // The caller has checked that the first block has an element; it is read here without a test.
    const BlockElement element = *FRXPassFirstElement(first);
    // An unmapped group is an unbroken run, each block compared with its direct neighbour, and
    // ends at the first that does not fit.
    if (!first.mapped) {
        for (uint32_t k = start + 1; k < ctx.Count() && FrxGroupsSameElementNextInstance(ctx.Block(k - 1), ctx.Block(k));
             ++k) {
            ctx.Block(k).inStreetGroup = 1;
            ctx.Block(k).streetGroup = number;
        }
        return;
    }
    // A mapped group takes in every later mapped block of the same element, adjacent or not, so
    // its members can lie beyond the start of the next group.
    for (uint32_t k = start + 1; k < ctx.Count(); ++k) {
        TextBlock &block = ctx.Block(k);
        const BlockElement *other = FRXPassFirstElement(block);
        if (block.mapped && other != nullptr && FRXPassSameElement(*other, element)) {
            block.inStreetGroup = 1;
            block.streetGroup = number;
        }
    }
}

bool FrxGroupsIsMember(const TextBlock &block, uint32_t number) {
    return block.inStreetGroup && block.streetGroup == number;
}

}  // namespace

// Collects the groups, picks one as the street, corrects the choice by the swap flag and then
// writes S11 or L42 into the members' first candidate. Only blocks already classified can start a
// group.
StatusCode FRXResolveStreetGroups(FRXClassifyContext &ctx) {
    *ctx.swapFlag = 0;
    FrxStreetGroup groups[kFrxGroupsMax] = {};
    uint32_t n = 0;
    uint32_t note = 0;
    for (uint32_t k = 0; k < ctx.Count() && n < kFrxGroupsMax; ++k) {
        const TextBlock &block = ctx.Block(k);
        if (!block.classified || block.classOnly || block.inStreetGroup) {
            // The note says that the block directly before is a premise, so anything in between
            // clears it: premise, street gives 1, but premise, other text, street gives 0.
            note = 0;
            continue;
        }
        const BlockElement *element = FRXPassFirstElement(block);
        if (element != nullptr && element->objectCode == kFrxObjectPremise) {
            note = 1;
            continue;
        }
        if (element == nullptr || !FRXPassFirstIsStreetOrL42(block)) {
            note = 0;
            continue;
        }
        FrxStreetGroup &group = groups[n];
        group.start = k;
        group.mapped = block.mapped ? 1 : 0;
        group.afterPremise = note;
        group.streetLook = block.mapped ? FrxGroupsMappedLooksLikeStreet(ctx, *element)
                                        : (element->objectCode == kFrxObjectStreet ? 1 : 0);
        // Marking the members now makes the loop pass over them later, so none starts a second
        // group. The group number is its index in groups.
        FrxGroupsMarkMembers(ctx, k, n);
        ++n;
        note = 0;
    }
    if (n == 0) return KT_OK;

    const uint32_t wasAmbiguous = ctx.match != nullptr ? ctx.match->ambiguous : 0;
    bool ambiguous = false;
    const auto noteAmbiguous = [&]() {
        ambiguous = true;
        // The separate flag is raised only for exactly two groups and only when the match was not
        // ambiguous before this pass; the match's own mark is set at the end for any number of
        // groups.
        if (n == 2 && wasAmbiguous == 0) *ctx.streetGroupAmbiguous = 1;
    };
    FrxStreetGroup &g0 = groups[0];
    FrxStreetGroup &g1 = groups[1];
    if (n == 1) {
        g0.street = 1;
    } else if (n == 2) {
        if (g0.streetLook && g1.streetLook) noteAmbiguous();
        // When just one of the two groups is mapped, it is the street. Otherwise the one after a
        // premise wins, then the one that looks like a street, and if that is equal too, the
        // second.
        if (g0.mapped == g1.mapped) {
            if (!g0.streetLook && !g1.streetLook) noteAmbiguous();
            if (g0.afterPremise == g1.afterPremise) {
                if (g0.streetLook == g1.streetLook)
                    g1.street = 1;
                else
                    (g0.streetLook ? g0 : g1).street = 1;
            } else {
                FrxStreetGroup &street = g0.afterPremise ? g0 : g1;
                FrxStreetGroup &other = g0.afterPremise ? g1 : g0;
                street.street = 1;
                // The losing group looks like a street as well, so the premise alone decided.
                if (other.streetLook) noteAmbiguous();
            }
        } else {
            (g0.mapped ? g0 : g1).street = 1;
        }
    } else {
        noteAmbiguous();
        uint32_t dropped = 0, street = 0, bestA = 0, bestB = 0;
        for (uint32_t g = 0; g < n; ++g) {
            // Unmapped weighs 2 and no premise before it 1, and b is always 3 - a. With a mapped
            // group after a premise (a 0), an unmapped one without (a 3) and a mapped one without
            // (a 1), the second is dropped and the first is the street. Equal scores go to the
            // earlier group.
            const uint32_t a = (groups[g].afterPremise ? 0 : 1) + (groups[g].mapped ? 0 : 2);
            const uint32_t b = (groups[g].afterPremise ? 1 : 0) + (groups[g].mapped ? 2 : 0);
            if (g == 0 || a > bestA) bestA = a, dropped = g;
            if (g == 0 || b > bestB) bestB = b, street = g;
        }
        // Both can name the same group only when all three score alike; then the first is the
        // street and the last is dropped.
        if (dropped == street) dropped = 2, street = 0;
        groups[dropped].dropped = 1;
        groups[street].street = 1;
    }

    uint32_t swap = 0;
    for (uint32_t g = 0; g < n && !swap; ++g) {
        // A mapped group whose first block is a street by its mapping, but which was not chosen,
        // turns the roles round, so that the mapping is kept.
        if (!groups[g].mapped || groups[g].street) continue;
        if (FRXPassFirstObjectIs(ctx.Block(groups[g].start), kFrxObjectStreet)) swap = 1;
    }
    *ctx.swapFlag = static_cast<int32_t>(swap);

    for (uint32_t g = n; g-- > 0;) {
        FrxStreetGroup &group = groups[g];
        if (!group.dropped) {
            // The swap exchanges the two roles. From here on street holds the final role, which
            // the code below must allow for.
            group.street ^= swap;
            const BlockElement &target = group.street ? kElementS11 : kElementL42;
            for (uint32_t k = group.start; k < ctx.Count(); ++k) {
                TextBlock &block = ctx.Block(k);
                if (!FrxGroupsIsMember(block, g) || !block.candidatesValid || block.candidateCount == 0) continue;
                // The instance stays, so the parts of a group keep their sequence.
                block.candidates[0].objectCode = target.objectCode;
                block.candidates[0].level = target.level;
                block.candidates[0].tag = target.tag;
            }
            continue;
        }
        // Deleting from the back keeps the indexes still to be visited valid, as well as the
        // starts of the earlier groups.
        for (uint32_t k = ctx.Count(); k-- > group.start;)
            if (FrxGroupsIsMember(ctx.Block(k), g)) FRXDeleteBlock(ctx, k);
        // The premise belonging to the dropped group stands directly before it and goes with it.
        if (group.start != 0 && group.afterPremise) FRXDeleteBlock(ctx, group.start - 1);
    }

    bool premisesRenamed = false;
    if (n == 2 && g0.afterPremise && g1.afterPremise) {
        premisesRenamed = true;
        const FrxStreetGroup &other = g0.street ? g1 : g0;
        // With a premise before each group, the one before the group that is not the street
        // becomes the second premise. Walking back from that group turns a suffix P12 into P22 on
        // the way and stops at the first number, so the premise of an earlier group is not
        // touched.
        for (uint32_t k = other.start; k-- > 0;) {
            TextBlock &block = ctx.Block(k);
            if (FRXBlockMayBeElement(block, kElementP12)) {
                FRXSetBlockElement(block, kClassifierElements[kClassP22]);
            } else if (FRXBlockMayBeElement(block, kElementP11)) {
                FRXSetBlockElement(block, kClassifierElements[kClassP21]);
                break;
            }
        }
    }
    if (n == 2 && !premisesRenamed) {
        // A premise stands before a group that was not first chosen as the street. Since street
        // already contains the swap, the second form tests the opposite value: with swap 1 and a
        // final street of 1, the first choice was 0.
        const bool wrongOrder =
            swap == 0 ? ((g0.afterPremise && !g0.street) || (g1.afterPremise && !g1.street))
                      : ((g0.afterPremise && g0.street) || (g1.afterPremise && g1.street));
        if (wrongOrder) noteAmbiguous();
    }
    // The mark is only ever set here, so an ambiguity found earlier remains.
    if (ambiguous && ctx.match != nullptr) ctx.match->ambiguous = 1;
    return KT_OK;
}

}  // namespace kt::engine
