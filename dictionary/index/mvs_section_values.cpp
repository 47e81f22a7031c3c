// The values of a data group kept in data record index section blocks that
// lie inside the range of the picked group, reported as numbers in range.
//
// A section block, at its file position: value count packed numbers, each
// added to the previous value, the first to the block's first value; the
// values are data positions in ascending order.
#include "dictionary/search/mvs_collate_sweep.h"
#include "dictionary/index/mvs_decompress.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "kernel/files/kt_file_positional.h"

namespace kt::mvs {
namespace {

constexpr uint32_t kValuesPerAbortCheck = 10;

StatusCode BlockUnreadable() { return IndexCorrupt("MVS: unable to read data record index block"); }

// The bytes of a block: in the whole-file image, or read into the index's
// data-record index buffer (room for the longest packed form of every
// value; a block that ends sooner leaves the rest of the buffer unused)
// unless that block was the last one read.
StatusCode BlockBytes(Collation &c, const IndexRecord &index, const SectionBlock &block, const uint8_t **bytes,
                      uint64_t *available) {
    const SharedIndexFile &file = *index.file;
    if (file.image != nullptr) {
        if (block.position > file.imageSize) return BlockUnreadable();
        *bytes = file.image + block.position;
        *available = file.imageSize - block.position;
        return KT_OK;
    }
    *bytes = index.recordIndexBuffer;
    if (c.lastBlock == &block) {
        *available = c.lastBlockBytes;
        return KT_OK;
    }
    *available = 0;
    if (block.valueCount == 0) return KT_OK;
    if (index.recordIndexBuffer == nullptr || block.valueCount > index.largestBlockValues) return BlockUnreadable();
    const int64_t got = kt::files::ReadAt(file.handle, block.position, index.recordIndexBuffer,
                                          uint64_t{kMaxPackedLength} * block.valueCount);
    if (got < 0) return BlockUnreadable();
    c.lastBlock = &block;
    c.lastBlockBytes = static_cast<uint64_t>(got);
    *available = c.lastBlockBytes;
    return KT_OK;
}

// Reports the block's values strictly between start and end; *past becomes
// true at the first value at or beyond end.
StatusCode ReportBlock(Collation &c, const SectionBlock &block, const uint8_t *bytes, uint64_t available,
                       const DataGroup &g, uint32_t *visited, bool *past) {
    MVSInstance *instance = c.instance;
    MVSMatchReport &report = instance->report;
    const uint64_t start = g.words[0];
    const uint64_t end = g.words[1];
    uint64_t value = block.firstValue;
    uint64_t offset = 0;
    for (uint32_t v = 0; v < block.valueCount; ++v) {
        uint32_t delta = 0, length = 0;
        if (!ReadPackedNumber(bytes + offset, available - offset, &delta, &length)) return BlockUnreadable();
        offset += length;
        value += delta;
        if (value <= start) continue;
        if (value >= end) {
            *past = true;
            return KT_OK;
        }
        report.qwDataPosition = value;
        report.qwNumber = KT_MVS_NO_NUMBER;
        SetInfoFromGroup(&report.ptInfo[g.term], g);
        StatusCode status = instance->match != nullptr ? instance->match(&report) : KT_OK;
        if (status == KT_OK && ++*visited % kValuesPerAbortCheck == 0) status = AskAbort(instance);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode ReportSectionValues(Collation &c, const DataGroup &r, const DataGroup &g) {
    const DataIndexSection &section = *r.section;
    const IndexRecord &index = *r.index;
    MVSMatchInfo &info = c.instance->report.ptInfo[r.term];
    const MVSMatchInfo saved = info;
    info = MVSMatchInfo();
    info.dwKind = KT_MVS_INFO_IN_RANGE;
    info.dwObject = r.object;
    info.dwLevel = r.level;
    info.dwEdits = r.edits;
    info.pszNonIndexed = r.nonIndexed;

    const uint64_t start = g.words[0];
    const uint64_t end = g.words[1];
    uint32_t first = 0;
    for (uint32_t b = 0; b < section.blockCount; ++b) {
        if (section.blocks[b].firstValue <= start) first = b;
    }
    StatusCode status = KT_OK;
    uint32_t visited = 0;
    bool past = false;
    for (uint32_t b = first; b < section.blockCount && status == KT_OK && !past; ++b) {
        const SectionBlock &block = section.blocks[b];
        if (b != first && block.firstValue >= end) break;
        const uint8_t *bytes = nullptr;
        uint64_t available = 0;
        status = BlockBytes(c, index, block, &bytes, &available);
        if (status == KT_OK) status = ReportBlock(c, block, bytes, available, g, &visited, &past);
    }
    c.instance->report.ptInfo[r.term] = saved;
    return status;
}

}  // namespace kt::mvs
