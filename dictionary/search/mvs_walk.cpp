// The approximate walk of one trie: the queue of search nodes processed in
// order, each node fetched once while equal nodes follow each other (from
// the memo of decoded nodes when it is kept there),
// dominated entries skipped, word ends recorded, children queued by the
// branch step (here) or the chain step, the unprocessed tail sorted level
// by level, and the caller's abort callback asked once the deadline passed.
#include <algorithm>

#include "dictionary/index/mvs_trie.h"
#include "dictionary/search/mvs_walk.h"
#include "dictionary/search/mvs_walk_internal.h"
#include "kt_thread.h"

namespace kt::mvs {
namespace {

// Queue order within a level: trie node, then item, characters left and
// flags, then the most edits left first (so that an entry dominated by the
// one before it can be skipped).
bool WalkQueueOrder(const SearchNode &a, const SearchNode &b) {
    if (a.position != b.position) return a.position < b.position;
    if (NodeItem(a.state) != NodeItem(b.state)) return NodeItem(a.state) < NodeItem(b.state);
    if (NodeLeft(a.state) != NodeLeft(b.state)) return NodeLeft(a.state) < NodeLeft(b.state);
    if (NodeFlags(a.state) != NodeFlags(b.state)) return NodeFlags(a.state) < NodeFlags(b.state);
    return NodeEdits(a.state) > NodeEdits(b.state);
}

// The same item at the same place in its text with the same flags.
bool SameWalkPlace(uint64_t a, uint64_t b) {
    return NodeItem(a) == NodeItem(b) && NodeLeft(a) == NodeLeft(b) && NodeFlags(a) == NodeFlags(b);
}

// A word end at the node itself (not at the end of a chain).
StatusCode WordEndAtNode(WalkContext &walk, const DecodedNode &node, uint64_t state) {
    if ((node.flags & kNodeWordEnd) == 0 || node.payload == nullptr) return KT_OK;
    const uint8_t item = NodeItem(state);
    const uint32_t left = NodeLeft(state);
    const uint32_t edits = NodeEdits(state);
    const uint8_t flags = NodeFlags(state);
    if ((flags & kNodePartialPending) != 0) {
        return WalkItemPartial(*walk.state, item) ? RecordWordEnd(walk, node.payload, item, kPartialLeft) : KT_OK;
    }
    if ((flags & kNodeAfterSeparator) != 0) return KT_OK;
    // A final '*' that matches nothing costs nothing.
    const uint32_t cost = (flags & kNodeFinalStar) != 0 && left > 0 ? left - 1 : left;
    if (edits < cost) return KT_OK;
    return RecordWordEnd(walk, node.payload, item, static_cast<uint8_t>(edits - cost));
}

StatusCode VisitNode(WalkContext &walk, const DecodedNode &node, uint64_t state) {
    StatusCode status = WordEndAtNode(walk, node, state);
    if (status != KT_OK) return status;
    const uint64_t childState = PackNodeState(NodeItem(state), NodeLeft(state), NodeEdits(state),
                                              NodeFlags(state) & ~(kNodeAfterSeparator | kNodePartialPending));
    if ((node.flags & kNodeBranch) != 0) return BranchStep(walk, node, childState);
    if ((node.flags & kNodeChain) != 0) return ChainStep(walk, node, childState);
    return KT_OK;
}

// The caller's answer once the deadline has passed; 0 to go on.
StatusCode AskAbortAfterDeadline(const MVSInstance &instance) {
    if (instance.abort == nullptr || instance.deadline == nullptr) return KT_OK;
    if (KTTickCount() < *instance.deadline) return KT_OK;
    return instance.abort(instance.context);
}

StatusCode ProcessQueue(WalkContext &walk) {
    SearchState &state = *walk.state;
    FixedArray<SearchNode> &queue = state.queue;
    uint64_t levelEnd = queue.count;      // the first entry of the next level
    uint64_t zeroEditEnd = UINT64_MAX;    // no level sort from here on
    bool decodedAny = false;
    uint64_t decodedAt = 0;
    DecodedNode node;
    for (state.queueRead = 0; state.queueRead < queue.count; ++state.queueRead) {
        const uint64_t read = state.queueRead;
        const SearchNode entry = queue[read];  // a copy: pushing may move the queue
        if (zeroEditEnd == UINT64_MAX && NodeEdits(entry.state) == 0) zeroEditEnd = queue.count;
        bool dominated = false;
        if (!decodedAny || entry.position != decodedAt) {
            const StatusCode status = FetchKeptNode(&state.nodeMemo, *walk.trie, entry.position, &node,
                                                      walk.instance->nodeChildren);
            if (status != KT_OK) return status;
            decodedAny = true;
            decodedAt = entry.position;
        } else if (read > 0) {
            const uint64_t before = queue[read - 1].state;
            dominated = SameWalkPlace(before, entry.state) && NodeEdits(before) > NodeEdits(entry.state);
        }
        if (!dominated) {
            const StatusCode status = VisitNode(walk, node, entry.state);
            if (status != KT_OK) return status;
        }
        // The next level is complete: order what is still to come.
        if (read + 1 == levelEnd && read + 1 < zeroEditEnd) {
            std::sort(queue.begin() + read + 1, queue.end(), WalkQueueOrder);
            levelEnd = queue.count;
        }
        if (!dominated) {
            const StatusCode answer = AskAbortAfterDeadline(*walk.instance);
            if (answer != KT_OK) return answer;
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode BranchStep(WalkContext &walk, const DecodedNode &node, uint64_t state) {
    const uint8_t item = NodeItem(state);
    uint32_t length = 0;
    const uint8_t *text = WalkItemText(*walk.state, item, &length);
    if (text == nullptr) return KT_OK;
    uint32_t left = NodeLeft(state);
    uint32_t edits = NodeEdits(state);
    const uint8_t flags = NodeFlags(state);
    for (;;) {
        const uint8_t w = CurrentCharacter(text, length, left);
        if (edits == 0 && w != 0 && w != '*' && w != '?') {
            // Without an edit left only a child of the current character
            // follows (the step for every child below queues no other).
            for (uint32_t i = 0; i < node.count; ++i) {
                const uint8_t x = node.children[i].character;
                if (x != w) continue;
                const uint8_t childFlags = x == kWordSeparator ? flags | kNodeAfterSeparator : flags;
                const bool partial = x == kWordSeparator;
                const StatusCode status =
                    PushSearchNode(walk.instance, node.children[i].position,
                                   PackNodeState(item, static_cast<uint8_t>(left - 1), 0,
                                                 partial ? childFlags | kNodePartialPending : childFlags));
                if (status != KT_OK) return status;
            }
            return KT_OK;
        }
        for (uint32_t i = 0; i < node.count; ++i) {
            const uint8_t x = node.children[i].character;
            const uint64_t p = node.children[i].position;
            const uint8_t childFlags = x == kWordSeparator ? flags | kNodeAfterSeparator : flags;
            StatusCode status = KT_OK;
            if ((x == w && w != 0) || w == '*' || w == '?' || (x == kWordSeparator && w == 0)) {
                const uint32_t childLeft = w == '*' || w == 0 ? left : left - 1;
                // The separator matched where the item's words end: a partial match may follow.
                const bool partial = x == kWordSeparator && (w == kWordSeparator || w == 0);
                status = PushSearchNode(walk.instance, p,
                                        PackNodeState(item, static_cast<uint8_t>(childLeft), static_cast<uint8_t>(edits),
                                                      partial ? childFlags | kNodePartialPending : childFlags));
            } else if (edits > 0 && w != '*') {
                // The word has an extra character.
                status = PushSearchNode(walk.instance, p,
                                        PackNodeState(item, static_cast<uint8_t>(left), static_cast<uint8_t>(edits - 1),
                                                      childFlags));
                // A substituted character.
                if (status == KT_OK && w != 0) {
                    status = PushSearchNode(walk.instance, p,
                                            PackNodeState(item, static_cast<uint8_t>(left - 1),
                                                          static_cast<uint8_t>(edits - 1), childFlags));
                }
            }
            if (status != KT_OK) return status;
        }
        // The item's text has an extra character: skip it for one edit. At
        // the terminator nothing is left to skip (only dominated entries
        // would follow).
        if (edits == 0 || w == '*' || w == 0) return KT_OK;
        --edits;
        --left;
    }
}

StatusCode WalkTrie(MVSInstance *instance, const Trie &trie) {
    SearchState &state = *instance->work;
    WalkContext walk;
    walk.instance = instance;
    walk.state = &state;
    walk.trie = &trie;
    // The queue holds the root entries: the first of each item gives its
    // initial edits.
    bool seen[kMaxItemsPerWalk] = {};
    for (const SearchNode &root : state.queue) {
        const uint8_t item = NodeItem(root.state);
        if (!seen[item]) {
            seen[item] = true;
            walk.rootEdits[item] = NodeEdits(root.state);
        }
    }
    StatusCode status = ProcessQueue(walk);
    state.queue.Clear();
    state.queueRead = 0;
    // The word ends reached so far join the matches, even after a failure.
    const StatusCode merged = MergeWalkMatches(state);
    return status != KT_OK ? status : merged;
}

}  // namespace kt::mvs
