// The index fields of a dictionary block header, read once when an index
// is opened, and the 8-byte entries of the three tables they locate.
#include "drilldown/svi_internal.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_status_kernel.h"

namespace kt::svi {

StatusCode ReadIndexFields(SieveIndexContext *context, bool additional) {
    uint8_t bytes[kSviHeaderSize];
    StatusCode status = SviReadExact(context->block, 0, bytes, sizeof bytes);
    if (status != KT_OK) return status;
    ByteReader reader(bytes, sizeof bytes);
    auto at32 = [&reader](uint32_t offset) { return reader.Seek(offset), reader.GetU32(); };
    auto at16 = [&reader](uint32_t offset) { return reader.Seek(offset), reader.GetU16(); };
    SviHeader header;
    header.keyRoot = at32(kSviFieldKeyRoot);
    header.linkInfo = at32(kSviFieldLinkInfo);
    header.bitmaps[0] = at32(kSviFieldStreetBitmaps);
    header.bitmaps[1] = at32(kSviFieldOrgBitmaps);
    header.bitmaps[2] = at32(kSviFieldPoBoxBitmaps);
    header.capacity = at16(kSviFieldCapacity);
    header.depth = at16(kSviFieldDepth);
    header.counts[0] = at32(kSviFieldStreetCount);
    header.counts[1] = at32(kSviFieldOrgCount);
    header.counts[2] = at32(kSviFieldPoBoxCount);
    header.schemes = additional ? at32(kSviFieldSchemes) : 0;
    // Each table follows the one before it; all three must lie within the
    // 32-bit offsets of the block.
    uint64_t table = at32(kSviFieldStreetTable);
    for (uint32_t kind = 0; kind < 3; ++kind) {
        header.tables[kind] = static_cast<uint32_t>(table);
        table += uint64_t{kSviTableEntrySize} * header.counts[kind];
        if (table > UINT32_MAX) return SviCorrupt("SIX : index tables past the end of the block");
    }
    if (header.depth > kSviLevels || (header.depth != 0 && header.capacity == 0)) {
        return SviCorrupt("SIX : key tree shape outside the format");
    }
    context->header = header;
    context->additional = additional;
    for (SviWalkLevel &level : context->levels) {
        level.count = 0;
        level.finished = false;
        level.nodeOffset = 0;
        level.decoded = false;
    }
    context->currentDepth = 0;
    context->keyCache.clear();
    for (SviExtensionCache &cache : context->extensionCache) {
        cache.offset = -1;
        cache.size = 0;
    }
    // Field 58 of 0: the additional index has no scheme tables and no
    // extension index.
    return additional && header.schemes != 0 ? ReadSchemeTables(context) : KT_OK;
}

StatusCode ReadTableEntry(const SieveIndexContext &context, uint32_t kind, uint32_t n, uint32_t *keyOffset,
                          uint64_t *position) {
    if (kind > kSviPoBox || n >= context.header.counts[kind]) {
        return SviCorrupt("SIX : table entry past the end of its table");
    }
    const uint64_t offset = context.header.tables[kind] + uint64_t{kSviTableEntrySize} * n;
    // The step reads an entry at each probe of its binary searches: in the
    // image, it is read where it lies.
    uint8_t copy[kSviTableEntrySize];
    const uint8_t *bytes = copy;
    if (SviImageHolds(context.block, offset, sizeof copy)) {
        bytes = context.block.image + offset;
    } else {
        const StatusCode status = SviReadExact(context.block, offset, copy, sizeof copy);
        if (status != KT_OK) return status;
    }
    ByteReader reader(bytes, sizeof copy);
    *keyOffset = reader.GetU32();
    *position = static_cast<uint64_t>(static_cast<int64_t>(reader.GetU32()) + context.relocation);
    return KT_OK;
}

}  // namespace kt::svi
