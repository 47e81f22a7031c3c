// Pieces of the drill-down glue's search post-processing shared by its
// files: the level-text slots that give a result the place (or street)
// names above it, the ordering and folding of results, the merging of
// results with equal keys, and the copying of a text part into a key.
#ifndef KT_SIG_SEARCH_POST_H
#define KT_SIG_SEARCH_POST_H

#include <array>
#include <cstdint>

#include "drilldown/sig_glue.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::sig {

// Separators inside tag texts: alternative forms, and parts of a form.
inline constexpr char kSigFormSeparator = 0x05;
inline constexpr char kSigPartSeparator = 0x0B;

enum class SigSlotState : uint8_t { kEmpty = 0, kOneText = 1, kHidden = 2, kConflicting = 3 };

struct SigLevelSlot {
    uint64_t position = 0;
    SigSlotState state = SigSlotState::kEmpty;
    char text[KT_SVI_KEY_SIZE] = {};
};

// One slot per level number 0 to 9; level numbers of 10 or more have none.
struct SigLevelSlots {
    std::array<SigLevelSlot, kSigLevelSlots> slots{};
    // Empties every slot, then hides those of the no-show levels (levels of
    // 10 or more are ignored).
    void Clear(const kt::Vector<uint16_t> *noShowLevels);
    // Takes the level texts of the objects of code `mode` of the LLD.
    void Collect(const LLD *lld, uint32_t mode);
    // Appends the one-text slots (from the last below the first conflicting
    // slot down to slot 0) to key after ", " unless the key holds them
    // already; *position receives the first non-zero slot position met
    // (0 when none). The key keeps at most kSigKeyChars characters.
    void AppendTo(char key[KT_SVI_KEY_SIZE], uint64_t *position) const;
};

// Copies the first part of the form starting at `form` (up to the first
// separator or the end) into key, at most kSigKeyChars characters.
void SigCopyFirstPart(char key[KT_SVI_KEY_SIZE], const char *form);
// Appends text to key, stopping at kSigKeyChars characters.
void SigAppendToKey(char key[KT_SVI_KEY_SIZE], const char *text);

// Whether the result is an outward-code key: every reference is a postcode
// record whose key named no tag of it (matched-tag word 0, TidyReturn).
// *levelNum gets the level number of the first record's postcode. Store
// failures are returned.
StatusCode SigOutwardKeyLevel(SieveGlueInstance &instance, const SieveResult &result, bool *outward,
                              uint32_t *levelNum);
// Writes the address of an outward-code key (marker 1 and the packed
// record): the record at the result's data position (the places its
// postcodes share; none when 0) with a postcode of levelNum holding the
// key's own text. The store's record is left as read. Store failures and
// -1001 are returned.
StatusCode SigWriteOutwardAddress(SieveGlueInstance &instance, SigReply &reply, const SieveResult &result,
                                  uint32_t levelNum);

// Orders results[0..*count) for the search text and folds results with
// class-equal keys whose references one holds all of into the other (the
// folded ones move behind the counted results); *count and *total fall by
// one per fold. 0 or -1001.
StatusCode SigOrderAndFold(SieveResult *results, uint64_t *count, uint64_t *total, const char *text);
// Merges neighbours with byte-equal keys into the later one (references and
// links appended behind its own; the emptied one moves behind the counted
// results); *count and *total fall by one per merge. 0 or -1001.
StatusCode SigMergeEqualKeys(SieveResult *results, uint64_t *count, uint64_t *total);

}  // namespace kt::sig

#endif
