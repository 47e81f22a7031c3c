// Bodies of the drill-down messages: the request codecs (1200, 1201, 1204)
// and the readers of the replies (1250, 1254). Every reader works on a view
// that knows its end; counts are checked against the bytes left before
// anything is sized by them, and texts must end inside the body. Requests
// may carry bytes after their last field (they are ignored, as a reader of
// an older sender would); replies must end exactly where their last field
// does.
#include "drilldown/sig_messages.h"

#include <string_view>

#include "datastore/lld/lld_next.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_lld_next.h"
#include "kt_sieve.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::sig {

namespace {

// Smallest encoded sizes, used to bound counts before allocating.
constexpr size_t kSigMsgMinText = 1;                      // the NUL alone
constexpr size_t kSigMsgMinReference = 4 + 4 + kSigMsgMinText;
constexpr size_t kSigMsgMinResult = 4 + 4 + kSigMsgMinText + 2;
constexpr size_t kSigMsgMinEntry = 4 + kSigMsgMinText + 4 + 2;
constexpr size_t kSigMsgElementSize = 6;
constexpr size_t kSigMsgParentSize = 8;

// A text that a NUL would cut cannot be encoded.
bool SigMsgTextFits(std::string_view text) { return text.find('\0') == std::string_view::npos; }

std::string SigMsgToString(const std::vector<uint8_t> &bytes) {
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// True when n items of at least itemSize bytes each can still follow.
bool SigMsgCountFits(const ByteReader &reader, uint64_t n, size_t itemSize) {
    return n <= reader.Remaining() / itemSize;
}

// Reads one NextLLDString of a reply's address list at the reader's
// position, keeping the level stack for the next entry. The record goes to
// *address at once (owned by the caller's body).
StatusCode SigMsgReadAddress(ByteReader &reader, const uint8_t *bytes, size_t size, LevelStackEntry *stack,
                             uint32_t *stackCount, LLD **address) {
    if (!reader.Ok() || reader.AtEnd()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "address cut short");
    uint64_t offset = reader.Position();
    LLD *lld = nullptr;
    const StatusCode status = kt::store::ReadNextLLD(bytes, size, &offset, &lld, stack, *stackCount);
    if (status == KT_ERR_NO_MEMORY) return KT_ERR_NO_MEMORY;
    if (status != KT_OK) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "address record");
    *address = lld;
    if (kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, stackCount, lld, true) != KT_OK) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "address offset past the body");
    }
    return reader.Seek(static_cast<size_t>(offset)) ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "address offset past the body");
}

}  // namespace

SearchReplyBody::~SearchReplyBody() {
    for (SearchReplyResult &result : results) KTLL2_DestroyData(&result.address);
}

StepReplyBody::~StepReplyBody() {
    for (StepReplyEntry &entry : entries) KTLL2_DestroyData(&entry.address);
}

// ---- 1200 -------------------------------------------------------------------
// text database name, u16 value; when the version is not 0: u16 n, n x u16
// no-show level, u16 PO box value, u16 m, m x text PO box string.
StatusCode EncodeOpen(const OpenBody &body, uint32_t version, std::string *out) {
    if (out == nullptr || !SigMsgTextFits(body.database)) return KT_ERR_COMMS_BAD_VALUE;
    if (body.noShowLevels.size() > UINT16_MAX || body.poBoxStrings.size() > UINT16_MAX) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    writer.PutCString(body.database);
    writer.PutU16(body.value);
    if (version != 0) {
        writer.PutU16(static_cast<uint16_t>(body.noShowLevels.size()));
        for (uint16_t level : body.noShowLevels) writer.PutU16(level);
        writer.PutU16(body.poBoxValue);
        writer.PutU16(static_cast<uint16_t>(body.poBoxStrings.size()));
        for (const std::string &text : body.poBoxStrings) {
            if (!SigMsgTextFits(text)) return KT_ERR_COMMS_BAD_VALUE;
            writer.PutCString(text);
        }
    }
    *out = SigMsgToString(bytes);
    return KT_OK;
}

StatusCode DecodeOpen(const uint8_t *bytes, size_t size, uint32_t version, OpenBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    *body = OpenBody{};
    ByteReader reader(bytes, size);
    const std::string_view database = reader.GetCString();
    const uint16_t value = reader.GetU16();
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "open body cut short");
    OpenBody read;
    read.database.assign(database);
    read.value = value;
    if (version != 0) {
        const uint16_t levels = reader.GetU16();
        if (!reader.Ok() || !SigMsgCountFits(reader, levels, 2)) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "level count larger than the body");
        }
        read.noShowLevels.reserve(levels);
        for (uint16_t i = 0; i < levels; ++i) read.noShowLevels.push_back(reader.GetU16());
        read.poBoxValue = reader.GetU16();
        const uint16_t strings = reader.GetU16();
        if (!reader.Ok() || !SigMsgCountFits(reader, strings, kSigMsgMinText)) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "text count larger than the body");
        }
        read.poBoxStrings.reserve(strings);
        for (uint16_t i = 0; i < strings; ++i) {
            const std::string_view text = reader.GetCString();
            if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "open body cut short");
            read.poBoxStrings.emplace_back(text);
        }
    }
    *body = std::move(read);
    return KT_OK;
}

// ---- 1201 -------------------------------------------------------------------
// @0 u16 maximum, @2 u32 flags, @6 u32 options, @10 u16 restart, @12 text.
StatusCode EncodeSearch(const SearchBody &body, std::string *out) {
    if (out == nullptr || !SigMsgTextFits(body.text)) return KT_ERR_COMMS_BAD_VALUE;
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    writer.PutU16(body.maxResults);
    writer.PutU32(body.flags);
    writer.PutU32(body.options);
    writer.PutU16(body.restart);
    writer.PutCString(body.text);
    *out = SigMsgToString(bytes);
    return KT_OK;
}

StatusCode DecodeSearch(const uint8_t *bytes, size_t size, SearchBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    *body = SearchBody{};
    if (size < kSearchHeadSize) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "search body shorter than its head");
    ByteReader reader(bytes, size);
    SearchBody read;
    read.maxResults = reader.GetU16();
    read.flags = reader.GetU32();
    read.options = reader.GetU32();
    read.restart = reader.GetU16();
    const std::string_view text = reader.GetCString();
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "search body cut short");
    read.text.assign(text);
    *body = std::move(read);
    return KT_OK;
}

// ---- 1204 -------------------------------------------------------------------
// @0 u16 maximum, @2 u32 flags, @6 u32 options, @10 u16 restart, @12 u32
// index, @16 u16 p, @18 p x (u32 data position, u32 matched-tag word),
// @18+8p text.
StatusCode EncodeStep(const StepBody &body, std::string *out) {
    if (out == nullptr || !SigMsgTextFits(body.text) || body.parents.size() > UINT16_MAX) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    writer.PutU16(body.maxResults);
    writer.PutU32(body.flags);
    writer.PutU32(body.options);
    writer.PutU16(body.restart);
    writer.PutU32(body.index);
    writer.PutU16(static_cast<uint16_t>(body.parents.size()));
    for (const auto &[position, word] : body.parents) {
        writer.PutU32(position);
        writer.PutU32(word);
    }
    writer.PutCString(body.text);
    *out = SigMsgToString(bytes);
    return KT_OK;
}

StatusCode DecodeStep(const uint8_t *bytes, size_t size, StepBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    *body = StepBody{};
    if (size < kStepHeadSize) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "step body shorter than its head");
    ByteReader reader(bytes, size);
    StepBody read;
    read.maxResults = reader.GetU16();
    read.flags = reader.GetU32();
    read.options = reader.GetU32();
    read.restart = reader.GetU16();
    read.index = reader.GetU32();
    const uint16_t parents = reader.GetU16();
    if (!reader.Ok() || !SigMsgCountFits(reader, parents, kSigMsgParentSize)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "parent count larger than the body");
    }
    read.parents.reserve(parents);
    for (uint16_t i = 0; i < parents; ++i) {
        const uint32_t position = reader.GetU32();
        const uint32_t word = reader.GetU32();
        read.parents.emplace_back(position, word);
    }
    const std::string_view text = reader.GetCString();
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "step body cut short");
    read.text.assign(text);
    *body = std::move(read);
    return KT_OK;
}

// ---- 1250 -------------------------------------------------------------------
// u32 total, u32 flags, u32 n; n results: u32 r, r x (u32 position, u32
// value, text), u32 flags, text key, u16 marker, NextLLDString when the
// marker is 1. The addresses of one reply form one NextLLDString list.
StatusCode DecodeSearchReply(const uint8_t *bytes, size_t size, SearchReplyBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    for (SearchReplyResult &result : body->results) KTLL2_DestroyData(&result.address);
    body->results.clear();
    ByteReader reader(bytes, size);
    body->total = reader.GetU32();
    body->flags = reader.GetU32();
    body->count = reader.GetU32();
    if (!reader.Ok() || !SigMsgCountFits(reader, body->count, kSigMsgMinResult)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "result count larger than the body");
    }
    body->results.reserve(body->count);
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t stackCount = 0;
    for (uint32_t i = 0; i < body->count; ++i) {
        SearchReplyResult &result = body->results.emplace_back();
        const uint32_t refs = reader.GetU32();
        if (!reader.Ok() || !SigMsgCountFits(reader, refs, kSigMsgMinReference)) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "reference count larger than the body");
        }
        result.refs.reserve(refs);
        for (uint32_t r = 0; r < refs; ++r) {
            SearchReplyRef &ref = result.refs.emplace_back();
            ref.position = reader.GetU32();
            ref.value = reader.GetU32();
            ref.text.assign(reader.GetCString());
        }
        result.flags = reader.GetU32();
        result.key.assign(reader.GetCString());
        const uint16_t marker = reader.GetU16();
        if (!reader.Ok() || marker > 1) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "result marker");
        if (marker == 1) {
            const StatusCode status = SigMsgReadAddress(reader, bytes, size, stack, &stackCount, &result.address);
            if (status != KT_OK) return status;
        }
    }
    return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after the search reply");
}

// ---- 1254 -------------------------------------------------------------------
// u32 count, u32 total, u32 flags, u32 options, u16 consumed, u16 k, k x
// (u16 object, u16 level, u16 tag); count entries: u32 flags, text, u32 q,
// q x u32 position, u16 value, NextLLDString unless the flags have
// KT_SVI_ENTRY_NO_KEY. A head-only reply is the 18 bytes before k.
StatusCode DecodeStepReply(const uint8_t *bytes, size_t size, StepReplyBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    for (StepReplyEntry &entry : body->entries) KTLL2_DestroyData(&entry.address);
    body->entries.clear();
    body->elements.clear();
    ByteReader reader(bytes, size);
    body->count = reader.GetU32();
    body->total = reader.GetU32();
    body->flags = reader.GetU32();
    body->options = reader.GetU32();
    body->consumed = reader.GetU16();
    // The head alone: a reply cut, stopped or refused, with no entries.
    if (reader.Ok() && reader.AtEnd()) return body->count == 0 ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "step reply without its entries");
    const uint16_t elements = reader.GetU16();
    if (!reader.Ok() || !SigMsgCountFits(reader, elements, kSigMsgElementSize)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "element count larger than the body");
    }
    body->elements.reserve(elements);
    for (uint16_t i = 0; i < elements; ++i) {
        StepReplyElement &element = body->elements.emplace_back();
        element.object = reader.GetU16();
        element.level = reader.GetU16();
        element.tag = reader.GetU16();
    }
    if (!SigMsgCountFits(reader, body->count, kSigMsgMinEntry)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry count larger than the body");
    }
    body->entries.reserve(body->count);
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t stackCount = 0;
    for (uint32_t i = 0; i < body->count; ++i) {
        StepReplyEntry &entry = body->entries.emplace_back();
        entry.flags = reader.GetU32();
        entry.text.assign(reader.GetCString());
        const uint32_t positions = reader.GetU32();
        if (!reader.Ok() || !SigMsgCountFits(reader, positions, 4)) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "position count larger than the body");
        }
        entry.positions.reserve(positions);
        for (uint32_t q = 0; q < positions; ++q) entry.positions.push_back(reader.GetU32());
        entry.value = reader.GetU16();
        if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "step reply cut short");
        if ((entry.flags & KT_SVI_ENTRY_NO_KEY) == 0) {
            const StatusCode status = SigMsgReadAddress(reader, bytes, size, stack, &stackCount, &entry.address);
            if (status != KT_OK) return status;
        }
    }
    return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after the step reply");
}

}  // namespace kt::sig
