// Loading a dictionary block into a MutTable: the header, the word index and
// the alias area, either as blocks of their own (SetupMutTable, words read
// from the file) or inside an image of the block (LoadTpxImage). Every size
// from the header is checked against the file before anything is allocated,
// and every read is positional.
#include <sys/stat.h>

#include <cstring>

#include "datastore/words/store_dictionary.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// Fills a MutTable from a dictionary block in an open file whose base offset the caller has
// already put in qwBase. Both loaders take the file size, check the header into this struct, and
// only then release what the table held and read anew, so a bad header leaves the earlier contents
// in place. Later steps subtract the checked offsets without testing them again. The block
// pointers record what the table owns, the plain pointers what is read through, and ClearLoaded
// resets both kinds when a later step fails.
struct TpxFields {
    uint64_t blockSize = 0;
    uint64_t boundary = 0;
    uint64_t wordEnd = 0;
    uint64_t indexEnd = 0;
    uint64_t treeSize = 0;
    uint64_t aliasStart = 0;
};

StatusCode ReadFailure(const char *detail) { return _ErrorSignal(KT_ERR_READ_SEEK, detail, 1); }
// A header whose offsets do not fit the file: the same report, as damage.
StatusCode Damaged(const char *detail) { return kt::DataCorruptSignal(KT_ERR_READ_SEEK, detail, 1); }

StatusCode FileSizeOf(int hFile, uint64_t *size) {
    struct stat st {};
    if (hFile < 0 || fstat(hFile, &st) != 0 || st.st_size < 0) return ReadFailure("dictionary file size");
    *size = static_cast<uint64_t>(st.st_size);
    return KT_OK;
}

// A short read counts as a failure, so no caller goes on with a partly filled buffer. The sign is
// tested before the cast, which would turn a negative result into a huge length.
bool ReadExactAt(int hFile, uint64_t offset, void *buffer, uint64_t length) {
    if (length == 0) return true;
    const int64_t got = kt::files::ReadAt(hFile, offset, buffer, length);
    return got >= 0 && static_cast<uint64_t>(got) == length;
}

// Reads and checks the header: the word index must follow the word records
// and lie inside the file, and an alias area must end inside the file.
StatusCode ReadHeader(int hFile, uint64_t base, uint64_t fileSize, TpxFields *fields) {
    // The first test keeps the unsigned subtraction from wrapping: with base 200 in a file of 100
    // bytes the difference would look enormous.
    if (base > fileSize || fileSize - base < kTpxHeaderSize) return Damaged("dictionary header");
    uint8_t header[kTpxHeaderSize];
    if (!ReadExactAt(hFile, base, header, sizeof header)) return ReadFailure("dictionary header");
    // Fields such as those at 54 and 62 are not aligned to four bytes, so they are read bytewise.
    // Widening to 64 bits keeps later sums with the base from wrapping at 32 bits.
    auto u32 = [&header](uint32_t offset) {
        ByteReader reader(header + offset, 4);
        return static_cast<uint64_t>(reader.GetU32());
    };
    fields->blockSize = u32(kTpxBlockSize);
    fields->boundary = u32(kTpxBoundary);
    fields->wordEnd = u32(kTpxWordEnd);
    fields->indexEnd = u32(kTpxIndexEnd);
    fields->treeSize = u32(kTpxTreeSize);
    fields->aliasStart = u32(kTpxAliasStart);
    const uint64_t available = fileSize - base;
    // Offsets count from the block's base, hence the comparison with available. wordEnd needs no
    // test of its own, as it is at most indexEnd.
    if (fields->indexEnd < fields->wordEnd || fields->indexEnd > available) return Damaged("dictionary index");
    if (fields->aliasStart != 0 && (fields->blockSize < fields->aliasStart || fields->blockSize > available)) {
        return Damaged("dictionary alias area");
    }
    return KT_OK;
}

void SetHeaderFields(MutTable *table, const TpxFields &fields) {
    table->qwTreeSize = fields.treeSize;
    table->qwBoundary = fields.boundary;
    table->qwWordEnd = fields.wordEnd;
    // Bytes beyond the last whole entry are ignored: wordEnd 1000 and indexEnd 1403 give 403 / 4 =
    // 100 entries.
    table->qwIndexEntries = (fields.indexEnd - fields.wordEnd) / 4;
    table->dwEntryRow = EntryRowForIndex(table->qwIndexEntries);
}

// The alias area is kept only when its format word is 0.
bool AliasFormatUsable(const uint8_t *area, uint64_t size) {
    if (area == nullptr || size < 8) return false;
    ByteReader reader(area, size);
    return reader.GetU32() == 0;
}

// Reads the alias area into a block of its own (none when the header names
// none or its format word is not 0).
StatusCode ReadAliasBlock(MutTable *table, int hFile, const TpxFields &fields, const char *caller) {
    if (fields.aliasStart == 0) return KT_OK;
    const uint64_t size = fields.blockSize - fields.aliasStart;
    // An area too short for its head counts as absent, not as damage; a start equal to the end
    // passes ReadHeader and stops here.
    if (size < 8) return KT_OK;
    auto *block = static_cast<uint8_t *>(_AllocFixed(0, size));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, caller, 1);
    if (!ReadExactAt(hFile, table->qwBase + fields.aliasStart, block, size)) {
        KTFreeFixed(block);
        return ReadFailure("dictionary alias area");
    }
    // Another format is no error: the dictionary loads without aliases, and pbyAlias stays null.
    if (!AliasFormatUsable(block, size)) {
        KTFreeFixed(block);
        return KT_OK;
    }
    table->pbyAliasBlock = block;
    table->pbyAlias = block;
    table->qwAliasSize = size;
    return KT_OK;
}

// pbyIndex and pbyAlias may point into the image or into blocks of their own, so they are all
// dropped together. Instance copies share these addresses and must no longer be in use. The entry
// count is reset too, which is why SetHeaderFields has to run afterwards.
void ClearLoaded(MutTable *table) {
    KTFreeFixed(table->pbyIndexBlock);
    KTFreeFixed(table->pbyAliasBlock);
    KTFreeFixed(table->pbyImageBlock);
    table->pbyIndexBlock = nullptr;
    table->pbyAliasBlock = nullptr;
    table->pbyImageBlock = nullptr;
    table->pbyImage = nullptr;
    table->qwImageSize = 0;
    table->pbyIndex = nullptr;
    table->qwIndexEntries = 0;
    table->pbyAlias = nullptr;
    table->qwAliasSize = 0;
    table->bWholeFile = 0;
}

}  // namespace

// Both limits are inclusive: 66048 entries give row 0, 66049 give row 2 and 132097 give row 4.
uint32_t EntryRowForIndex(uint64_t entries) {
    if (entries <= kIndexRow0Limit) return 0;
    if (entries <= kIndexRow2Limit) return 2;
    return 4;
}

// Leaves pbyImage null: only the index and the alias area are held in memory.
StatusCode SetupMutTable(MutTable *table, int hFile) {
    uint64_t fileSize = 0;
    TpxFields fields;
    StatusCode status = FileSizeOf(hFile, &fileSize);
    if (status == KT_OK) status = ReadHeader(hFile, table->qwBase, fileSize, &fields);
    if (status != KT_OK) return status;

    ClearLoaded(table);
    SetHeaderFields(table, fields);
    const uint64_t indexBytes = table->qwIndexEntries * 4;
    if (indexBytes != 0) {
        table->pbyIndexBlock = static_cast<uint8_t *>(_AllocFixed(0, indexBytes));
        if (table->pbyIndexBlock == nullptr) {
            ClearLoaded(table);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "SetupMutTable", 1);
        }
        if (!ReadExactAt(hFile, table->qwBase + fields.wordEnd, table->pbyIndexBlock, indexBytes)) {
            ClearLoaded(table);
            return ReadFailure("dictionary index");
        }
        table->pbyIndex = table->pbyIndexBlock;
    }
    status = ReadAliasBlock(table, hFile, fields, "SetupMutTable");
    if (status != KT_OK) {
        ClearLoaded(table);
        return status;
    }
    // Set only on success, so a failed call leaves the previous handle in the table.
    table->hFile = hFile;
    return KT_OK;
}

StatusCode LoadTpxImage(MutTable *table, int hFile, uint64_t mode) {
    uint64_t fileSize = 0;
    TpxFields fields;
    StatusCode status = FileSizeOf(hFile, &fileSize);
    if (status == KT_OK) status = ReadHeader(hFile, table->qwBase, fileSize, &fields);
    if (status != KT_OK) return status;

    ClearLoaded(table);
    SetHeaderFields(table, fields);
    const bool whole = mode > 1;
    // In a file of 10000 bytes with base 2000 and indexEnd 5000, mode 2 loads 8000 bytes, while
    // modes 0 and 1 load 5000.
    const uint64_t imageSize = whole ? fileSize - table->qwBase : fields.indexEnd;
    table->pbyImageBlock = static_cast<uint8_t *>(_AllocFixed(0, imageSize));
    if (table->pbyImageBlock == nullptr) {
        ClearLoaded(table);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "LoadTpxImage", 1);
    }
    if (!ReadExactAt(hFile, table->qwBase, table->pbyImageBlock, imageSize)) {
        ClearLoaded(table);
        return ReadFailure("dictionary image");
    }
    table->pbyImage = table->pbyImageBlock;
    table->qwImageSize = imageSize;
    table->bWholeFile = whole ? 1 : 0;
    // wordEnd lies within the image in either mode, because ReadHeader keeps it at or below
    // indexEnd and indexEnd within the file.
    table->pbyIndex = table->qwIndexEntries == 0 ? nullptr : table->pbyImage + fields.wordEnd;

    // With an image of 5000 bytes, an alias area ending at 7000 is read separately; with 8000
    // bytes it is used in place.
    if (fields.aliasStart != 0 && fields.blockSize <= imageSize) {
        const uint8_t *area = table->pbyImage + fields.aliasStart;
        const uint64_t size = fields.blockSize - fields.aliasStart;
        if (AliasFormatUsable(area, size)) {
            // pbyAliasBlock stays null here, since the memory belongs to the image block and must
            // not be freed twice.
            table->pbyAlias = area;
            table->qwAliasSize = size;
        }
    } else {
        status = ReadAliasBlock(table, hFile, fields, "LoadTpxImage");
        if (status != KT_OK) {
            ClearLoaded(table);
            return status;
        }
    }
    table->hFile = hFile;
    return KT_OK;
}

// The copy is overwritten without freeing anything, so it must own nothing beforehand. Its block
// pointers stay null and the rest is borrowed, so the shared table's blocks must outlive it.
void CopyMutTableForInstance(MutTable *copy, const MutTable *shared, int hFile) {
    *copy = MutTable{};
    copy->pbyImage = shared->pbyImage;
    copy->qwImageSize = shared->qwImageSize;
    copy->pbyIndex = shared->pbyIndex;
    copy->qwIndexEntries = shared->qwIndexEntries;
    copy->qwTreeSize = shared->qwTreeSize;
    copy->qwBoundary = shared->qwBoundary;
    copy->qwWordEnd = shared->qwWordEnd;
    copy->qwBase = shared->qwBase;
    copy->bWholeFile = shared->bWholeFile;
    copy->hFile = hFile;
    copy->dwEntryRow = shared->dwEntryRow;
    copy->pbyAlias = shared->pbyAlias;
    copy->qwAliasSize = shared->qwAliasSize;
}

void FreeMutTableBlocks(MutTable *table) {
    // ClearLoaded does not touch tAlias, whose node data pointer refers to the alias area, so the
    // search state has to be dropped as well.
    DestroyAlias(&table->tAlias);
    ClearLoaded(table);
}

}  // namespace kt::store
