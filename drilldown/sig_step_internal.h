// What the step post-processing files share: the matched elements, the
// matched tags of an entry's address, the reply head of 1254, the writing of
// one address entry and the poll of a running store scan.
#ifndef KT_SIG_STEP_INTERNAL_H
#define KT_SIG_STEP_INTERNAL_H

#include <cstdint>

#include "drilldown/sig_glue.h"

namespace kt::sig {

// Bytes of the 1254 head: count, total, step flags, options (u32 each) and
// the characters consumed (u16).
inline constexpr uint64_t kSigStepHeadSize = 18;
// A reply that reaches this many bytes takes no more entries.
inline constexpr uint64_t kSigStepFull = kSigReplyLimit + 1;
// Fixed bytes of one address entry before its NextLLDString: flags, empty
// text, position count 1, the position, the value.
inline constexpr uint64_t kSigEntryFixed = 15;
// Progress checks while entries are written: every this many.
inline constexpr uint32_t kSigCheckEvery = 50;

// Writes the head at the reply's offset `at` (the reply grows to hold it).
struct SigStepHead {
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t stepFlags = 0;
    uint32_t options = 0;
    uint16_t consumed = 0;
};
StatusCode SigPutStepHead(SigReply &reply, const SigStepHead &head);

// Recomputes the instance's matched elements from the parents' positions:
// the place and postcode tags of the first parent's address that every
// later parent holds too (postcode tags always kept); none when a parent is
// a postcode record whose matched-tag word names nothing (its key, an
// outward code, named neither the postcode nor the place: the entries show
// both, as the user tells them apart by them). words (may be null: none
// known) holds count words.
// Store failures and -1001 are returned.
StatusCode SigComputeMatchedElements(SieveGlueInstance &instance, const uint64_t *positions, const uint32_t *words,
                                     uint32_t count);
// u16 count, then object code, level and tag number (u16 each) per element.
StatusCode SigPutMatchedElements(SigReply &reply, const SieveGlueInstance &instance);
// Gives the tags that the parent pairs' matched-tag words name their match
// numbers; a word of 0 names nothing.
void SigSetMatchedTags(LLD *lld, const SigParents &parents);
// Makes `text` the match text of the LLD's PO box range element. -1001.
StatusCode SigSetPoBoxRangeText(LLD *lld, const char *text);

// Writes one address entry for the store's current position: flags, an
// empty text, one position, the value, the NextLLDString of its LLD (which
// is edited as the entry's kind asks, and matched against the step text).
// A reply that would reach the limit is marked full (its used length set to
// kSigStepFull) and nothing is written.
struct SigEntry {
    uint64_t flags = 0;
    uint32_t position = 0;
    uint16_t value = 0;
    const char *rangeText = nullptr;  // PO box entries: the range element's text
};
StatusCode SigWriteAddressEntry(SieveGlueInstance &instance, SigReply &reply, const SigEntry &entry,
                                const char *stepText, const SigParents &parents);
// Writes an entry for an LLD as it stands (same layout, same limit).
StatusCode SigPutEntry(SieveGlueInstance &instance, SigReply &reply, const LLD *lld, uint64_t flags,
                       uint32_t position, uint16_t value);
// Marks a reply full: nothing more is written and the step handler sends its
// head only.
StatusCode SigMarkReplyFull(SigReply &reply);
inline bool SigReplyFull(const SigReply &reply) { return reply.used > kSigReplyLimit; }

}  // namespace kt::sig

#endif
