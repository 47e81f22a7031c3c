// Runs the grid-reference Overlay plugin (GrdPlugin) over an arbitrary data
// block and record, as the reader hands them over: the block is read from
// an in-memory file at a plugin data offset, the plugin initialises, then
// evaluates the record twice (clearing before each), and is cleared and
// released. The fuzz target calls it with generated inputs and the seed
// test replays the seed corpus through it. It gives false when an
// invariant is broken: memory left allocated, an evaluation that fails yet
// leaves an item, a success whose values are not one text per described
// field, the record's bits changed.
//
// Input: byte 0, bits 0-2: bits dropped from the record's last byte; bytes
// 1-2: block length n (u16, little-endian, cut to what follows); then n
// bytes of block; the rest is the record.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/fuzz/ovd_plugin_fuzz_file.h"

namespace kt::test {

// Bytes before the block: its offset may not be 0 (0 means no block).
constexpr uint64_t kGrdFuzzBlockOffset = 8;

// The file: kGrdFuzzBlockOffset zero bytes, the u32 block size, the block.
inline int GrdFuzzWriteFile(const uint8_t *block, size_t size) {
    uint8_t head[kGrdFuzzBlockOffset + 4] = {};
    for (int i = 0; i < 4; ++i) head[kGrdFuzzBlockOffset + i] = static_cast<uint8_t>(size >> (8 * i));
    return OvdPluginFuzzFile("grd_plugin", head, sizeof head, block, size);
}

// Checks one evaluation's outcome: a failure leaves no item, a success one
// item of one text per described field (also the Australian plugins' rule).
inline bool GrdFuzzResultHolds(const OverlayDataSet &set, StatusCode status) {
    if (status != KT_OK) return set.qwItemCount == 0 && set.ptItems == nullptr;
    const uint64_t fields = set.ptDefinition->qwFieldCount;
    if (set.qwItemCount != 1 || set.ptItems == nullptr || set.ptItems[0].qwValueCount != fields) return false;
    for (uint64_t v = 0; v < fields; ++v) {
        const OverlayValue &value = set.ptItems[0].ptValues[v];
        if (value.psValue == nullptr || value.uField.ptData != &set.ptDefinition->ptFields[v]) return false;
        (void)std::strlen(value.psValue);  // terminated inside its buffer
    }
    return true;
}

inline bool DriveGrdPlugin(const uint8_t *data, size_t size) {
    if (size < 3) return true;
    const uint32_t dropped = data[0] & 7;
    size_t blockSize = data[1] | static_cast<size_t>(data[2]) << 8;
    if (blockSize > size - 3) blockSize = size - 3;
    const uint8_t *block = data + 3;
    const std::vector<uint8_t> record(block + blockSize, data + size);
    const int file = GrdFuzzWriteFile(block, blockSize);
    if (file < 0) return false;

    bool ok = true;
    const uint64_t before = OvdPluginFuzzLiveBlocks();
    OverlayDataSet set{};
    set.hFile = file;
    set.qwPluginDataOffset = kGrdFuzzBlockOffset;
    set.qwFileSize = kGrdFuzzBlockOffset + 4 + blockSize;
    if (GrdPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "GRD-FUZZ") != KT_OK) {
        ok = set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
        close(file);
        return ok;
    }
    ok = set.ptDefinition != nullptr;
    // The record's bits in a buffer of their own, so that a read past them
    // meets the address checker.
    const uint64_t bits = record.size() * 8 >= dropped ? record.size() * 8 - dropped : 0;
    std::vector<uint8_t> copy = record;
    for (int round = 0; ok && round < 2; ++round) {
        GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = bits;
        const StatusCode status = GrdPlugin(&set, KT_OVD_PLUGIN_EVALUATE, copy.empty() ? nullptr : copy.data());
        ok = GrdFuzzResultHolds(set, status);
    }
    ok = ok && copy == record && GrdPlugin(&set, 42, nullptr) == KT_ERR_WD2_BAD_FUNCTION;
    GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    ok = ok && set.qwItemCount == 0 && set.ptItems == nullptr;
    // The reader frees the name it owns before the release.
    if (set.ptDefinition != nullptr) {
        KTFreeFixed(set.ptDefinition->psName);
        set.ptDefinition->psName = nullptr;
    }
    GrdPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    ok = ok && set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
    close(file);
    return ok;
}

}  // namespace kt::test
