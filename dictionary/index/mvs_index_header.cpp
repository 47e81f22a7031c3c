// Reading an index header (MVSIndexHeader) into its index record and the
// instance's dictionary list: the dictionaries, the data base, the data
// record index sections, the data-area ends with their caches and the
// dictionaries' OLT tables; and freeing what an index record holds.
//
// MVSIndexHeader, little-endian, from file position 0:
//   u32 L (header length, this field included), u8 D, D dictionary infos,
//   u32 A (data base), u32 reserved, u32 largest data record,
//   u16 S, S x {u8 key, u16 B, u32 record position, u32 continuation,
//               B x {u32 block position, u32 first value, u32 value count}},
//   then, unless the header ends here: 12 x u32 data-area ends (offsets
//   from A) and per dictionary of the index {u32 m, m x u8[3] OLT}.
#include <algorithm>
#include <cstring>

#include "dictionary/index/mvs_index.h"
#include "dictionary/index/mvs_decompress.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

constexpr uint64_t kLengthField = 4;
// Smallest dictionary info: no objects, templates, qualifiers,
// preprocessing entries or levels.
constexpr size_t kMinDictionaryBytes = 4 + 1 + 2 + 4 + kMapSize + 2 + 4 + 2 + 2 + 2;
constexpr size_t kSectionBytes = 1 + 2 + 4 + 4;
constexpr size_t kBlockBytes = 3 * 4;
constexpr size_t kOltBytes = 3;
constexpr uint8_t kSectionKeyBits = 0x3F;

StatusCode ShortHeader() { return IndexCorrupt("MVS: index header runs past its length"); }

// The header bytes after the length field: in place in the image, or read
// from the file into *owned.
StatusCode LoadHeader(const SharedIndexFile &file, uint64_t fileSize, FixedBlock<uint8_t> *owned,
                      ByteReader *header) {
    uint8_t lengthBytes[kLengthField];
    StatusCode status = ReadIndexBytes(file, 0, lengthBytes, kLengthField);
    if (status != KT_OK) return status;
    const uint32_t length = ByteReader(lengthBytes, kLengthField).GetU32();
    if (length <= kLengthField || length > fileSize) return IndexCorrupt("MVS: bad index header length");
    const uint64_t size = length - kLengthField;
    if (file.image != nullptr) {
        *header = ByteReader(file.image + kLengthField, size);
        return KT_OK;
    }
    owned->reset(static_cast<uint8_t *>(_AllocFixed(0, size)));
    if (*owned == nullptr) return IndexNoMemory("MVS: cannot allocate index header");
    status = ReadIndexBytes(file, kLengthField, owned->get(), size);
    if (status != KT_OK) return status;
    *header = ByteReader(owned->get(), size);
    return KT_OK;
}

// Reads D and the dictionaries, appending them to the instance's list.
StatusCode ReadDictionaries(HeaderCursor &cursor, MVSInstance *instance, uint32_t indexNumber,
                            const MVSIndexDescriptor &descriptor) {
    IndexRecord &index = instance->indexes[indexNumber];
    const uint8_t count = cursor.bytes.GetU8();
    if (!cursor.bytes.Ok() || count > cursor.bytes.Remaining() / kMinDictionaryBytes) {
        return IndexCorrupt("MVS: bad dictionary count");
    }
    Dictionary **tail = &instance->dictionaries;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (uint32_t d = 0; d < count; ++d) {
        const uint32_t *level =
            descriptor.pdwCacheLevels != nullptr && d < descriptor.dwCacheLevelCount ? &descriptor.pdwCacheLevels[d]
                                                                                   : nullptr;
        const StatusCode status = ReadDictionaryInfo(cursor, index, indexNumber, d, level, tail);
        if (status != KT_OK) return status;
        tail = &(*tail)->next;
        index.dictionaryCount = d + 1;
    }
    return KT_OK;
}

StatusCode ReadSection(HeaderCursor &cursor, DataIndexSection *section) {
    ByteReader &bytes = cursor.bytes;
    section->key = bytes.GetU8() & kSectionKeyBits;
    const uint16_t blocks = bytes.GetU16();
    section->recordPosition = bytes.GetU32();
    section->continuation = bytes.GetU32();
    if (!bytes.Ok() || blocks > bytes.Remaining() / kBlockBytes) return IndexCorrupt("MVS: bad section block count");
    if (section->recordPosition > cursor.fileSize || section->continuation > cursor.fileSize) {
        return IndexCorrupt("MVS: section record past the end of the file");
    }
    section->blocks = static_cast<SectionBlock *>(_AllocFixed(KT_ALLOC_ZERO, (blocks + 1u) * sizeof(SectionBlock)));
    if (section->blocks == nullptr) return IndexNoMemory("MVS: cannot allocate data record index sections");
    section->blockCount = blocks;
    for (uint32_t b = 0; b < blocks; ++b) {
        SectionBlock &block = section->blocks[b];
        block.position = bytes.GetU32();
        block.firstValue = bytes.GetU32();
        block.valueCount = bytes.GetU32();
        // Every packed value of a block takes at least one byte.
        if (block.position > cursor.fileSize || block.valueCount > cursor.fileSize - block.position) {
            return IndexCorrupt("MVS: section block past the end of the file");
        }
    }
    return KT_OK;
}

StatusCode ReadSections(HeaderCursor &cursor, IndexRecord *index) {
    const uint16_t count = cursor.bytes.GetU16();
    if (!cursor.bytes.Ok() || count > cursor.bytes.Remaining() / kSectionBytes) {
        return IndexCorrupt("MVS: bad section count");
    }
    index->sections =
        static_cast<DataIndexSection *>(_AllocFixed(KT_ALLOC_ZERO, (count + 1u) * sizeof(DataIndexSection)));
    if (index->sections == nullptr) return IndexNoMemory("MVS: cannot allocate data record indexes");
    index->sectionCount = count;
    for (uint32_t s = 0; s < count; ++s) {
        const StatusCode status = ReadSection(cursor, &index->sections[s]);
        if (status != KT_OK) return status;
        for (uint32_t b = 0; b < index->sections[s].blockCount; ++b) {
            index->largestBlockValues = std::max(index->largestBlockValues, index->sections[s].blocks[b].valueCount);
        }
    }
    return KT_OK;
}

// The twelve area ends (ascending, inside the file) and the caches the
// descriptor asks for (none with a whole-file image shared by flag 0x20).
StatusCode ReadAreas(HeaderCursor &cursor, IndexRecord *index) {
    uint32_t previous = 0;
    for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) {
        index->areaEnd[k] = cursor.bytes.GetU32();
        if (!cursor.bytes.Ok()) return ShortHeader();
        if (index->areaEnd[k] < previous || index->areaEnd[k] > cursor.fileSize - index->dataBase) {
            return IndexCorrupt("MVS: data area end past the end of the file");
        }
        previous = index->areaEnd[k];
    }
    if ((index->flags & KT_MVS_INDEX_IN_MEMORY) != 0) return KT_OK;
    for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) {
        const uint32_t start = k == 0 ? 0 : index->areaEnd[k - 1];
        const uint32_t length = index->areaEnd[k] - start;
        if (index->areaCacheFlags[k] == 0 || length == 0) continue;
        index->areaCache[k] = static_cast<uint8_t *>(_AllocFixed(0, length));
        if (index->areaCache[k] == nullptr) return IndexNoMemory("MVS : allocating data area cache buffer");
        const StatusCode status =
            ReadIndexBytes(*index->file, uint64_t{index->dataBase} + start, index->areaCache[k], length);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Replaces the initial OLT list of each dictionary of the index.
StatusCode ReadOltTables(HeaderCursor &cursor, Dictionary *dictionaries, uint32_t indexNumber) {
    ByteReader &bytes = cursor.bytes;
    for (Dictionary *dict = dictionaries; dict != nullptr; dict = dict->next) {
        if (dict->indexNumber != indexNumber) continue;
        const uint32_t count = bytes.GetU32();
        if (!bytes.Ok() || count > bytes.Remaining() / kOltBytes) return IndexCorrupt("MVS: bad OLT count");
        auto *olt = static_cast<OltEntry *>(_AllocFixed(KT_ALLOC_ZERO, (count + uint64_t{1}) * sizeof(OltEntry)));
        if (olt == nullptr) return IndexNoMemory("MVS : allocating OLT's for dict");
        for (uint32_t i = 0; i < count; ++i) {
            olt[i].object = bytes.GetU8();
            olt[i].level = bytes.GetU8();
            olt[i].item = bytes.GetU8();
        }
        KTFreeFixed(dict->olt);
        dict->olt = olt;
        dict->oltCount = count;
    }
    return KT_OK;
}

StatusCode ReadAfterDictionaries(HeaderCursor &cursor, MVSInstance *instance, uint32_t indexNumber) {
    IndexRecord &index = instance->indexes[indexNumber];
    ByteReader &bytes = cursor.bytes;
    index.dataBase = bytes.GetU32();
    bytes.GetU32();  // reserved
    index.largestRecord = bytes.GetU32();
    if (!bytes.Ok()) return ShortHeader();
    if (index.dataBase > cursor.fileSize) return IndexCorrupt("MVS: data base past the end of the file");
    StatusCode status = ReadSections(cursor, &index);
    if (status != KT_OK) return status;
    const bool fromFile = index.file->image == nullptr;
    if (fromFile && index.largestBlockValues != 0) {
        const uint64_t bufferBytes = uint64_t{kMaxPackedLength} * index.largestBlockValues;
        index.recordIndexBuffer = static_cast<uint8_t *>(_AllocFixed(0, bufferBytes));
        if (index.recordIndexBuffer == nullptr) return IndexNoMemory("MVS: cannot allocate data record index buffer");
    }
    if (!bytes.AtEnd()) {
        status = ReadAreas(cursor, &index);
        if (status == KT_OK) status = ReadOltTables(cursor, instance->dictionaries, indexNumber);
        if (status != KT_OK) return status;
    }
    if (fromFile) instance->recordBufferLength = std::max(instance->recordBufferLength, index.largestRecord);
    return KT_OK;
}

}  // namespace

StatusCode ReadIndexHeader(MVSInstance *instance, uint32_t indexNumber, const MVSIndexDescriptor &descriptor) {
    const SharedIndexFile &file = *instance->indexes[indexNumber].file;
    HeaderCursor cursor;
    cursor.fileSize = IndexFileSize(file);
    FixedBlock<uint8_t> owned;
    StatusCode status = LoadHeader(file, cursor.fileSize, &owned, &cursor.bytes);
    if (status != KT_OK) return status;
    status = ReadDictionaries(cursor, instance, indexNumber, descriptor);
    if (status != KT_OK) {
        FreeDictionaries(instance->dictionaries);
        instance->dictionaries = nullptr;
        return status;
    }
    return ReadAfterDictionaries(cursor, instance, indexNumber);
}

void FreeIndexContents(IndexRecord *index) {
    for (uint32_t s = 0; s < index->sectionCount; ++s) KTFreeFixed(index->sections[s].blocks);
    KTFreeFixed(index->sections);
    index->sections = nullptr;
    index->sectionCount = 0;
    KTFreeFixed(index->recordIndexBuffer);
    index->recordIndexBuffer = nullptr;
    for (uint8_t *&cache : index->areaCache) {
        KTFreeFixed(cache);
        cache = nullptr;
    }
}

}  // namespace kt::mvs
