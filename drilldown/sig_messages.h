// Bodies of the drill-down messages, each writer beside its reader: the
// requests 1200 (open), 1201 (search), 1204 (step) that the glue reads and
// a client writes, and the replies 1250 (search) and 1254 (step) that the
// glue writes piece by piece (sig_glue.h, SigReply) and a client reads.
//
// Readers take outside bytes: every count is checked against the body
// before anything is allocated, texts must end inside it; a body that does
// not hold what it says gives KT_ERR_COMMS_BAD_VALUE (-2475).
#ifndef KT_SIG_MESSAGES_H
#define KT_SIG_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::sig {

// ---- 1200 -------------------------------------------------------------------
// The counts of 1200 and 1204 that size the glue's work, refused by the
// glue beyond these: the no-show levels and PO box strings are compared
// with every entry of a step, and every parent pair is a data-store read
// and is set on every entry's address. A data tree is a few levels deep and
// a client sends a pair per level stepped through.
inline constexpr size_t kSigMaxNoShowLevels = 64;
inline constexpr size_t kSigMaxPoBoxStrings = 64;
inline constexpr size_t kSigMaxParents = 32;

struct OpenBody {
    std::string database;                  // kept to 3 characters by the glue
    uint16_t value = 0;
    // The rest is present when the message version is not 0.
    std::vector<uint16_t> noShowLevels;
    uint16_t poBoxValue = 0;
    std::vector<std::string> poBoxStrings;
};
StatusCode EncodeOpen(const OpenBody &body, uint32_t version, std::string *out);
StatusCode DecodeOpen(const uint8_t *bytes, size_t size, uint32_t version, OpenBody *body);

// ---- 1201 -------------------------------------------------------------------
inline constexpr size_t kSearchHeadSize = 12;
struct SearchBody {
    uint16_t maxResults = 0;
    uint32_t flags = 0;
    uint32_t options = 0;
    uint16_t restart = 0;
    std::string text;
};
StatusCode EncodeSearch(const SearchBody &body, std::string *out);
StatusCode DecodeSearch(const uint8_t *bytes, size_t size, SearchBody *body);

// ---- 1204 -------------------------------------------------------------------
inline constexpr size_t kStepHeadSize = 18;
struct StepBody {
    uint16_t maxResults = 0;
    uint32_t flags = 0;
    uint32_t options = 0;
    uint16_t restart = 0;
    uint32_t index = 0;                                 // 0xFFFFFFFE: the first, without bitmaps
    std::vector<std::pair<uint32_t, uint32_t>> parents;  // (data position, matched-tag word)
    std::string text;
};
StatusCode EncodeStep(const StepBody &body, std::string *out);
StatusCode DecodeStep(const uint8_t *bytes, size_t size, StepBody *body);

// ---- 1250 -------------------------------------------------------------------
struct SearchReplyRef {
    uint32_t position = 0;
    uint32_t value = 0;       // matched-tag word or 0
    std::string text;
};
struct SearchReplyResult {
    std::vector<SearchReplyRef> refs;
    uint32_t flags = 0;
    std::string key;
    LLD *address = nullptr;   // owned by the body; none when the marker is 0
};
struct SearchReplyBody {
    uint32_t total = 0;
    uint32_t flags = 0;
    uint32_t count = 0;
    std::vector<SearchReplyResult> results;
    SearchReplyBody() = default;
    SearchReplyBody(const SearchReplyBody &) = delete;
    SearchReplyBody &operator=(const SearchReplyBody &) = delete;
    ~SearchReplyBody();  // frees the addresses
};
// Reads a whole 1250 (addresses through the NextLLDString reader). 0, -2475
// or -1001.
StatusCode DecodeSearchReply(const uint8_t *bytes, size_t size, SearchReplyBody *body);

// ---- 1254 -------------------------------------------------------------------
inline constexpr size_t kStepReplyHeadSize = 18;
struct StepReplyElement {
    uint16_t object = 0;
    uint16_t level = 0;
    uint16_t tag = 0;
};
struct StepReplyEntry {
    uint32_t flags = 0;
    std::string text;
    std::vector<uint32_t> positions;
    uint16_t value = 0;
    LLD *address = nullptr;   // owned by the body; none for the keyless group
};
struct StepReplyBody {
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t flags = 0;
    uint32_t options = 0;
    uint16_t consumed = 0;
    std::vector<StepReplyElement> elements;   // absent in an 18-byte head-only reply
    std::vector<StepReplyEntry> entries;
    StepReplyBody() = default;
    StepReplyBody(const StepReplyBody &) = delete;
    StepReplyBody &operator=(const StepReplyBody &) = delete;
    ~StepReplyBody();
};
StatusCode DecodeStepReply(const uint8_t *bytes, size_t size, StepReplyBody *body);

}  // namespace kt::sig

#endif
