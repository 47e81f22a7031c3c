// Writes the bodies the verification engine sends for a search: the joined
// search reply (messages 2857 and 2851 together) and the ZIP-to-DTS answer
// (message 2855), from plain records, byte for byte as the engine lays them
// out: little-endian, unaligned, texts NUL-terminated.
//
//   kt::test::ReplyRecord reply{"GBR"};
//   reply.matches.push_back({});
//   reply.matches[0].unused.push_back({2, 0x1001, 0, "FLAT 3"});
//   std::vector<uint8_t> body = kt::test::WriteSearchReply(reply);
//
// The writer puts down what the records hold: the FRX town-checked flag,
// the certified USA fields and the FRX certified value are written when the
// match carries them, so the record must suit the instance that reads it.
// Texts are written whole (a test can send a text longer than its field).
// The library must be started while an LLD is packed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kt_bytes.h"
#include "kt_lld.h"
#include "kt_memory.h"

namespace kt::test {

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

// The fields of a certified USA search, in reply order.
struct ReplyUsaFields {
    uint16_t typeLetter = 0;         // 0 reads as 'K'
    uint16_t addressAction = 0;
    std::string matchCode;           // up to 29 characters kept
    std::string barcodeDigits;       // up to 3
    std::vector<uint32_t> positions;
    std::array<std::string, 4> codes;  // one character each, or empty
    uint16_t value = 0;
    std::string text5;               // up to 4
    std::string text41;              // up to 40
    std::string text4;               // up to 3
    uint16_t flag = 0;
};

struct ReplyMatch {
    uint16_t replyFlag = 1;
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
    uint16_t thirdFlag = 0;
    std::vector<ReplyMatch> matches;
    std::optional<uint32_t> matchCount;   // written instead of matches.size()
    std::vector<ReplySuppression> suppression;
};

// Appends the LLDString of lld (none: the empty record).
inline void PutReplyLLD(ByteWriter &out, const LLD *lld) {
    uint8_t *block = nullptr;
    uint64_t used = 0;
    const StatusCode status = PackLLDToString(&block, 0, &used, lld, 0);
    if (status == KT_OK) out.PutBytes(block, static_cast<size_t>(used));
    KTFreeFixed(block);
    if (status != KT_OK) throw std::runtime_error("reply writer: cannot pack an LLD");
}

inline void PutReplyMatch(ByteWriter &out, const ReplyMatch &m) {
    out.PutU16(m.replyFlag);
    out.PutU16(static_cast<uint16_t>(m.unused.size()));
    for (const ReplyUnused &u : m.unused) {
        out.PutU16(u.component);
        out.PutU16(u.flags);
        out.PutU16(u.value);
        out.PutCString(u.text);
    }
    if (m.townChecked) out.PutU16(*m.townChecked);
    out.PutU16(static_cast<uint16_t>(m.suffixes.size()));
    for (const ReplyPremSuffix &s : m.suffixes) {
        out.PutU32(s.premise);
        out.PutU8(static_cast<uint8_t>(s.letter));
        out.PutU16(s.level);
        out.PutU16(s.tag);
        out.PutU16(s.component);
    }
    out.PutU32(m.matchFlags);
    out.PutU16(m.confidence);
    for (uint32_t word : m.info) out.PutU32(word);
    out.PutU16(m.score);
    PutReplyLLD(out, m.data);
    if (m.usa) {
        const ReplyUsaFields &u = *m.usa;
        out.PutU16(u.typeLetter);
        out.PutU16(u.addressAction);
        out.PutCString(u.matchCode);
        out.PutCString(u.barcodeDigits);
        out.PutU16(static_cast<uint16_t>(u.positions.size()));
        for (uint32_t p : u.positions) out.PutU32(p);
        for (const std::string &code : u.codes) out.PutCString(code);
        out.PutU16(u.value);
        out.PutCString(u.text5);
        out.PutCString(u.text41);
        out.PutCString(u.text4);
        out.PutU16(u.flag);
    }
    if (m.frxCertified) out.PutU16(*m.frxCertified);
}

// The joined body of a search reply.
inline std::vector<uint8_t> WriteSearchReply(const ReplyRecord &reply) {
    std::vector<uint8_t> body;
    ByteWriter out(body);
    out.PutCString(reply.dataId);
    out.PutU32(reply.matchCount.value_or(static_cast<uint32_t>(reply.matches.size())));
    out.PutU16(reply.verifyLevel);
    out.PutU16(reply.maximumReached);
    out.PutU16(reply.thirdFlag);
    for (const ReplyMatch &m : reply.matches) PutReplyMatch(out, m);
    for (const ReplySuppression &s : reply.suppression) {
        PutReplyLLD(out, s.setData);
        PutReplyLLD(out, s.resultData);
        for (uint16_t r : s.ruleResults) out.PutU16(r);
        out.PutU16(s.value);
    }
    return body;
}

// The body of message 2855: u16 count, then the u32 data positions.
inline std::vector<uint8_t> WriteZipToDtsReply(const std::vector<uint32_t> &positions) {
    std::vector<uint8_t> body;
    ByteWriter out(body);
    out.PutU16(static_cast<uint16_t>(positions.size()));
    for (uint32_t p : positions) out.PutU32(p);
    return body;
}

// The joined body cut into parts messages of nearly equal size (at least
// one byte each while the body lasts), for replies sent as 2857 ... 2851.
inline std::vector<std::vector<uint8_t>> SplitReplyChunks(const std::vector<uint8_t> &body, size_t parts) {
    std::vector<std::vector<uint8_t>> chunks;
    if (parts == 0) parts = 1;
    size_t start = 0;
    for (size_t i = 0; i < parts; ++i) {
        const size_t end = i + 1 == parts ? body.size() : body.size() * (i + 1) / parts;
        chunks.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(start),
                            body.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return chunks;
}

}  // namespace kt::test
