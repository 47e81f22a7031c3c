// Runs the generic Overlay plugin on arbitrary data blocks and records, as
// the reader hands them over: the block is read from an in-memory file at
// a plugin data offset, the plugin initialises (program, TableStructure,
// field descriptions), evaluates the record, clears and releases. Any input
// must give statuses: no read outside the block or the record bits, no
// crash, nothing left allocated, and a successful evaluation gives one item
// with one value per described field.
//
// Input: byte 0, bits 0-2: bits dropped from the record's last byte; bytes
// 1-2: block length n (u16, little-endian, cut to what follows); then n
// bytes of block; the rest is the record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"

namespace fuzz_gen_plugin {

[[noreturn]] void Fail() { __builtin_trap(); }
void Check(bool ok) {
    if (!ok) Fail();
}

// Bytes before the block: its offset may not be 0 (0 means no block).
constexpr uint64_t kBlockOffset = 8;

int gFile = -1;

uint64_t LiveBlocks() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataCount;
}

// The file: kBlockOffset zero bytes, the u32 block size, the block.
bool WriteFile(const uint8_t *block, size_t size) {
    if (ftruncate(gFile, 0) != 0) return false;
    uint8_t head[kBlockOffset + 4] = {};
    for (int i = 0; i < 4; ++i) head[kBlockOffset + i] = static_cast<uint8_t>(size >> (8 * i));
    if (pwrite(gFile, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    return size == 0 || pwrite(gFile, block, size, sizeof head) == static_cast<ssize_t>(size);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gFile = memfd_create("gen_plugin", 0);
    if (gFile < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint32_t dropped = data[0] & 7;
    size_t blockSize = data[1] | static_cast<size_t>(data[2]) << 8;
    if (blockSize > size - 3) blockSize = size - 3;
    const uint8_t *block = data + 3;
    const uint8_t *record = block + blockSize;
    const size_t recordSize = size - 3 - blockSize;
    if (!WriteFile(block, blockSize)) std::abort();

    const uint64_t before = LiveBlocks();
    OverlayDataSet set{};
    set.hFile = gFile;
    set.qwPluginDataOffset = kBlockOffset;
    set.qwFileSize = kBlockOffset + 4 + blockSize;
    const StatusCode status = GenPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "GEN-FUZZ");
    if (status != KT_OK) {
        Check(set.ptDefinition == nullptr);
        Check(LiveBlocks() == before);
        return 0;
    }
    Check(set.ptDefinition != nullptr);
    const uint64_t fields = set.ptDefinition->qwFieldCount;
    // The record's bits as the reader hands them: a copy of their own, so
    // that a read past them meets the address checker.
    const uint64_t bits = recordSize * 8 >= dropped ? recordSize * 8 - dropped : 0;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(recordSize == 0 ? 1 : recordSize));
    for (size_t i = 0; i < recordSize; ++i) copy[i] = record[i];
    for (int round = 0; round < 2; ++round) {
        GenPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = bits;
        const StatusCode evaluated = GenPlugin(&set, KT_OVD_PLUGIN_EVALUATE, copy);
        if (evaluated == KT_OK) {
            Check(set.qwItemCount == 1 && set.ptItems[0].qwValueCount == fields);
            for (uint64_t v = 0; v < fields; ++v) {
                Check(set.ptItems[0].ptValues[v].psValue != nullptr);
                Check(set.ptItems[0].ptValues[v].uField.ptData == &set.ptDefinition->ptFields[v]);
            }
        } else {
            Check(set.qwItemCount == 0 && set.ptItems == nullptr);
        }
    }
    for (size_t i = 0; i < recordSize; ++i) Check(copy[i] == record[i]);
    std::free(copy);
    Check(GenPlugin(&set, 42, nullptr) == KT_ERR_WD2_BAD_FUNCTION);
    GenPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    // The reader frees the name it owns before the release.
    KTFreeFixed(set.ptDefinition->psName);
    set.ptDefinition->psName = nullptr;
    GenPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    Check(set.ptDefinition == nullptr);
    Check(LiveBlocks() == before);
    return 0;
}

}  // namespace fuzz_gen_plugin
