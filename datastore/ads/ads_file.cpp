// Opening an additional data set's file: the 30-byte header, the header
// block, the dictionary (a block inside the file or a file of its own), the
// delta tables and the child-set table. Every count, offset and length read
// from the file is checked against the file's size and against what the
// record can hold before it is used, and every read is positional.
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "datastore/images/store_shared_images.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr uint64_t kHeaderSize = 30;
constexpr uint64_t kChildSetEntryBytes = 6;  // width, value, count; then the values
// More entries than this are no child-set table of any real data set; the
// limit keeps a damaged count from asking for a huge record table.
constexpr uint64_t kMaxChildSets = 65536;
constexpr uint32_t kMaxSelectorWidth = 32;
constexpr uint64_t kDeltaRowBytes = 13;
// Prefixes and payloads are read as one field of at most 32 bits.
constexpr uint32_t kMaxCodeBits = 32;
// A prefix code of more rows than this cannot be of use to an index whose
// fields are at most 32 bits; the limit bounds what a damaged count asks for.
constexpr uint64_t kMaxDeltaRows = 256;
// Positions are 32-bit values on the wire and 0xffffffff stands for none.
constexpr uint64_t kPositionSpaceEnd = 0xffffffffull;

StatusCode Damaged(const char *detail) { return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, detail, 1); }
StatusCode ShortRead(const char *detail) { return _ErrorSignal(KT_ERR_READ_SEEK, detail, 1); }

bool ReadExactAt(int hFile, uint64_t offset, void *buffer, uint64_t length) {
    if (length == 0) return true;
    const int64_t got = kt::files::ReadAt(hFile, offset, buffer, length);
    return got >= 0 && static_cast<uint64_t>(got) == length;
}

StatusCode FileSizeOf(int hFile, uint64_t *size) {
    struct stat st {};
    if (fstat(hFile, &st) != 0 || st.st_size < 0) return ShortRead("Additional data set file size");
    *size = static_cast<uint64_t>(st.st_size);
    return KT_OK;
}

// The header; its offsets must describe areas inside the file, in order.
StatusCode ReadHeader(AdsRecord *record, int hFile) {
    uint8_t bytes[kHeaderSize];
    if (!ReadExactAt(hFile, 0, bytes, sizeof bytes)) return ShortRead("Additional data set header");
    ByteReader reader(bytes, sizeof bytes);
    record->dwKept = reader.GetU32();
    record->dwHeaderEnd = reader.GetU32();
    record->dwChildSetOffset = reader.GetU32();
    const uint64_t dataStart = reader.GetU32();
    record->dwDictOffset = reader.GetU32();
    record->dwDataEndField = reader.GetU32();
    record->iAncillary = reader.GetU32() != 0 ? 1 : 0;
    record->dwFlags = reader.GetU16();

    const uint64_t size = record->qwFileSize;
    const uint64_t dataEnd = record->dwDictOffset != 0 ? record->dwDictOffset : record->dwDataEndField;
    if (record->dwHeaderEnd < kHeaderSize || record->dwHeaderEnd > size) {
        return Damaged("Additional data set header block");
    }
    if (dataStart > dataEnd || dataEnd > size) return Damaged("Additional data set data area");
    if (record->dwChildSetOffset > dataStart) return Damaged("Additional data set child-set table");
    const uint64_t length = dataEnd - dataStart;
    if (length > kPositionSpaceEnd - record->qwFirst) return Damaged("Additional data set positions");
    InitialiseDataCache(&record->tDataCache, hFile, nullptr, 0, length, dataStart);
    record->qwEnd = record->qwFirst + length;
    return KT_OK;
}

// The header block: a terminated text followed by bytes of its own.
StatusCode ReadHeaderBlock(AdsRecord *record) {
    const uint64_t size = record->dwHeaderEnd - kHeaderSize;
    record->qwHeaderBlockSize = size;
    if (size == 0) return KT_OK;
    record->pbyHeaderBlock = static_cast<uint8_t *>(_AllocFixed(0, size));
    if (record->pbyHeaderBlock == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set header", 1);
    if (!ReadExactAt(record->tDataCache.hFile, kHeaderSize, record->pbyHeaderBlock, size)) {
        return ShortRead("Additional data set header block");
    }
    const void *end = std::memchr(record->pbyHeaderBlock, 0, size);
    record->pbyAfterText =
        end != nullptr ? static_cast<const uint8_t *>(end) + 1 : record->pbyHeaderBlock + size;
    return KT_OK;
}

void FreeHeaderBlock(AdsRecord *record) {
    KTFreeFixed(record->pbyHeaderBlock);
    record->pbyHeaderBlock = nullptr;
    record->pbyAfterText = nullptr;
    record->qwHeaderBlockSize = 0;
}

// The set's dictionary: its words with bit 31 set come from the instance's.
StatusCode OpenDictionary(AdsRecord *record, StoreInstance *instance, const char *name) {
    MutTable &table = record->tDict;
    int hFile = record->tDataCache.hFile;
    if (record->dwDictOffset != 0) {
        table.qwBase = record->dwDictOffset;
    } else {
        char fullName[KT_PATH_SIZE];
        const StatusCode status = OpenDataFile(instance->ptDts->sDirectory, name, "tpx", instance->bOpenFlag,
                                               instance->ptFileContext, fullName, &hFile);
        if (status != KT_OK) return status;
    }
    StatusCode status = SetupMutTable(&table, hFile);
    if (status == KT_OK) {
        status = SetupAlias(&table.tAlias, table.pbyAlias, table.qwAliasSize);
        if (status != KT_OK) FreeMutTableBlocks(&table);
    }
    if (status != KT_OK) {
        if (hFile != record->tDataCache.hFile) KTFileClose(hFile);
        table.hFile = -1;
        return status;
    }
    table.bDisplay = instance->ptDict != nullptr ? instance->ptDict->bDisplay : 0;
    table.ptSecondary = instance->ptDict;
    return KT_OK;
}

void CloseDictionary(AdsRecord *record) {
    FreeMutTableBlocks(&record->tDict);
    if (record->tDict.hFile != record->tDataCache.hFile) KTFileClose(record->tDict.hFile);
    record->tDict.hFile = -1;
}

// The child-set table from Q to D: a u32 count, then per entry the selector
// width, the selector value, the value count and the values (all u16).
StatusCode ReadChildSetTable(AdsRecord *record) {
    const uint64_t start = record->dwChildSetOffset;
    const uint64_t length = record->tDataCache.qwBase - start;
    if (length == 0) return KT_OK;
    if (length < 4) return Damaged("Additional data set child-set table");
    auto *bytes = static_cast<uint8_t *>(_AllocFixed(0, length));
    if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set child-set table", 1);
    StatusCode status = KT_OK;
    if (!ReadExactAt(record->tDataCache.hFile, start, bytes, length)) {
        status = ShortRead("Additional data set child-set table");
    }
    ByteReader reader(bytes, length);
    const uint64_t count = status == KT_OK ? reader.GetU32() : 0;
    if (status == KT_OK && (count > kMaxChildSets || count * kChildSetEntryBytes > length - 4)) {
        status = Damaged("Additional data set child-set count");
    }
    if (status == KT_OK && count != 0) {
        record->ptChildSets = static_cast<ChildSetEntry *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(ChildSetEntry)));
        if (record->ptChildSets == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set child-set table", 1);
        }
    }
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        ChildSetEntry &entry = record->ptChildSets[i];
        entry.dwSelectorWidth = reader.GetU16();
        entry.dwSelectorValue = reader.GetU16();
        entry.dwValueCount = reader.GetU16();
        if (entry.dwValueCount == 0 || entry.dwValueCount > kAdsChildSetValues) {
            status = Damaged("Additional data set child-set entry with more than 65 values");
        } else if (entry.dwSelectorWidth > kMaxSelectorWidth) {
            status = Damaged("Additional data set child-set selector");
        }
        for (uint32_t v = 0; status == KT_OK && v < entry.dwValueCount; ++v) entry.adwValues[v] = reader.GetU16();
        if (status == KT_OK && !reader.Ok()) status = Damaged("Additional data set child-set table");
        record->qwChildSets = i + 1;
    }
    KTFreeFixed(bytes);
    return status;
}

void FreeChildSetTable(AdsRecord *record) {
    KTFreeFixed(record->ptChildSets);
    record->ptChildSets = nullptr;
    record->qwChildSets = 0;
}

// One delta table at offset: a u32 row count, then 13-byte rows (prefix
// length, prefix, payload bit count, base). *next receives the offset after it.
StatusCode ReadDeltaTable(AdsRecord *record, uint64_t offset, DeltaCompressionTable *table, uint64_t *next) {
    const int hFile = record->tDataCache.hFile;
    uint8_t countBytes[4];
    if (!ReadExactAt(hFile, offset, countBytes, sizeof countBytes)) return ShortRead("Additional data set delta table");
    ByteReader countReader(countBytes, sizeof countBytes);
    const uint64_t rows = countReader.GetU32();
    const uint64_t room = record->qwFileSize - offset - sizeof countBytes;
    if (rows > kMaxDeltaRows || rows * kDeltaRowBytes > room) return Damaged("Additional data set delta table size");
    *next = offset + sizeof countBytes + rows * kDeltaRowBytes;
    if (rows == 0) return KT_OK;
    auto *bytes = static_cast<uint8_t *>(_AllocFixed(0, rows * kDeltaRowBytes));
    table->ptRows = static_cast<DeltaRow *>(_AllocFixed(KT_ALLOC_ZERO, rows * sizeof(DeltaRow)));
    StatusCode status = KT_OK;
    if (bytes == nullptr || table->ptRows == nullptr) {
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set delta table", 1);
    } else if (!ReadExactAt(hFile, offset + sizeof countBytes, bytes, rows * kDeltaRowBytes)) {
        status = ShortRead("Additional data set delta table");
    }
    ByteReader reader(bytes, rows * kDeltaRowBytes);
    for (uint64_t i = 0; status == KT_OK && i < rows; ++i) {
        DeltaRow &row = table->ptRows[i];
        row.byPrefixLength = reader.GetU8();
        row.qwPrefix = reader.GetU32();
        row.qwPayloadBits = reader.GetU32();
        row.qwBase = reader.GetU32();
        if (row.byPrefixLength > kMaxCodeBits || row.qwPayloadBits > kMaxCodeBits) {
            status = Damaged("Additional data set delta table row");
        }
    }
    KTFreeFixed(bytes);
    if (status == KT_OK) table->qwRows = rows;
    return status;
}

void FreeDeltaTable(DeltaCompressionTable *table) {
    KTFreeFixed(table->ptRows);
    table->ptRows = nullptr;
    table->qwRows = 0;
}

// Steps 4 to 9 of opening, on an open file; undoes its own steps on failure.
StatusCode ReadSet(AdsRecord *record, StoreInstance *instance, const char *name) {
    StatusCode status = ReadHeader(record, record->tDataCache.hFile);
    if (status == KT_OK) status = ReadHeaderBlock(record);
    if (status == KT_OK) {
        ClearWindow(record);
        status = OpenDictionary(record, instance, name);
    }
    if (status == KT_OK) {
        status = ReadDeltaCompressionTables(record);
        if (status == KT_OK) status = ReadChildSetTable(record);
        if (status != KT_OK) {
            FreeChildSetTable(record);
            FreeDeltaDeltaResources(record);
            CloseDictionary(record);
        }
    }
    if (status != KT_OK) FreeHeaderBlock(record);
    return status;
}

}  // namespace

StatusCode ReadDeltaCompressionTables(AdsRecord *record) {
    const uint64_t start = record->dwHeaderEnd;
    uint64_t next = start;
    StatusCode status = ReadDeltaTable(record, start, &record->tPositionDeltas, &next);
    if (status == KT_OK) status = ReadDeltaTable(record, next, &record->tOffsetDeltas, &next);
    if (status != KT_OK) {
        FreeDeltaDeltaResources(record);
        return status;
    }
    record->qwIndexStart = next - start;
    record->dwSlotsInUse = 0;
    return KT_OK;
}

void FreeDeltaDeltaResources(AdsRecord *record) {
    FreeDeltaTable(&record->tPositionDeltas);
    FreeDeltaTable(&record->tOffsetDeltas);
    for (IndexBlockSlot &slot : record->atIndexSlots) {
        KTFreeFixed(slot.pbyBuffer);
        slot = IndexBlockSlot();
    }
    record->dwSlotsInUse = 0;
}

StatusCode AdsOpenRecord(AdsRecord *record, StoreInstance *instance, const char *name) {
    if (instance->ptDts == nullptr) return KT_ERR_LL2_NO_OBJECT;
    char fullName[KT_PATH_SIZE];
    int hFile = -1;
    StatusCode status = OpenDataFile(instance->ptDts->sDirectory, name, "ads", instance->bOpenFlag,
                                     instance->ptFileContext, fullName, &hFile);
    if (status != KT_OK) return status;
    record->tDataCache.hFile = hFile;
    status = FileSizeOf(hFile, &record->qwFileSize);
    if (status == KT_OK) status = ReadSet(record, instance, name);
    if (status != KT_OK) {
        PurgeDataCache(&record->tDataCache);
        KTFileClose(hFile);
        record->tDataCache.hFile = -1;
    }
    return status;
}

void AdsCloseRecord(AdsRecord *record) {
    CloseDictionary(record);
    FreeHeaderBlock(record);
    KTFreeFixed(record->pbyPrefetch);
    record->pbyPrefetch = nullptr;
    record->qwPrefetchStart = kAdsNone;
    record->qwPrefetchLength = 0;
    record->qwPrefetchCapacity = 0;
    FreeChildSetTable(record);
    FreeDeltaDeltaResources(record);
    PurgeDataCache(&record->tDataCache);
    KTFileClose(record->tDataCache.hFile);
    record->tDataCache.hFile = -1;
    ClearWindow(record);
}

}  // namespace kt::store
