// Bodies of the capture framework's own messages (2000-2007, 2051-2054):
// the encoders the framework and the fixtures use, the bounded readers of
// both ends, and the reply writers into the glue's growing reply block.
#include "capture/uf_messages.h"

#include <algorithm>
#include <limits>

#include "datastore/lld/lld_next.h"
#include "datastore/lld/lld_wire.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_lld_next.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::capture {

namespace {

// Three u16 fields: object, level and item, as UfMsgPutElements writes them.
constexpr size_t kUfMsgElementSize = 6;
constexpr size_t kUfMsgPositionSize = 4;
// 7 bytes, the divisor with which UfMsgReadEntries bounds an entry count before it reserves room.
constexpr size_t kUfMsgMinEntry = kUfReplyEntryHeadSize + 1;  // an entry's string holds at least one byte
constexpr size_t kUfMsgSingleHeadExtra = 1 + 4;                // I/O reset byte, closing 0

// A text ends at its first NUL on the wire, so a NUL inside it would make the reader take the rest
// of the text for the next fields.
bool UfMsgTextFits(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// True when n items of itemSize bytes each can still follow.
bool UfMsgCountFits(const ByteReader &reader, uint64_t n, size_t itemSize) {
    // Dividing the bytes left, rather than multiplying n, leaves no product that could overflow.
    // With 13 bytes left and 6-byte items, 13 / 6 = 2, so n = 3 is refused; n = 0 fits even at the
    // end of the body.
    return n <= reader.Remaining() / itemSize;
}

// The cast would silently drop high bits, 65536 elements becoming a count of 0, so callers check
// UfMsgFitsU16 before anything is written.
void UfMsgPutElements(ByteWriter &writer, const std::vector<UfElement> &elements) {
    writer.PutU16(static_cast<uint16_t>(elements.size()));
    for (const UfElement &e : elements) {
        writer.PutU16(e.object);
        writer.PutU16(e.level);
        writer.PutU16(e.item);
    }
}

void UfMsgPutPositions(ByteWriter &writer, const std::vector<uint32_t> &positions) {
    writer.PutU32(static_cast<uint32_t>(positions.size()));
    // The mask clears bit 31: 0x80000010 travels as 0x00000010. UfMsgGetPositions applies no mask
    // and returns the values as they were read.
    for (uint32_t p : positions) writer.PutU32(p & kUfReferenceMask);
}

bool UfMsgGetElements(ByteReader &reader, std::vector<UfElement> *out) {
    out->clear();
    const uint16_t n = reader.GetU16();
    // Ok() is tested first because n means nothing if the count itself was cut short. The fit test
    // must precede resize, or a damaged count would decide how much is allocated.
    if (!reader.Ok() || !UfMsgCountFits(reader, n, kUfMsgElementSize)) return false;
    out->resize(n);
    for (UfElement &e : *out) {
        e.object = reader.GetU16();
        e.level = reader.GetU16();
        e.item = reader.GetU16();
    }
    return reader.Ok();
}

// Same scheme as UfMsgGetElements, but with a u32 count, so the bound matters more: four bytes
// could otherwise ask for over four billion positions. When the count is refused, the vector stays
// empty.
bool UfMsgGetPositions(ByteReader &reader, std::vector<uint32_t> *out) {
    out->clear();
    const uint32_t n = reader.GetU32();
    if (!reader.Ok() || !UfMsgCountFits(reader, n, kUfMsgPositionSize)) return false;
    out->resize(n);
    for (uint32_t &p : *out) p = reader.GetU32();
    return reader.Ok();
}

constexpr bool UfMsgFitsU16(size_t n) { return n <= std::numeric_limits<uint16_t>::max(); }
constexpr bool UfMsgFitsU32(size_t n) { return n <= std::numeric_limits<uint32_t>::max(); }

}  // namespace

// ---- 2000 ---------------------------------------------------------------------
StatusCode EncodeUfOpenData(const UfOpenDataBody &body, std::vector<uint8_t> *out) {
    // All checks come before the clear, so a refused body leaves the caller's buffer as it was.
    // The other encoders keep the same order.
    if (out == nullptr || body.dataId.size() > kUfDataIdMax || !UfMsgTextFits(body.dataId)) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    out->clear();
    ByteWriter writer(*out);
    writer.PutCString(body.dataId);
    // The short form ends right after the NUL. The long form pads on to offset 4, where the reader
    // expects maxMatches: "GB" takes 3 bytes, gets one more 0, and the body ends at 10 bytes.
    if (!body.longForm) return KT_OK;
    while (writer.Size() < kUfOpenDataIdField) writer.PutU8(0);
    writer.PutU32(body.maxMatches);
    writer.PutU16(body.skipOverlayPremise);
    return KT_OK;
}

StatusCode DecodeUfOpenData(const uint8_t *bytes, size_t size, UfOpenDataBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    *body = UfOpenDataBody{};
    // This reader sees at most the first 4 bytes, so an id whose NUL comes later fails even when
    // the body goes on.
    ByteReader field(bytes, std::min(size, kUfOpenDataIdField));
    const std::string_view id = field.GetCString(kUfDataIdMax);
    if (!field.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "open body cut short");
    body->dataId.assign(id);
    // Bytes between the NUL and the end of a body of up to 4 bytes are not looked at, so an id
    // padded to the full field also counts as short form.
    if (size <= kUfOpenDataIdField) return KT_OK;
    // 8 is the id field plus maxMatches, 10 adds skipOverlayPremise. Lengths of 5, 6, 7 and 9
    // would split a field and are refused, as is anything above 10.
    if (size != 8 && size != 10) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "open body of the wrong size");
    ByteReader reader(bytes, size);
    reader.Skip(kUfOpenDataIdField);
    body->longForm = true;
    body->maxMatches = reader.GetU32();
    if (size == 10) body->skipOverlayPremise = reader.GetU16();
    return reader.Ok() && reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "open body of the wrong size");
}

// ---- 2002 / 2007 --------------------------------------------------------------
StatusCode EncodeUfGetData(uint32_t messageId, const UfGetDataBody &body, std::vector<uint8_t> *out) {
    const bool grand = messageId == kUfMsgGetDataGrand;
    // Grandparents given with 2002 are refused rather than dropped, so a caller learns that they
    // would not travel.
    if (out == nullptr || (messageId != kUfMsgGetData && !grand) || body.kind > kUfKindObjects ||
        !UfMsgFitsU16(body.elements.size()) || !UfMsgFitsU32(body.references.size()) ||
        !UfMsgFitsU32(body.grandparents.size()) || (!grand && !body.grandparents.empty())) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    out->clear();
    ByteWriter writer(*out);
    // The field order here must match DecodeUfGetData exactly, as nothing in the body names its
    // fields. One element and two references give 20 + 6 + 8 = 34 bytes; as 2007 with one
    // grandparent, 34 + 4 + 4 = 42.
    writer.PutU32(body.kind);
    writer.PutU32(body.threshold);
    writer.PutU16(body.hierarchical);
    writer.PutU16(body.expandRanges);
    writer.PutU16(body.dataIncomplete);
    UfMsgPutElements(writer, body.elements);
    UfMsgPutPositions(writer, body.references);
    if (grand) UfMsgPutPositions(writer, body.grandparents);
    return KT_OK;
}

StatusCode DecodeUfGetData(uint32_t messageId, const uint8_t *bytes, size_t size, UfGetDataBody *body) {
    const bool grand = messageId == kUfMsgGetDataGrand;
    if (body == nullptr || (messageId != kUfMsgGetData && !grand)) return KT_ERR_COMMS_BAD_VALUE;
    *body = UfGetDataBody{};
    ByteReader reader(bytes, size);
    body->kind = reader.GetU32();
    body->threshold = reader.GetU32();
    body->hierarchical = reader.GetU16();
    body->expandRanges = reader.GetU16();
    body->dataIncomplete = reader.GetU16();
    // One Ok() after the five reads covers them all; the kind is judged only once the fixed part
    // is known to be complete.
    if (!reader.Ok() || body->kind > kUfKindObjects) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data request kind");
    }
    // The two calls must stay in this order, since each one moves the reader to where the next
    // field starts.
    if (!UfMsgGetElements(reader, &body->elements) || !UfMsgGetPositions(reader, &body->references)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data request positions");
    }
    if (grand && !UfMsgGetPositions(reader, &body->grandparents)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data request grandparents");
    }
    // The message id alone decides whether grandparents are read, so a 2007 body decoded as 2002
    // fails here on its leftover bytes.
    return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after the data request");
}

// ---- 2005 ---------------------------------------------------------------------
StatusCode EncodeUfRefineSearch(const UfRefineSearchBody &body, std::vector<uint8_t> *out) {
    if (out == nullptr || !UfMsgTextFits(body.text) || !UfMsgFitsU32(body.references.size()) ||
        !UfMsgFitsU16(body.stepElements.size()) || !UfMsgFitsU16(body.hierarchyElements.size()) ||
        !UfMsgFitsU16(body.sortOrder.size()) || !UfMsgFitsU16(body.itemOrder.size()) ||
        !UfMsgFitsU16(body.poBoxTexts.size())) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    // Every PO box text is checked before the output is cleared, so a bad last text cannot leave
    // half a body behind.
    for (const std::string &text : body.poBoxTexts) {
        if (!UfMsgTextFits(text)) return KT_ERR_COMMS_BAD_VALUE;
    }
    out->clear();
    ByteWriter writer(*out);
    writer.PutCString(body.text);
    UfMsgPutPositions(writer, body.references);
    UfMsgPutElements(writer, body.stepElements);
    UfMsgPutElements(writer, body.hierarchyElements);
    writer.PutU16(static_cast<uint16_t>(body.sortOrder.size()));
    for (uint16_t value : body.sortOrder) writer.PutU16(value);
    UfMsgPutElements(writer, body.itemOrder);
    writer.PutU32(body.threshold);
    writer.PutU16(body.expandRanges);
    writer.PutU16(static_cast<uint16_t>(body.poBoxTexts.size()));
    for (const std::string &text : body.poBoxTexts) writer.PutCString(text);
    return KT_OK;
}

StatusCode DecodeUfRefineSearch(const uint8_t *bytes, size_t size, UfRefineSearchBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    *body = UfRefineSearchBody{};
    ByteReader reader(bytes, size);
    body->text.assign(reader.GetCString());
    // The leading Ok() also covers the text read just above; short-circuiting then stops at the
    // first part that fails.
    if (!reader.Ok() || !UfMsgGetPositions(reader, &body->references) ||
        !UfMsgGetElements(reader, &body->stepElements) || !UfMsgGetElements(reader, &body->hierarchyElements)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "refine body cut short");
    }
    const uint16_t sortCount = reader.GetU16();
    // 2 is the size of one u16 sort value.
    if (!reader.Ok() || !UfMsgCountFits(reader, sortCount, 2)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "sort count larger than the body");
    }
    body->sortOrder.resize(sortCount);
    for (uint16_t &value : body->sortOrder) value = reader.GetU16();
    if (!UfMsgGetElements(reader, &body->itemOrder)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "refine item order");
    }
    body->threshold = reader.GetU32();
    body->expandRanges = reader.GetU16();
    const uint16_t poBoxes = reader.GetU16();
    // Each text is at least its NUL.
    if (!reader.Ok() || !UfMsgCountFits(reader, poBoxes, 1)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "PO box count larger than the body");
    }
    body->poBoxTexts.reserve(poBoxes);
    for (uint16_t i = 0; i < poBoxes; ++i) {
        const std::string_view text = reader.GetCString();
        if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "refine body cut short");
        // Only the kept copy is cut. The reader has already passed the whole text and its NUL, so
        // after a 40-character text, of which 31 stay, the next one still starts in the right
        // place.
        body->poBoxTexts.emplace_back(text.substr(0, kUfPOBoxTextMax));
    }
    return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after the refine body");
}

// ---- 2051 / 2054 --------------------------------------------------------------
size_t UfReplyHeadSize(std::string_view dataId) { return kUfReplyHeadFixed + dataId.size() + 1; }

StatusCode WriteUfReplyHead(std::span<uint8_t> out, const UfReplyHead &head, size_t *written) {
    if (written == nullptr || !UfMsgTextFits(head.dataId)) return KT_ERR_COMMS_BAD_VALUE;
    const size_t need = UfReplyHeadSize(head.dataId);
    // The size is settled before the first byte goes out; this keeps a buffer that is too short
    // untouched.
    if (out.size() < need) return KT_ERR_COMMS_TOO_LARGE;
    FixedByteWriter writer(out.data(), out.size());
    writer.PutU32(head.total);
    writer.PutU32(head.entries);
    writer.PutU32(head.dataFlag);
    writer.PutCString(head.dataId);
    *written = writer.Position();
    return writer.Ok() ? KT_OK : KT_ERR_COMMS_TOO_LARGE;
}

// Works in place because the three numbers are the first 12 bytes, ahead of the variable-length
// text. A head can thus be written first and its counts set once the entries are known.
StatusCode PatchUfReplyCounts(std::span<uint8_t> body, uint32_t total, uint32_t entries, uint32_t dataFlag) {
    if (body.size() < kUfReplyHeadFixed) return KT_ERR_COMMS_BAD_VALUE;
    // The writer is bounded to the 12 fixed bytes, so the text and the entries behind them cannot
    // be overwritten.
    FixedByteWriter writer(body.data(), kUfReplyHeadFixed);
    writer.PutU32(total);
    writer.PutU32(entries);
    writer.PutU32(dataFlag);
    return KT_OK;
}

StatusCode WriteUfReplyEntryHead(std::span<uint8_t> out, uint32_t flags, uint16_t score) {
    if (out.size() < kUfReplyEntryHeadSize) return KT_ERR_COMMS_TOO_LARGE;
    FixedByteWriter writer(out.data(), out.size());
    writer.PutU32(flags);
    writer.PutU16(score);
    return KT_OK;
}

// An id of three characters and 2 positions need 16 + 5 + 8 = 29 bytes; 25 positions count as 19
// and need 16 + 5 + 76 = 97. The count is taken as given: if it includes zeros, which
// WriteUfSinglePrefix skips, the result is more than that writer uses.
size_t UfSinglePrefixSize(std::string_view dataId, size_t positions) {
    return UfReplyHeadSize(dataId) + kUfMsgSingleHeadExtra + kUfMsgPositionSize * std::min(positions, kUfSinglePositionsMax);
}

// Works in three stages: pick the positions, check them and the room, then write. Failures can
// only be found in the first two, which is why the buffer stays untouched by them.
StatusCode WriteUfSinglePrefix(std::span<uint8_t> out, std::string_view dataId, uint8_t ioReset,
                               std::span<const uint64_t> positions, size_t *written) {
    if (written == nullptr || !UfMsgTextFits(dataId)) return KT_ERR_COMMS_BAD_VALUE;
    // The lowest 19 non-zero positions, ascending.
    uint64_t lowest[kUfSinglePositionsMax];
    // Both the number of positions held and the length of the heap in lowest, whose root lowest[0]
    // is the largest one held.
    size_t count = 0;
    for (uint64_t p : positions) {
        if (p == 0) continue;
        if (count < kUfSinglePositionsMax) {
            lowest[count++] = p;
            std::push_heap(lowest, lowest + count);
        } else if (p < lowest[0]) {
            // pop_heap moves the largest to the last slot, where p replaces it, and push_heap
            // restores the order. With 19 held and 500 the largest, 120 pushes out 500 while 700
            // is ignored. Equal positions are not merged.
            std::pop_heap(lowest, lowest + count);
            lowest[count - 1] = p;
            std::push_heap(lowest, lowest + count);
        }
    }
    // Turns the max-heap into ascending order, and needs the range to be a valid heap still.
    std::sort_heap(lowest, lowest + count);
    for (size_t i = 0; i < count; ++i) {
        // Checked after the selection, so a position that is too large matters only if it would be
        // sent: among 5 positions it fails the call, but with 19 lower ones present it has already
        // been left out. The check also makes the u32 cast below lossless.
        if (lowest[i] >= kUfPositionLimit) return KT_ERR_LL2_BEYOND_DATA;
    }
    // count holds no zeros and is at most 19, so this is the exact size of what follows.
    const size_t need = UfSinglePrefixSize(dataId, count);
    if (out.size() < need) return KT_ERR_COMMS_TOO_LARGE;
    FixedByteWriter writer(out.data(), out.size());
    writer.PutU32(kUfSingleObjectTotal);
    writer.PutU32(1);
    writer.PutU32(1);
    writer.PutCString(dataId);
    writer.PutU8(ioReset);
    for (size_t i = 0; i < count; ++i) writer.PutU32(static_cast<uint32_t>(lowest[i]));
    writer.PutU32(0);
    *written = writer.Position();
    return writer.Ok() ? KT_OK : KT_ERR_COMMS_TOO_LARGE;
}

UfDataReplyBody::~UfDataReplyBody() { Clear(); }

void UfDataReplyBody::Clear() {
    // An entry holds a plain pointer and has no destructor, so the records must be freed before
    // the vector forgets them.
    for (UfReplyEntry &entry : entries) KTLL2_DestroyData(&entry.lld);
    entries.clear();
    KTLL2_DestroyData(&single);
    head = UfReplyHead{};
    singleObject = false;
    ioReset = 0;
    positions.clear();
}

namespace {

// Takes over with the reader just behind the head's text. What it stores goes straight into the
// body, which owns it even when a later check fails.
StatusCode UfMsgReadSingle(ByteReader &reader, const uint8_t *bytes, size_t size, UfDataReplyBody *body) {
    body->ioReset = reader.GetU8();
    for (;;) {
        const uint32_t position = reader.GetU32();
        if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "single reply cut short");
        if (position == 0) break;
        // Tested after the check for 0, so 19 positions and their closing 0 pass, while a
        // twentieth non-zero value is refused. This also bounds the loop on damaged input.
        if (body->positions.size() == kUfSinglePositionsMax) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "single reply with too many positions");
        }
        body->positions.push_back(position);
    }
    if (reader.AtEnd()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "single reply without its text");
    // The unpacker works on the whole body with an absolute offset, so the reader's position is
    // handed over here and the end is judged by offset, not by the reader.
    uint64_t offset = reader.Position();
    const StatusCode status = kt::store::UnpackLLDString(bytes, size, &offset, &body->single);
    // Running out of memory says nothing about the body, so it is passed on as it is and not
    // reported as corrupt data.
    if (status == KT_ERR_NO_MEMORY) return KT_ERR_NO_MEMORY;
    if (status != KT_OK) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "single reply record");
    return offset == size ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "single reply text");
}

StatusCode UfMsgReadEntries(ByteReader &reader, const uint8_t *bytes, size_t size, UfDataReplyBody *body) {
    const uint32_t count = body->head.entries;
    // With 20 bytes left, 20 / 7 = 2, so a count of 3 is refused before reserve is sized by it.
    if (!UfMsgCountFits(reader, count, kUfMsgMinEntry)) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry count larger than the body");
    }
    body->entries.reserve(count);
    // Declared outside the loop because each record is read against the levels left by the ones
    // before it. Entries must therefore be decoded in order from the first; none can be skipped or
    // read alone.
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t stackCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The entry joins the body before its record is read, so a record made before a later
        // failure is still found and freed by Clear.
        UfReplyEntry &entry = body->entries.emplace_back();
        entry.flags = reader.GetU32();
        entry.score = reader.GetU16();
        if (!reader.Ok() || reader.AtEnd()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry cut short");
        uint64_t offset = reader.Position();
        const StatusCode status = kt::store::ReadNextLLD(bytes, size, &offset, &entry.lld, stack, stackCount);
        if (status == KT_ERR_NO_MEMORY) return KT_ERR_NO_MEMORY;
        if (status != KT_OK) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry record");
        // Brings the stack up to date with the record just read; it has to happen before the next
        // ReadNextLLD call.
        if (kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &stackCount, entry.lld, true) != KT_OK) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry offset");
        }
        // ReadNextLLD advanced only offset, so the reader must be moved behind the record before
        // the next entry's flags are read.
        if (!reader.Seek(static_cast<size_t>(offset))) {
            return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entry offset past the body");
        }
    }
    return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after the entries");
}

}  // namespace

StatusCode DecodeUfDataReply(const uint8_t *bytes, size_t size, UfDataReplyBody *body) {
    if (body == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    // Frees the records of an earlier decode, so one body object can be used for many replies.
    body->Clear();
    ByteReader reader(bytes, size);
    body->head.total = reader.GetU32();
    body->head.entries = reader.GetU32();
    body->head.dataFlag = reader.GetU32();
    body->head.dataId.assign(reader.GetCString());
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data reply head cut short");
    // This total marks the form, not a number of objects, so it must be tested before the list
    // rules below.
    if (body->head.total == kUfSingleObjectTotal) {
        body->singleObject = true;
        return UfMsgReadSingle(reader, bytes, size, body);
    }
    if (body->head.total == 0 && body->head.entries != 0) {
        return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "entries without a total");
    }
    // With the data flag 0, head.entries may still be non-zero, say total 50 and entries 50, while
    // the entries vector stays empty. Callers should go by the vector's size when they walk the
    // records.
    if (body->head.dataFlag == 0 || body->head.entries == 0) {
        return reader.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bytes after an empty data reply");
    }
    return UfMsgReadEntries(reader, bytes, size, body);
}

// ---- 2053 ---------------------------------------------------------------------
StatusCode EncodeUfProgress(std::string_view text, std::vector<uint8_t> *out) {
    if (out == nullptr || !UfMsgTextFits(text)) return KT_ERR_COMMS_BAD_VALUE;
    out->clear();
    ByteWriter writer(*out);
    writer.PutCString(text);
    return KT_OK;
}

StatusCode DecodeUfProgress(const uint8_t *bytes, size_t size, std::string *text) {
    if (text == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    ByteReader reader(bytes, size);
    const std::string_view value = reader.GetCString();
    if (!reader.Ok() || !reader.AtEnd()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "progress body");
    // Assigned only after both checks, so a refused body leaves the caller's text unchanged.
    text->assign(value);
    return KT_OK;
}

}  // namespace kt::capture
