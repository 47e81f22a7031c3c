// Kernel-private parts of the data-file ini blocks: the random-access byte
// source that the block readers and writers run over (a memory view or an
// open file), the pure decoding steps of the tail block, and the block
// algorithms themselves, so that tests and fuzz targets can drive the
// parsers with bytes in memory while the exported functions pass a file.
#ifndef KT_DATAFILE_INTERNAL_H
#define KT_DATAFILE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kt_dataset.h"

namespace kt::datafile {

constexpr size_t kCheckIdSize = 6;
constexpr size_t kHeaderSize = 14;                      // check id, u32 length, u32 CRC
constexpr size_t kTrailerSize = 10;                     // check id, u32 NOT of the header offset
constexpr uint64_t kMinTailFile = kHeaderSize + kTrailerSize + 1;
constexpr size_t kSearchArea = 4096;                    // the trailer lies in the last this many bytes
constexpr size_t kWindowBack = 10;                      // the window starts this far before the filler
constexpr size_t kWindowSize = 15;
constexpr size_t kTailView = kSearchArea + kWindowBack; // bytes at the end that the search reads
constexpr size_t kHeadLineMax = 199;                    // characters of a head-block line that count

// Random access to the bytes of one data file.
class BlockFile {
public:
    virtual ~BlockFile() = default;
    virtual StatusCode Size(uint64_t *size) = 0;
    // Exactly n bytes at offset, or a status.
    virtual StatusCode ReadAt(uint64_t offset, void *buffer, size_t n) = 0;
    virtual StatusCode WriteAt(uint64_t offset, const void *data, size_t n) = 0;
};

// A read-only view of bytes in memory; a read beyond them is reported as
// corrupt data, a write is refused with KT_ERR_HEAD_BLOCK_SIZE.
class MemoryBlockFile final : public BlockFile {
public:
    MemoryBlockFile(const void *data, size_t size) : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    StatusCode Size(uint64_t *size) override;
    StatusCode ReadAt(uint64_t offset, void *buffer, size_t n) override;
    StatusCode WriteAt(uint64_t offset, const void *data, size_t n) override;

private:
    const uint8_t *data_;
    size_t size_;
};

// An open file of the file layer.
class HandleBlockFile final : public BlockFile {
public:
    explicit HandleBlockFile(int handle) : handle_(handle) {}
    StatusCode Size(uint64_t *size) override;
    StatusCode ReadAt(uint64_t offset, void *buffer, size_t n) override;
    StatusCode WriteAt(uint64_t offset, const void *data, size_t n) override;

private:
    int handle_;
};

// Every "corrupt data-file block" status passes here: signals
// KT_ERR_READ_SEEK at level 1 with what was wrong and where, and gives it.
StatusCode Corrupt(const char *what, uint64_t offset);

// The CRC register over text and the three bytes 0A 5B 00 (through
// gpfnIniCrcHook when set, else KTCalcCrc), not inverted at the end.
uint32_t TextCrc(std::span<const uint8_t> text);

// The trailer search over the last bytes of a file of fileSize bytes: tail
// holds its last min(fileSize, kTailView) bytes. The offset of the trailer's
// check id, or 0 when there is none.
uint64_t FindTrailer(std::span<const uint8_t> tail, uint64_t fileSize);
// Reads the tail of the file and runs FindTrailer.
StatusCode SeekTrailer(BlockFile &file, uint64_t fileSize, uint64_t *position);

// The blocks over any byte source; the exported functions pass a file.
StatusCode LoadTailBlock(BlockFile &file, IniEnv *env, uint64_t *start);
StatusCode SaveTailBlock(BlockFile &file, IniEnv *env, uint64_t room);
StatusCode ReadHeadBlock(BlockFile &file, IniEnv *env, const char *section, uint64_t *start);
StatusCode WriteHeadBlock(BlockFile &file, IniEnv *env, uint64_t reserve);

// Writes n copies of byte at offset, in pieces.
StatusCode FillAt(BlockFile &file, uint64_t offset, uint8_t byte, uint64_t n);

}  // namespace kt::datafile

#endif
