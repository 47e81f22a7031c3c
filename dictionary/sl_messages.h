// Bodies of the single-line search messages, each writer beside its reader:
// 2200 (initialise), 2201 (search), 2251 (matches). The progress (2252) and
// the glue's stop poll (2202) have empty bodies; the client's stop is "X"
// and a NUL.
//
// Readers take outside bytes: every count and length is checked against
// the body; a body that does not hold what its counts say gives
// KT_ERR_COMMS_BAD_VALUE (-2475) and nothing read is kept.
#ifndef KT_SL_MESSAGES_H
#define KT_SL_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kt_base.h"

namespace kt::sl {

// Longest word a term keeps (longer words are cut here).
inline constexpr size_t kSlMaxWord = 255;
// The limits of a 2201 that size its work, refused by the glue before the
// search starts: the largest edit distance (the walk's fan-out grows
// steeply with it; clients send 0 to 4), and the most dictionary terms (a
// result records which terms it left unmatched in a 32-bit mask).
inline constexpr uint16_t kSlMaxEdits = 8;
inline constexpr size_t kSlMaxTerms = 32;

// ---- 2200 -------------------------------------------------------------------
struct InitBody {
    uint32_t flags = 0;
    int8_t outOfOrder = 0;
    std::vector<std::string> templates;
    std::vector<std::pair<uint16_t, uint16_t>> itemOrder;  // (level, tag) of object 0
};
// Appends the body to *out. 0 or -1001.
StatusCode EncodeInit(const InitBody &body, std::string *out);
StatusCode DecodeInit(const uint8_t *bytes, size_t size, InitBody *body);

// ---- 2201 -------------------------------------------------------------------
// The fixed part; the optional block (maxResults .. maxDataBelow) is present
// when the message version is not 0.
struct SearchHeader {
    uint16_t minEdits = 0;
    uint16_t maxEdits = 0;
    uint32_t maxResults = 0xffffffffu;
    uint32_t progressMs = 0;
    uint32_t timeLimitMs = 0;
    uint8_t flags = 0;              // KT_SL_SEND_BEST_ONLY ..
    uint32_t maxDataBelow = 16777216;
    uint16_t termCount = 0;         // the scan term included
};
// Bytes of the fixed part of a version-2 body, and where its term count is.
inline constexpr size_t kSearchHeaderSize = 23;
inline constexpr size_t kSearchTermCountOffset = 21;
// Appends the fixed part (version 2 layout) to *out; the writer of the
// terms appends them and patches the count. 0 or -1001.
StatusCode EncodeSearchHeader(const SearchHeader &header, std::string *out);

// One term as the glue reads it: the word (leading and trailing white space
// dropped, cut to kSlMaxWord) and its filter (count byte then triples,
// taken by the count byte; empty without '@').
struct SearchTerm {
    std::string word;
    std::vector<uint8_t> filter;
};
// Reads a 2201 body of the given message version: the header and the
// header.termCount terms (fewer when the text ends first). 0 or -2475.
StatusCode DecodeSearch(const uint8_t *bytes, size_t size, uint32_t version, SearchHeader *header,
                        std::vector<SearchTerm> *terms);

// ---- 2251 -------------------------------------------------------------------
struct UnmatchedEntry {
    uint16_t term = 0;
    std::string text;
};
struct MatchRecord {
    uint16_t score = 0;
    uint8_t flags = 0;                      // KT_SL_RESULT_*
    std::vector<UnmatchedEntry> unmatched;  // empty: the block is u16 0 (or absent before version 2)
};
struct MatchHeader {
    uint32_t count = 0;
    uint16_t rankCount = 0;
    uint16_t rankSecond = 0;
};
// An UnmatchedTermBlock: u16 count, then per entry u16 term and text NUL.
// Appends to *out. 0 or -1001.
StatusCode EncodeUnmatchedBlock(const std::vector<UnmatchedEntry> &entries, std::string *out);
// One record as the glue writes it: the UnmatchedTermBlock as raw bytes
// (none or length 0: written as u16 0).
struct MatchRecordBytes {
    uint16_t score = 0;
    uint8_t flags = 0;
    const uint8_t *block = nullptr;
    uint32_t blockLength = 0;
};
// Appends a version-2 2251 up to its LLDStrings: the header and the
// records (header.count must equal records.size()). 0, -2475 or -1001.
StatusCode EncodeMatchHead(const MatchHeader &header, std::span<const MatchRecordBytes> records, std::string *out);
// Reads a 2251 body of message version 0, 1 or 2 up to its LLDStrings:
// the header, one record per match and *lldOffset, where the first
// LLDString starts. 0 or -2475 (a count the bytes cannot hold included).
StatusCode DecodeMatchHead(const uint8_t *bytes, size_t size, uint32_t version, MatchHeader *header,
                           std::vector<MatchRecord> *records, size_t *lldOffset);

}  // namespace kt::sl

#endif
