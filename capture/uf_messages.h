// Bodies of the capture framework's own messages, both ends side by side:
// the requests 2000 (open the data set), 2002/2007 (data requests) and 2005
// (refine or show-all search under a position) that the framework writes
// and its server glue reads, and the replies 2051/2054 (data reply, list or
// one-object form) and 2053 (progress) that the glue writes and the
// framework reads. All numbers are little-endian and unaligned; data
// positions travel as u32.
//
// Readers take outside bytes: every count is checked against the bytes left
// before anything is sized by it, texts must end inside the body, and a body
// must end exactly where its last field does. A body that does not hold what
// it says gives KT_ERR_COMMS_BAD_VALUE (-2475); the decoded form is then
// unspecified (but owns nothing that leaks). Writers answer -2475 for a
// value that cannot travel (a count over its field, a text holding a NUL).
//
// The glue builds its replies in one growing block shared with the data
// store's LLD packers, so the reply side offers writers into a caller's
// buffer (Write*: nothing is written unless all of it fits) beside the
// whole-body encoders that tests and fixtures use.
#ifndef KT_CAPTURE_UF_MESSAGES_H
#define KT_CAPTURE_UF_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::capture {

// ---- ids and limits -----------------------------------------------------------
inline constexpr uint32_t kUfMsgOpenData = 2000;
inline constexpr uint32_t kUfMsgGetData = 2002;
inline constexpr uint32_t kUfMsgAccepted = 2004;        // accepted, body not read
inline constexpr uint32_t kUfMsgRefineSearch = 2005;
inline constexpr uint32_t kUfMsgGetDataGrand = 2007;    // 2002 plus grandparent positions
inline constexpr uint32_t kUfMsgDataReply = 2051;
inline constexpr uint32_t kUfMsgProgress = 2053;
inline constexpr uint32_t kUfMsgRefineReply = 2054;
inline constexpr uint32_t kUfMessageVersion = 2;

inline constexpr uint32_t kUfThresholdAll = 9999;          // "every child"; also the total of a list too long to send
inline constexpr uint32_t kUfSingleObjectTotal = 0x00FFFFFF; // total of the one-object form
inline constexpr uint32_t kUfReferenceMask = 0x7FFFFFFF;   // the framework clears bit 31 of every reference
inline constexpr uint32_t kUfPositionLimit = 0x80000000u;  // positions from here cannot travel
inline constexpr uint16_t kUfAny = 0xFFFF;                 // any object, level or item
inline constexpr size_t kUfReplyBodyLimit = 0x40000;       // a reply body must stay below this
inline constexpr size_t kUfDataIdMax = 3;                  // characters of a data id
inline constexpr size_t kUfOpenDataIdField = 4;            // the data id field of a 2000 body
inline constexpr size_t kUfPOBoxTextMax = 31;              // characters kept of each PO box text
inline constexpr size_t kUfTermMax = 255;                  // characters of a scan's input term
inline constexpr size_t kUfPreMatchLevels = 32;            // premise levels a pre-match looks at
inline constexpr size_t kUfSinglePositionsMax = 19;        // positions of a one-object reply
inline constexpr size_t kUfReplyHeadFixed = 12;            // total, entries, data flag
inline constexpr size_t kUfReplyEntryHeadSize = 6;         // u32 flags, u16 score

// Kinds of a data request.
inline constexpr uint32_t kUfKindSingle = 0;    // the data of one object (one-object reply)
inline constexpr uint32_t kUfKindChildren = 1;  // the children of the references
inline constexpr uint32_t kUfKindObjects = 2;   // the objects at the references

// {object code, level, item}; kUfAny in a field matches any.
struct UfElement {
    uint16_t object = 0;
    uint16_t level = 0;
    uint16_t item = 0;
    bool operator==(const UfElement &) const = default;
};

// ---- 2000 ---------------------------------------------------------------------
// 0: data id, at most 3 characters, NUL-terminated inside the first 4 bytes;
// 4: u32 maxMatches and 8: u16 skipOverlayPremise, both optional. The short
// form (what the framework sends) is the id and its NUL only.
struct UfOpenDataBody {
    std::string dataId;
    bool longForm = false;               // the optional fields travel
    uint32_t maxMatches = 0xFFFFFFFF;    // short form: limits nothing
    uint16_t skipOverlayPremise = 0;
};
// Short form: id + NUL (length of id + 1). Long form: the id NUL-padded to
// 4 bytes, then both fields (10 bytes). -2475 for an id over 3 characters or
// holding a NUL.
StatusCode EncodeUfOpenData(const UfOpenDataBody &body, std::vector<uint8_t> *out);
// Reads a whole body: the id's NUL must come within the first 4 bytes and
// the body; a body of at most 4 bytes is the short form (maxMatches
// 0xFFFFFFFF, skipOverlayPremise 0); 8 bytes carry maxMatches, 10 both.
// Any other length: -2475.
StatusCode DecodeUfOpenData(const uint8_t *bytes, size_t size, UfOpenDataBody *body);

// ---- 2002 / 2007 --------------------------------------------------------------
// u32 kind, u32 threshold, u16 hierarchical, u16 expand ranges, u16 data
// incomplete, u16 n, n x {u16 object, u16 level, u16 item}, u32 m, m x u32
// references; 2007 only: u32 g, g x u32 grandparent positions.
// Length 20 + 6n + 4m (+ 4 + 4g).
struct UfGetDataBody {
    uint32_t kind = kUfKindSingle;
    uint32_t threshold = 0;
    uint16_t hierarchical = 0;
    uint16_t expandRanges = 0;
    uint16_t dataIncomplete = 0;
    std::vector<UfElement> elements;
    std::vector<uint32_t> references;
    std::vector<uint32_t> grandparents;  // 2007 only
};
// messageId is kUfMsgGetData or kUfMsgGetDataGrand (grandparents written
// only for 2007; for 2002 they must be empty). References and grandparent
// positions are written with bit 31 cleared. -2475 for another id, a count
// over its field or a kind above 2.
StatusCode EncodeUfGetData(uint32_t messageId, const UfGetDataBody &body, std::vector<uint8_t> *out);
// -2475 for another id, a kind above 2, a count that the body cannot hold,
// or bytes after the last field.
StatusCode DecodeUfGetData(uint32_t messageId, const uint8_t *bytes, size_t size, UfGetDataBody *body);

// ---- 2005 ---------------------------------------------------------------------
// text + NUL; u32 m, m x u32 references; u16 a, a x element (step levels);
// u16 b, b x element (hierarchy); u16 s, s x u16 sort values; u16 i, i x
// element (item order); u32 threshold; u16 expand ranges; u16 p, p x text +
// NUL (PO box texts).
struct UfRefineSearchBody {
    std::string text;                        // whole; a scan cuts its term to kUfTermMax
    std::vector<uint32_t> references;
    std::vector<UfElement> stepElements;
    std::vector<UfElement> hierarchyElements;
    std::vector<uint16_t> sortOrder;
    std::vector<UfElement> itemOrder;
    uint32_t threshold = 0;
    uint16_t expandRanges = 0;
    std::vector<std::string> poBoxTexts;     // decoded: each cut to kUfPOBoxTextMax characters
};
// References are written with bit 31 cleared. -2475 for a text holding a
// NUL or a count over its field.
StatusCode EncodeUfRefineSearch(const UfRefineSearchBody &body, std::vector<uint8_t> *out);
// -2475 for a text not ended inside the body, a count that the body cannot
// hold, or bytes after the last PO box text.
StatusCode DecodeUfRefineSearch(const uint8_t *bytes, size_t size, UfRefineSearchBody *body);

// ---- 2051 / 2054 --------------------------------------------------------------
// List form: u32 total, u32 entries, u32 data flag, data id text + NUL; when
// the data flag is set, entries x {u32 flags, u16 score, NextLLDString}.
// One-object form: u32 0x00FFFFFF, u32 1, u32 1, data id text + NUL, u8 I/O
// reset, k x u32 positions ascending (k <= 19), u32 0, LLDString.
// The text field carries the data set's id (never a directory).
struct UfReplyHead {
    uint32_t total = 0;
    uint32_t entries = 0;
    uint32_t dataFlag = 0;
    std::string dataId;
};

// Bytes of the head of a reply with this text (12 + text + NUL).
size_t UfReplyHeadSize(std::string_view dataId);
// Writes the head at out[0..]; *written gets its size. -2475 for a text
// holding a NUL, KT_ERR_COMMS_TOO_LARGE (-2468) when it does not fit.
StatusCode WriteUfReplyHead(std::span<uint8_t> out, const UfReplyHead &head, size_t *written);
// Overwrites total, entries and data flag of a head already written.
// -2475 when body holds fewer than 12 bytes.
StatusCode PatchUfReplyCounts(std::span<uint8_t> body, uint32_t total, uint32_t entries, uint32_t dataFlag);
// Writes u32 flags and u16 score (6 bytes) at out[0..]; -2468 when short.
StatusCode WriteUfReplyEntryHead(std::span<uint8_t> out, uint32_t flags, uint16_t score);

// Bytes of a one-object prefix (everything before the LLDString) with this
// text and count of positions before the limit of 19.
size_t UfSinglePrefixSize(std::string_view dataId, size_t positions);
// Writes the one-object prefix: head (0x00FFFFFF, 1, 1, text), the I/O
// reset byte, the lowest min(19, n) positions of `positions` in ascending
// order (the span need not be sorted) and the closing 0. *written gets its
// size. Positions of 0 are left out (a 0 ends the list). KT_ERR_LL2_BEYOND_DATA
// (-2410) when a position to send is at least 0x80000000 (it cannot travel
// whole), -2475 for a text holding a NUL,
// -2468 when it does not fit; nothing is written on failure.
StatusCode WriteUfSinglePrefix(std::span<uint8_t> out, std::string_view dataId, uint8_t ioReset,
                               std::span<const uint64_t> positions, size_t *written);

struct UfReplyEntry {
    uint32_t flags = 0;
    uint16_t score = 0;
    LLD *lld = nullptr;  // owned by the reply body
};

// A decoded 2051/2054. Owns its records.
struct UfDataReplyBody {
    UfReplyHead head;
    bool singleObject = false;            // head.total was 0x00FFFFFF
    uint8_t ioReset = 0;                  // one-object form
    std::vector<uint32_t> positions;      // one-object form, without the closing 0
    LLD *single = nullptr;                // one-object form
    std::vector<UfReplyEntry> entries;    // list form, read when the data flag is set
    UfDataReplyBody() = default;
    UfDataReplyBody(const UfDataReplyBody &) = delete;
    UfDataReplyBody &operator=(const UfDataReplyBody &) = delete;
    ~UfDataReplyBody();
    void Clear();  // frees the records, empties everything
};
// Reads a whole reply. List form: total 0 must carry no entries; entries are
// read (NextLLDString, levels shared along the run) only when the data flag
// is set, otherwise the body ends after the text. One-object form: at most
// 19 positions before the 0, then one LLDString. Status 0, -1001, or -2475
// for a damaged body, a count that the bytes cannot hold, or bytes after
// the last field.
StatusCode DecodeUfDataReply(const uint8_t *bytes, size_t size, UfDataReplyBody *body);

// ---- 2053 ---------------------------------------------------------------------
// A NUL-terminated text (the glue sends the empty text: one NUL byte).
// -2475 for a text holding a NUL.
StatusCode EncodeUfProgress(std::string_view text, std::vector<uint8_t> *out);
// -2475 unless the body is exactly one text and its NUL.
StatusCode DecodeUfProgress(const uint8_t *bytes, size_t size, std::string *text);

}  // namespace kt::capture

#endif
