// The chain step of the trie walk: a chain node's characters aligned with
// the rest of an item's text depth first, each depth trying a free or
// substituted character, a deleted text character and an inserted chain
// character in turn, backtracking when a depth has tried all three. Where
// an alignment ends (chain, text or a '*' reached) the chain's word end is
// recorded or its child queued.
#include <algorithm>

#include "dictionary/search/mvs_walk.h"
#include "dictionary/search/mvs_walk_internal.h"

namespace kt::mvs {
namespace {

// One depth of the alignment: chain characters and text characters still
// to match, edits left, the next operation to try, and whether the chain's
// final separator was taken as the end of the item's words. No default
// values: the walk's stack of depths is not cleared, each depth is written
// whole when it is reached.
struct ChainDepth {
    uint32_t chainLeft;
    uint32_t textLeft;
    uint32_t edits;
    uint32_t next;
    bool separatorEnd;
};

// Each operation consumes a chain or a text character: a chain of 128 and
// a text of 255 give at most 383 depths below the first.
constexpr uint32_t kMaxChainDepths = 128 + kMaxItemText + 1;

struct ChainWalk {
    WalkContext &walk;
    const DecodedNode &node;
    uint8_t item = 0;
    const uint8_t *text = nullptr;
    uint32_t length = 0;
    uint8_t flags = 0;  // the item's final-star flag
    bool endsInWord = false;
    bool lastIsSeparator = false;

    uint8_t Character(uint32_t chainLeft) const { return node.children[node.count - chainLeft].character; }

    // Where an alignment ends with w the current text character.
    StatusCode End(const ChainDepth &d, uint8_t w) const {
        if (endsInWord) {
            // A word that ends after the separator stands for entries that
            // go on: only a partial match, as at a node's own word end.
            if (d.separatorEnd) {
                return WalkItemPartial(*walk.state, item) ? RecordWordEnd(walk, node.chainPayload, item, kPartialLeft)
                                                          : KT_OK;
            }
            // The text left is deleted, except a final '*', which matches
            // nothing for free (as at a node's own word end).
            uint32_t textCost = d.textLeft;
            if ((flags & kNodeFinalStar) != 0 && d.chainLeft == 0 && textCost > 0) --textCost;
            uint32_t cost = std::max(d.chainLeft, textCost);
            if (w == '*') cost = d.textLeft == 1 ? 0 : d.textLeft;
            if (d.edits < cost) return KT_OK;
            return RecordWordEnd(walk, node.chainPayload, item, static_cast<uint8_t>(d.edits - cost));
        }
        const bool finalStar = w == '*' && d.textLeft == 1;
        if (d.edits < d.chainLeft && !finalStar) return KT_OK;
        const uint32_t edits = w == '*' ? d.edits : d.edits - d.chainLeft;
        uint8_t childFlags = flags;
        if (d.separatorEnd) {
            childFlags |= kNodePartialPending;
        } else if (lastIsSeparator) {
            childFlags |= kNodeAfterSeparator;
        }
        return PushSearchNode(walk.instance, node.children[0].position,
                              PackNodeState(item, static_cast<uint8_t>(d.textLeft), static_cast<uint8_t>(edits),
                                            childFlags));
    }
};

}  // namespace

StatusCode ChainStep(WalkContext &walk, const DecodedNode &node, uint64_t state) {
    if (node.count == 0) return KT_OK;
    ChainWalk chain{walk, node};
    chain.item = NodeItem(state);
    chain.text = WalkItemText(*walk.state, chain.item, &chain.length);
    if (chain.text == nullptr) return KT_OK;
    chain.flags = NodeFlags(state);
    chain.endsInWord = (node.flags & kNodeWordLeaf) != 0;
    if (chain.endsInWord && node.chainPayload == nullptr) return KT_OK;
    chain.lastIsSeparator = node.children[node.count - 1].character == kWordSeparator;
    const uint32_t nodeEdits = NodeEdits(state);

    ChainDepth depths[kMaxChainDepths + 1];  // written as the walk goes deeper
    uint32_t top = 0;
    depths[0] = ChainDepth{node.count, std::min<uint32_t>(NodeLeft(state), chain.length), nodeEdits, 0, false};
    bool entered = true;  // depths[top] has just been reached
    for (;;) {
        ChainDepth &d = depths[top];
        if (entered) {
            entered = false;
            const uint8_t w = CurrentCharacter(chain.text, chain.length, d.textLeft);
            // The chain's last character is the separator where the item's
            // words end (or where its text has the separator too).
            if (d.chainLeft == 1 && chain.lastIsSeparator && (w == kWordSeparator || w == 0)) {
                d.chainLeft = 0;
                d.separatorEnd = true;
                if (w == kWordSeparator) --d.textLeft;  // matched; w stays the separator
            }
            if (d.chainLeft == 0 || d.textLeft == 0 || w == '*') {
                const StatusCode status = chain.End(d, w);
                if (status != KT_OK) return status;
                // The exact alignment dominates every one that spends edits.
                if (d.edits == nodeEdits || top == 0) return KT_OK;
                --top;
                continue;
            }
        }
        const uint8_t w = CurrentCharacter(chain.text, chain.length, d.textLeft);
        ChainDepth deeper{};
        bool found = false;
        while (!found && d.next < 3) {
            switch (d.next++) {
            case 0:  // both advance: a free or a substituted character
                if (chain.Character(d.chainLeft) == w || w == '?') {
                    deeper = ChainDepth{d.chainLeft - 1, d.textLeft - 1, d.edits, 0, false};
                    found = true;
                } else if (d.edits > 0) {
                    deeper = ChainDepth{d.chainLeft - 1, d.textLeft - 1, d.edits - 1, 0, false};
                    found = true;
                }
                break;
            case 1:  // the text has an extra character
                if (d.edits > 0) {
                    deeper = ChainDepth{d.chainLeft, d.textLeft - 1, d.edits - 1, 0, false};
                    found = true;
                }
                break;
            default:  // the chain has an extra character
                if (d.edits > 0) {
                    deeper = ChainDepth{d.chainLeft - 1, d.textLeft, d.edits - 1, 0, false};
                    found = true;
                }
                break;
            }
        }
        if (!found) {
            if (top == 0) return KT_OK;
            --top;
            continue;
        }
        depths[++top] = deeper;
        entered = true;
    }
}

}  // namespace kt::mvs
