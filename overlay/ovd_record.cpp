// The lookup of one data position in the record area of an open set: the
// entries of the root record and its sub-records are decoded from a window
// of the file held in the set's read buffer, moved along as the decoding
// goes; nothing is read past the bytes loaded, and an entry that runs past
// the end of the file is refused before anything grows.
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

// The widest single read of the walk: a 25-bit code and 32 extra bits.
constexpr uint32_t kWidestRead = 64;

class RecordWalk {
public:
    RecordWalk(OverlayDataSet *set, OutputBits &out) : set_(set), out_(out), fileBits_(set->qwFileSize * 8) {}

    StatusCode Lookup(uint64_t p, uint64_t r);

private:
    // A cursor at the absolute file bit at, over the loaded bytes, which
    // hold at least want bits from there when the file has them.
    StatusCode CursorAt(uint64_t at, uint32_t want, BitCursor *cursor);
    StatusCode Decode(const OverlayCodeTable &table, uint64_t *at, uint64_t *value);
    StatusCode ReadRaw(uint64_t *at, uint32_t n, uint32_t *value);
    // Appends the file bits [from, from + count) to the output.
    StatusCode Copy(uint64_t from, uint64_t count);
    StatusCode RangeAt(uint64_t at, uint64_t bodyEnd, uint64_t r);

    OverlayDataSet *set_;
    OutputBits &out_;
    uint64_t fileBits_;
};

StatusCode RecordWalk::CursorAt(uint64_t at, uint32_t want, BitCursor *cursor) {
    const uint64_t firstByte = at / 8;
    uint64_t endByte = (at + want + 7) / 8;
    if (endByte > set_->qwFileSize) endByte = set_->qwFileSize;
    if (firstByte >= set_->qwFileSize) return Corrupt(KT_ERR_READ_SEEK, "record runs past the end of the file");
    if (firstByte < set_->qwWindowStart || endByte > set_->qwWindowStart + set_->qwWindowBytes) {
        uint64_t bytes = set_->qwFileSize - firstByte;
        if (bytes > set_->qwBufferSize) bytes = set_->qwBufferSize;
        set_->qwWindowBytes = 0;
        const StatusCode status = KTFileSeekRead(set_->hFile, firstByte, set_->pbyBuffer, bytes);
        if (status != KT_OK) return status;
        set_->qwWindowStart = firstByte;
        set_->qwWindowBytes = bytes;
    }
    *cursor = BitCursor{set_->pbyBuffer, set_->qwWindowBytes, at - set_->qwWindowStart * 8};
    return KT_OK;
}

StatusCode RecordWalk::Decode(const OverlayCodeTable &table, uint64_t *at, uint64_t *value) {
    BitCursor cursor;
    StatusCode status = CursorAt(*at, kWidestRead, &cursor);
    if (status != KT_OK) return status;
    const uint64_t start = cursor.bit;
    status = DecodeValue(table, cursor, value);
    if (status == KT_ERR_READ_SEEK) return Corrupt(status, "record value runs past the end of the file");
    if (status != KT_OK) return Corrupt(status, "record bits that no code matches");
    *at += cursor.bit - start;
    return KT_OK;
}

StatusCode RecordWalk::ReadRaw(uint64_t *at, uint32_t n, uint32_t *value) {
    BitCursor cursor;
    const StatusCode status = CursorAt(*at, n, &cursor);
    if (status != KT_OK) return status;
    if (!ReadBits(cursor, n, value)) return Corrupt(KT_ERR_READ_SEEK, "record runs past the end of the file");
    *at += n;
    return KT_OK;
}

StatusCode RecordWalk::Copy(uint64_t from, uint64_t count) {
    if (from > fileBits_ || count > fileBits_ - from) {
        return Corrupt(KT_ERR_READ_SEEK, "data entry runs past the end of the file");
    }
    while (count > 0) {
        const uint32_t n = count < 32 ? static_cast<uint32_t>(count) : 32;
        uint32_t value = 0;
        const StatusCode status = ReadRaw(&from, n, &value);
        if (status != KT_OK) return status;
        if (!out_.Append(value, n)) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to grow the data buffer", 1);
        count -= n;
    }
    return KT_OK;
}

// The body of a range entry at the position looked up, from its flag bit
// at `at` to bodyEnd: the common bits and, for flag 1, the sub-entry of
// number r behind them.
StatusCode RecordWalk::RangeAt(uint64_t at, uint64_t bodyEnd, uint64_t r) {
    auto inBody = [&](uint64_t bit) { return bit <= bodyEnd; };
    uint32_t flag = 0;
    if (!inBody(at + 1)) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range body without its flag");
    StatusCode status = ReadRaw(&at, 1, &flag);
    if (status != KT_OK) return status;
    if (flag == 0) {
        uint32_t reserved = 0;
        uint64_t count = 0;
        if (!inBody(at + 1)) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range body cut short");
        if ((status = ReadRaw(&at, 1, &reserved)) != KT_OK) return status;
        if ((status = Decode(set_->tLengthTable, &at, &count)) != KT_OK) return status;
        if (!inBody(at)) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range body cut short");
        if (r >= count) return KT_ERR_WD2_EMPTY_ENTRY;
        return Copy(at, bodyEnd - at);
    }
    uint64_t number = 0;
    uint64_t keptFrom = 0;
    uint64_t keptBits = 0;
    bool kept = false;
    for (;;) {
        uint64_t length = 0;
        if ((status = Decode(set_->tLengthTable, &at, &length)) != KT_OK) return status;
        if (!inBody(at)) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range sub-entries run past the body");
        if (length == KT_OVD_MARK_RANGE) break;  // the marker ends the sub-entries
        if (length != KT_OVD_MARK_EMPTY && length >= KT_OVD_MARK_RANGE) {
            return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range sub-entry with a marker for its length");
        }
        const uint64_t bits = length == KT_OVD_MARK_EMPTY ? 0 : length;
        if (bits > bodyEnd - at) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "range sub-entry runs past the body");
        if (number == r) {
            if (length == KT_OVD_MARK_EMPTY) return KT_ERR_WD2_EMPTY_ENTRY;
            kept = true;
            keptFrom = at;
            keptBits = bits;
        }
        at += bits;
        ++number;
    }
    if (!kept) return KT_ERR_WD2_EMPTY_ENTRY;  // r at the marker or beyond it
    if ((status = Copy(at, bodyEnd - at)) != KT_OK) return status;
    return Copy(keptFrom, keptBits);
}

StatusCode RecordWalk::Lookup(uint64_t p, uint64_t r) {
    uint64_t at = set_->qwRecordOffset * 8;
    uint64_t position = 0;
    uint32_t depth = 0;
    for (;;) {
        uint64_t step = 0;
        uint64_t kind = 0;
        StatusCode status = Decode(set_->tStepTable, &at, &step);
        if (status == KT_OK) status = Decode(set_->tLengthTable, &at, &kind);
        if (status != KT_OK) return status;
        if (kind == KT_OVD_MARK_RANGE) {
            uint64_t length = 0;
            if ((status = Decode(set_->tLengthTable, &at, &length)) != KT_OK) return status;
            const bool empty = length == KT_OVD_MARK_EMPTY;
            if (!empty && (at > fileBits_ || length > fileBits_ - at)) {
                return Corrupt(KT_ERR_READ_SEEK, "range entry runs past the end of the file");
            }
            if (position == p) {
                if (empty) return KT_ERR_WD2_EMPTY_ENTRY;
                return RangeAt(at, at + length, r);
            }
            if (!empty) at += length;
            if (position > p || step == 0) return KT_OK;
        } else if (kind == KT_OVD_MARK_LINK) {
            uint32_t offset = 0;
            if ((status = ReadRaw(&at, 32, &offset)) != KT_OK) return status;
            // A link covers its position up to its position plus its step
            // (a step of 0: everything from its position on).
            const bool covers = position <= p && (step == 0 || p - position < step);
            if (covers && offset != KT_OVD_NO_SUB_RECORD) {
                if (++depth > kLinkDepthLimit) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "sub-records nested too deep");
                const uint64_t start = set_->qwRecordOffset + offset;
                if (start >= set_->qwFileSize) return Corrupt(KT_ERR_READ_SEEK, "sub-record past the end of the file");
                at = start * 8;
                continue;  // the sub-record counts on from the link's position
            }
            if (position > p || step == 0) return KT_OK;
        } else {
            uint64_t length = kind;
            bool empty = kind == KT_OVD_MARK_EMPTY;
            if (kind == KT_OVD_MARK_ESCAPED) {
                if ((status = Decode(set_->tLengthTable, &at, &length)) != KT_OK) return status;
                empty = length == KT_OVD_MARK_EMPTY;
                if (!empty && length >= KT_OVD_MARK_RANGE) {
                    return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "escaped length with a marker value");
                }
            }
            if (position == p) {
                if (empty) return KT_ERR_WD2_EMPTY_ENTRY;
                return Copy(at, length);
            }
            if (position > p || step == 0) return KT_OK;
            if (!empty) at += length;
        }
        if (step > UINT64_MAX - position) return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "positions overflow");
        position += step;
    }
}

}  // namespace

StatusCode LookupPosition(OverlayDataSet *set, uint64_t p, uint64_t r, OutputBits &out) {
    if (set->hFile < 0 || set->pbyBuffer == nullptr) return KT_ERR_WD2_EMPTY_ENTRY;
    RecordWalk walk(set, out);
    return walk.Lookup(p, r);
}

}  // namespace kt::overlay
