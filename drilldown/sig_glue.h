// The drill-down server glue's shared records: the per-connection instance,
// the growing reply buffer, the store wrappers, and the operations the
// handler (messages, progress), the search post-processing and the step
// post-processing offer each other.
#ifndef KT_SIG_GLUE_H
#define KT_SIG_GLUE_H

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "kt_lld.h"
#include "kt_sieve.h"

namespace kt::sig {

// The largest reply body the messaging layer carries; a reply that would
// pass it is sent as its head only.
inline constexpr uint64_t kSigReplyLimit = 0x3ffff;
// Level-text slots exist for the level numbers 0 to 9.
inline constexpr uint32_t kSigLevelSlots = 10;
// Keys and display texts hold at most this many characters.
inline constexpr size_t kSigKeyChars = KT_SVI_KEY_SIZE - 1;

// A tag that every parent of a step shares (place and postcode objects).
struct SigMatchedElement {
    uint32_t object = 0;
    uint32_t level = 0;
    uint32_t tag = 0;
    kt::String text;
};

// One per connection, attached to it as its value (keyed by DestroyInstance).
struct SieveGlueInstance {
    CommsConnection *connection = nullptr;
    SieveReader *reader = nullptr;   // none until a database is open
    void *store = nullptr;           // KTLL2Access instance on the data set
    char database[4] = {};           // data id of the 1200 (at most 3 characters)
    uint16_t value = 0;              // the u16 after the name, kept by the reader
    kt::String dataDirectory;       // data-file details of the current data set
    kt::String baseName;
    kt::String additional;          // comma-separated additional data sets
    uint64_t capabilities = 0;       // KT_SVI_CAP_* of the reader
    kt::Vector<uint16_t> noShowLevels;
    uint16_t poBoxValue = 0;
    kt::Vector<kt::String> poBoxStrings;
    kt::Vector<SigMatchedElement> matchedElements;  // of the last step
    uint64_t progressTime = 0;       // KTTickCount ms of the last progress message
};

// A reply body growing in a kernel block (the store's packing of
// NextLLDStrings appends to it).
struct SigReply {
    uint8_t *bytes = nullptr;
    uint64_t used = 0;
    uint64_t capacity = 0;
    SigReply() = default;
    SigReply(const SigReply &) = delete;
    SigReply &operator=(const SigReply &) = delete;
    ~SigReply();
};

// Makes the block hold at least `needed` bytes in all, doubling its capacity
// (from 12 when empty). 0 or -1001 "Couldn't reallocate return buffer".
StatusCode CheckCommsBuffer(SigReply &reply, uint64_t needed);
// Appends (growing as needed). 0 or -1001.
StatusCode PutU16(SigReply &reply, uint16_t value);
StatusCode PutU32(SigReply &reply, uint32_t value);
StatusCode PutText(SigReply &reply, const char *text);  // with its NUL; none writes an empty text
// Overwrites a u32 already written at offset.
void PatchU32(SigReply &reply, uint64_t offset, uint32_t value);

// ---- Progress (sig_progress.cpp) ----------------------------------------------
// When more than 2000 ms passed since the last progress message: sends 1253
// and asks for one byte of a waiting client message; -8408 when the client
// sent one. The progress time becomes now. Otherwise 0.
StatusCode CheckAbort(SieveGlueInstance &instance);

// ---- Store wrappers (sig_store.cpp) ---------------------------------------------
// Positions the store at the position (bit 31 cleared); *type = its object code.
StatusCode PositionLLD(void *store, uint64_t position, uint32_t *type);
// The merged LLD of the current position (owned by the store until its next read).
StatusCode ReadLLD(void *store, LLD **lld);
// Moves the store (KT_LL2_NEXT, KT_LL2_PARENT or KT_LL2_CHILD); -2404 when
// there is none. *position and *type (may be null) receive where it stands.
StatusCode MoveLLD(void *store, uint32_t direction, uint64_t *position, uint32_t *type);
// Appends the NextLLDString of the LLD to the reply (code 15).
StatusCode PackData(void *store, const LLD *lld, SigReply &reply);
// Starts a new NextLLDString list for the next reply (code 16).
StatusCode ClearPacking(void *store);

// ---- Search post-processing (sig_search_*.cpp) --------------------------------
// Cuts a ZIP+4 code: for database "USA" and a text of 6 to 10 characters of
// the ZIP+4 forms, copies the tail (at most 4 characters) into tail[5], cuts
// the text after its fifth character and gives true.
bool SplitZipPlusFour(const char *database, char *text, char tail[5]);
StatusCode TidyReturn(SieveGlueInstance &instance, SviSearchRequest &search);
// The +4 results below the search's results matching the tail; *results is
// a new array of *count results (none when there are none or too many).
StatusCode CheckEncapsulation(SieveGlueInstance &instance, SviSearchRequest &search, const char *tail,
                              SieveResult **results, uint32_t *count);
void ClearPlusFours(SieveResult *results, uint32_t count);
// Tag matching on the LLD's first object's first level.
struct SigTagMatch {
    const char *formStart = nullptr;  // start of the matched form (or where the scan ended)
    uint32_t tag = 0;
    bool alternativeForm = false;
    bool laterPart = false;
    bool postcodeAlternative = false;
    bool found = false;               // some part of a tag matched the text
};
uint32_t MatchTags(LLD *lld, const char *text, bool exact, SigTagMatch *match);
// True when the record's first object (the one at its position) is a postcode.
inline bool SigFirstIsPostcode(const LLD *lld) {
    return lld != nullptr && lld->wObjCount != 0 && lld->pptObj != nullptr && lld->pptObj[0] != nullptr &&
           lld->pptObj[0]->wObjectCode == KT_OBJ_POSTCODE;
}

// ---- Step post-processing (sig_step_*.cpp) ---------------------------------------
// Parent pairs of a step: data positions and matched-tag words.
struct SigParents {
    kt::Vector<uint64_t> positions;
    kt::Vector<uint32_t> words;
};
StatusCode HandleBitmapSearch(SieveGlueInstance &instance, SigReply &reply, SviStepRequest &step,
                              const SigParents &parents, const char *stepText);
// -1 when it wrote only the head (750 or more PO boxes and no text).
StatusCode HandlePOBoxSearch(SieveGlueInstance &instance, SviStepRequest &step, SigReply &reply,
                             const char *stepText, const SigParents &parents);
void ClearMatchedElements(SieveGlueInstance &instance);

}  // namespace kt::sig

#endif
