// The lookup body of message 1607: written by the client, read by the glue.
#include <cstring>
#include <string_view>

#include "kt_status_comms.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::dcp {

namespace {

// Positions are 64 bits wide in memory but travel as u32, so PutPositions refuses larger values
// instead of truncating them.
constexpr uint64_t kWireMax = 0xFFFFFFFFull;
constexpr uint32_t kReferenceCountMax = 0xFFFF;

// Keeps at most width - 1 characters, the same cut that ReadText makes, so a text written here is
// not shortened again by the reader. NULL becomes an empty text.
std::string_view Cut(const char *text, size_t width) {
    if (text == nullptr) return {};
    const std::string_view whole(text);
    return whole.substr(0, width - 1);
}

// Positions ended by 0 (or by the end of max slots) as u32 values.
StatusCode PutPositions(kt::ByteWriter &out, const uint64_t *positions, size_t max) {
    // Testing i against max first keeps a completely filled slot array from being read past its
    // end. With max SIZE_MAX, only the ending 0 stops the loop.
    for (size_t i = 0; i < max && positions[i] != 0; ++i) {
        if (positions[i] > kWireMax) return KT_ERR_DCP_POSITION_RANGE;
        out.PutU32(static_cast<uint32_t>(positions[i]));
    }
    return KT_OK;
}

// Writes the id, two flag bytes, the offset, the positions and a closing 0. An empty reference
// takes 1 + 2 + 4 + 4 = 11 bytes, the minimum that ParseLookupBody counts on.
StatusCode PutReference(kt::ByteWriter &out, const OverlayRef *ref) {
    static const OverlayRef kEmpty = [] {
        OverlayRef empty{};
        empty.dwMergedRangeOffset = KT_LLD_NONE;
        return empty;
    }();
    if (ref == nullptr) ref = &kEmpty;
    // The id may fill its array without a NUL, so the length is bounded by the array.
    const size_t idLength = strnlen(ref->sDataId, sizeof ref->sDataId);
    out.PutCString(std::string_view(ref->sDataId, idLength).substr(0, kReferenceIdWidth - 1));
    out.PutU8(ref->bDtsLeaf != 0 ? 1 : 0);
    out.PutU8(ref->bAdsLeaf != 0 ? 1 : 0);
    out.PutU32(static_cast<uint32_t>(ref->dwMergedRangeOffset));
    const StatusCode status = PutPositions(out, ref->adwPos, KT_OVERLAY_REF_SLOTS);
    // Written even after a failed PutPositions; the caller drops the whole body on that status.
    out.PutU32(0);
    return status;
}

// u32 positions running to the end of the body; the list ends at the first
// 0 (what follows it is read and dropped).
bool TakePositionsToEnd(kt::ByteReader &in, size_t max, std::vector<uint64_t> *positions) {
    // Each position takes 4 bytes, so a remainder of 6, for example, cannot be a list.
    if (in.Remaining() % 4 != 0) return false;
    bool ended = false;
    while (!in.AtEnd()) {
        const uint32_t position = in.GetU32();
        if (position == 0) ended = true;
        if (!ended && positions->size() < max) positions->push_back(position);
    }
    return in.Ok();
}

// Copies at most kReferencePositionsMax positions, one fewer than the slots, so the closing 0 has
// a place even when the list is full.
void FillReferencePositions(const std::vector<uint64_t> &positions, OverlayRef *ref) {
    size_t i = 0;
    for (; i < positions.size() && i < kReferencePositionsMax; ++i) ref->adwPos[i] = positions[i];
    ref->adwPos[i] = 0;
}

bool ReadReferenceHead(kt::ByteReader &in, OverlayRef *ref) {
    const std::string id = ReadText(in, kReferenceIdWidth);
    // ReadText leaves at most 8 characters here, so the NUL lands at index 8 at the latest;
    // sDataId must hold kReferenceIdWidth characters.
    std::memcpy(ref->sDataId, id.data(), id.size());
    ref->sDataId[id.size()] = '\0';
    ref->bDtsLeaf = in.GetU8() != 0 ? 1 : 0;
    ref->bAdsLeaf = in.GetU8() != 0 ? 1 : 0;
    ref->dwMergedRangeOffset = in.GetU32();
    return in.Ok();
}

// A reference whose positions end with a u32 0; positions beyond those the
// record holds are read and dropped.
bool ReadCountedReference(kt::ByteReader &in, OverlayRef *ref) {
    if (!ReadReferenceHead(in, ref)) return false;
    std::vector<uint64_t> positions;
    for (;;) {
        const uint32_t position = in.GetU32();
        // Checked before the value is used, so that a failed read is not taken for the ending 0.
        if (!in.Ok()) return false;
        if (position == 0) break;
        if (positions.size() < kReferencePositionsMax) positions.push_back(position);
    }
    FillReferencePositions(positions, ref);
    return true;
}

}  // namespace

std::string ReadText(kt::ByteReader &in, size_t width) {
    const std::string_view text = in.GetCString();
    return std::string(text.substr(0, width - 1));
}

StatusCode WriteLookupBody(uint32_t handle, uint32_t itemLimit, uint32_t itemsToSkip,
                           const OverlayLookupEntry *entries, uint32_t entryCount, std::vector<uint8_t> *out) {
    // Cleared first and filled only by the final move, so every error return leaves it empty.
    out->clear();
    // No array: no entries, whatever count comes with it.
    if (entries == nullptr) entryCount = 0;
    static const OverlayLookupEntry kNoEntry{};
    const OverlayLookupEntry &first = entryCount > 0 ? entries[0] : kNoEntry;
    std::vector<uint8_t> body;
    kt::ByteWriter writer(body);
    writer.PutU32(handle);
    writer.PutU32(itemLimit);
    writer.PutU32(itemsToSkip);
    writer.PutCString(Cut(first.psText, kLookupTextWidth));
    writer.PutU32(static_cast<uint32_t>(first.iRangeOffset));
    writer.PutCString(Cut(first.psText2, kLookupTextWidth));
    StatusCode status = KT_OK;
    // The first entry alone decides the form. An empty position list goes out in the reference
    // form, because the parser rejects a position form without positions.
    if (first.pqwPositions == nullptr || first.pqwPositions[0] == 0) {
        // The count is sent as u16: 65536 entries would otherwise be announced as 0.
        if (entryCount > kReferenceCountMax) return KT_ERR_COMMS_BAD_VALUE;
        writer.PutU8(kFormReferences);
        writer.PutU16(static_cast<uint16_t>(entryCount));
        for (uint32_t i = 0; i < entryCount && status == KT_OK; ++i) status = PutReference(writer, entries[i].ptRef);
    } else {
        writer.PutU8(kFormPositions);
        // No ending 0 is written, since the reader takes positions up to the end of the body.
        status = PutPositions(writer, first.pqwPositions, SIZE_MAX);
    }
    if (status != KT_OK) return status;
    *out = std::move(body);
    return KT_OK;
}

// Reads the head shared by all versions, then one of three tails: positions, a single uncounted
// reference (below version 2), or counted references. On failure, out may hold the fields read so
// far.
StatusCode ParseLookupBody(const uint8_t *body, size_t length, uint32_t version, LookupBody *out) {
    *out = LookupBody{};
    kt::ByteReader in(body, length);
    out->dwHandle = in.GetU32();
    out->dwItemLimit = in.GetU32();
    out->dwItemsToSkip = in.GetU32();
    out->sText = ReadText(in, kLookupTextWidth);
    out->dwRangeOffset = in.GetU32();
    out->sText2 = ReadText(in, kLookupTextWidth);
    if (!in.Ok() || in.AtEnd()) return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup body cut short");

    // Versions 1 and 2 tell the forms apart by a byte that a position list
    // may also begin with; version 3 always sends the byte.
    const size_t formAt = in.Position();
    const uint8_t form = in.GetU8();
    if (version >= kLookupVersion) {
        if (form != kFormReferences && form != kFormPositions) {
            return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup body of an unknown form");
        }
    } else if (form != kFormReferences) {
        // The byte was the first of a position, so it is given back: position 5 arrives as 05 00
        // 00 00 and must be read whole.
        in.Seek(formAt);
    }
    if (form != kFormReferences) {
        if (!TakePositionsToEnd(in, SIZE_MAX, &out->positions) || out->positions.empty()) {
            return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup positions");
        }
        // Restores the ending 0 that the message does not carry or that was dropped in reading.
        out->positions.push_back(0);
        return KT_OK;
    }

    out->bReferences = true;
    if (version < 2) {
        OverlayRef ref{};
        std::vector<uint64_t> positions;
        if (!ReadReferenceHead(in, &ref) || !TakePositionsToEnd(in, kReferencePositionsMax, &positions)) {
            return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup references");
        }
        FillReferencePositions(positions, &ref);
        out->references.push_back(ref);
        return KT_OK;
    }
    const uint16_t count = in.GetU16();
    if (!in.Ok()) return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup body cut short");
    // Each reference takes at least 11 bytes: no count can promise more
    // than the body holds.
    if (static_cast<size_t>(count) * 11 > in.Remaining()) {
        return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "reference count larger than the body");
    }
    out->references.resize(count);
    for (OverlayRef &ref : out->references) {
        if (!ReadCountedReference(in, &ref)) return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "reference cut short");
    }
    // Bytes left after the last counted reference make the body invalid.
    return in.AtEnd() ? KT_OK : kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "lookup body longer than its entries");
}

}  // namespace kt::overlay::dcp
