// The search reply: the body the engine leaves in the instance's
// ReturnBlock at the end of a search, sent as messages 2857 and 2851 and
// rebuilt by the verification client. All numbers little-endian and
// unaligned, texts NUL-terminated:
//
//   data id (text); u32 match count; u16 verify level; u16 maximum-matches
//   reached; u16 partial-best expanded; then per match a ReturnAddress:
//     u16 postcode-line flag;
//     u16 unused count, per unused element u16 component, u16 flags,
//       u16 value, text;
//     FRX: u16 town-checked flag;
//     u16 suffix count, per suffix u32 premise number, u8 letter,
//       u16 level, u16 tag, u16 component (11 bytes);
//     u32 match flags, u16 confidence, u32 generic, u32 country,
//       u32 extra information word, u16 weighted score;
//     the match's LLDString (an empty record when it has none);
//     certified USA: the USPS fields (ReplyUsaFields, in order);
//     certified FRX: u16 certified value;
//   then, when suppression sets are configured, per set two LLDStrings,
//   a u16 per rule and a u16 value.
//
// This header is the one codec of that layout: the engine's writer and the
// record encoder used by hosts and tests put the same pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;
struct MatchRecord;

// ---- The byte sink ---------------------------------------------------------

// Appends reply pieces either to an instance's ReturnBlock (room made with
// CheckReturnBlock before each piece; -1001 "Failed to extend data block"
// when it cannot grow) or to a host vector.
class ReplySink {
public:
    explicit ReplySink(EngineInstance *instance) : instance_(instance) {}
    explicit ReplySink(std::vector<uint8_t> *out) : out_(out) {}

    StatusCode Bytes(const void *data, size_t n);
    StatusCode U8(uint8_t v) { return Bytes(&v, 1); }
    StatusCode U16(uint64_t v);   // the low 16 bits
    StatusCode U32(uint64_t v);   // the low 32 bits
    // At most maxChars characters of text (stopping at its NUL), then a NUL.
    StatusCode Text(const char *text, size_t maxChars = SIZE_MAX);
    // The LLDString of data (none: the empty record).
    StatusCode Data(const LLD *data);
    // Bytes written so far (the ReturnBlock's used length, or the vector's size).
    uint64_t Used() const;
    // Overwrites the u16 at an offset already written.
    void PatchU16(uint64_t at, uint16_t v);

private:
    EngineInstance *instance_ = nullptr;
    std::vector<uint8_t> *out_ = nullptr;
};

// ---- Records ---------------------------------------------------------------

struct ReplyUnused {
    uint16_t component = 0;
    uint16_t flags = 0;
    uint16_t value = 0;
    std::string text;                // empty: the client takes its own copy
};

struct ReplyPremSuffix {
    uint32_t premise = 0;
    char letter = 0;
    uint16_t level = 0;
    uint16_t tag = 0;
    uint16_t component = 0;
};

// The USPS fields of a certified USA search, in reply order (result codes
// 1 and 2, texts 1 and 2, the data positions, four one-character codes,
// value B, texts 5, 3 and 4, value A). The encoder writes the texts whole;
// the engine clips them to their fields before.
struct ReplyUsaFields {
    uint16_t typeLetter = 0;         // result code 1
    uint16_t addressAction = 0;      // result code 2
    std::string matchCode;           // text 1, up to 29 characters
    std::string barcodeDigits;       // text 2, up to 3
    std::vector<uint32_t> positions;
    std::array<std::string, 4> codes;  // one character each, or empty
    uint16_t value = 0;              // value B
    std::string text5;               // up to 4
    std::string text41;              // text 3, up to 40
    std::string text4;               // up to 2
    uint16_t flag = 0;               // value A
};

struct ReplyMatch {
    uint16_t replyFlag = 1;          // postcode-line flag
    std::vector<ReplyUnused> unused;
    std::optional<uint16_t> townChecked;   // FRX instances only
    std::vector<ReplyPremSuffix> suffixes;
    uint32_t matchFlags = 0;
    uint16_t confidence = 9;
    std::array<uint32_t, 3> info{};       // generic, country, extra
    uint16_t score = 100;
    const LLD *data = nullptr;            // none: an empty LLD
    std::optional<ReplyUsaFields> usa;    // USA certified instances only
    std::optional<uint16_t> frxCertified; // FRX certified instances only
};

// The answer for one searched suppression set.
struct ReplySuppression {
    const LLD *setData = nullptr;
    const LLD *resultData = nullptr;
    std::vector<uint16_t> ruleResults;    // one per rule of the set
    uint16_t value = 0;
};

struct ReplyRecord {
    ReplyRecord() = default;
    explicit ReplyRecord(std::string id, uint16_t level = 0, uint16_t maximum = 0, uint16_t third = 0)
        : dataId(std::move(id)), verifyLevel(level), maximumReached(maximum), thirdFlag(third) {}

    std::string dataId;
    uint16_t verifyLevel = 0;
    uint16_t maximumReached = 0;
    uint16_t thirdFlag = 0;               // partial-best expanded
    std::vector<ReplyMatch> matches;
    std::optional<uint32_t> matchCount;   // written instead of matches.size()
    std::vector<ReplySuppression> suppression;
};

// ---- Pieces (shared by the engine and the record encoder) ------------------

StatusCode PutReplyHeader(ReplySink &out, const char *dataId, uint32_t count, uint16_t verifyLevel,
                          uint16_t maximumReached, uint16_t partialExpanded);
StatusCode PutReplyUnused(ReplySink &out, uint16_t component, uint16_t flags, uint16_t value, const char *text,
                          size_t length);
StatusCode PutReplyPremSuffix(ReplySink &out, const ReplyPremSuffix &suffix);
// Match flags, confidence, the three information words and the weighted score.
StatusCode PutReplyFigures(ReplySink &out, uint32_t matchFlags, uint16_t confidence, const uint32_t info[3],
                           uint16_t score);
StatusCode PutReplyUsaFields(ReplySink &out, const ReplyUsaFields &fields);
StatusCode PutReplySuppression(ReplySink &out, const ReplySuppression &result);

// The whole body of a record. The status of the first failed piece.
StatusCode PutReplyRecord(ReplySink &out, const ReplyRecord &record);
// The body of a record as bytes; empty when a piece failed.
std::vector<uint8_t> EncodeSearchReply(const ReplyRecord &record);

// ---- The engine's reply ----------------------------------------------------

// The premise suffixes the reply carries at most.
inline constexpr uint32_t kReplySuffixMax = 52;

// Writes the whole reply body behind the ReturnBlock's used length:
// header, one ReturnAddress for the best match and each match of the list
// (certified USA: with the USPS fields of instance->usps), then the
// suppression results. The unmatched input of the best match may be
// retained in its LLD (search mode 4). 0, -1001 "Failed to extend data
// block", or the failure of the data store or of retention.
StatusCode WriteSearchReply(EngineInstance *instance);
// The words of the match's address tokens that its map leaves unused and
// that no rule has written, as unused-input records after records already
// written (a country's own): tokens marked in skip are left alone (a
// shorter skip leaves the later tokens to the sweep). count grows by the
// records written.
StatusCode ReplyWriteLostWords(EngineInstance *instance, MatchRecord *match, ReplySink &out,
                               const std::vector<bool> &skip, uint32_t *count);

// Appends one unused-input record (component number, flags, extra value,
// at most length characters of text) to the reply in the ReturnBlock; the
// caller counts it. 0 or -1001 "Failed to extend data block".
StatusCode AddToUnused(EngineInstance *instance, uint32_t component, const char *text, size_t length, uint16_t flags,
                       uint16_t extra);

// Computes the verify level and every match's weighted score (interactive
// verification only).
void SetVerifyLevel(EngineInstance *instance);
// Marks matches of a partially covered data set as partial at place level.
StatusCode UpdatePartialDataMatch(EngineInstance *instance);
// 1 when one of the first length characters (folded through the code page)
// is a letter or digit.
int HasAlphanumeric(const char *text, size_t length);

// Adds text to the element (object, level, tag) of data: before its text
// with before, else after. 0, or -1001 "VOV: Failed to extend tag text".
StatusCode RetainTextInElement(LLD *data, uint32_t objectCode, uint32_t level, uint32_t tag, const char *text,
                               bool before);
// Replaces *tagText (kernel allocator) by the joined text.
StatusCode AppendTagText(char **tagText, const char *text, uint32_t objectCode, bool before, bool range);

}  // namespace kt::engine
