// Runs the names Overlay plugin (NamesPlugin) over an arbitrary names block
// and record, as the reader hands them over: the block lies in an in-memory
// file at a plugin data offset, the plugin initialises, then evaluates the
// record twice (clearing before each), and is cleared and released. The
// fuzz target calls it with generated inputs and the seed test replays the
// seed corpus through it. It gives false when an invariant is broken:
// memory left allocated, an evaluation that fails yet leaves items, more
// items than the limit, an item whose values are not 4 or 5 texts of the
// set's fields, the record's bits changed.
//
// Input: byte 0: bits 0-3 the persons to skip, bits 4-7 the item limit (0:
// none); bytes 1-4: the record (a big-endian bit offset in the tree); the
// rest is the block, which lies at file offset kNamesFuzzBlockOffset (its
// tree and strings offsets count from the start of that file).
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
constexpr uint32_t kNamesFuzzBlockOffset = 8;
constexpr size_t kNamesFuzzHead = 5;

// The file: kNamesFuzzBlockOffset zero bytes, then the block.
inline int NamesFuzzWriteFile(const uint8_t *block, size_t size) {
    const uint8_t head[kNamesFuzzBlockOffset] = {};
    return OvdPluginFuzzFile("names_plugin", head, sizeof head, block, size);
}

// A set as the reader hands it to the plugin, over the file.
inline OverlayDataSet NamesFuzzSet(int file, size_t blockSize) {
    OverlayDataSet set{};
    set.hFile = file;
    set.qwPluginDataOffset = kNamesFuzzBlockOffset;
    set.qwFileSize = kNamesFuzzBlockOffset + blockSize;
    return set;
}

inline bool NamesFuzzResultHolds(const OverlayDataSet &set, StatusCode status, uint64_t limit) {
    if (status != KT_OK) return set.qwItemCount == 0 && set.ptItems == nullptr;
    if (limit != 0 && set.qwItemCount > limit) return false;
    const OverlayDataField *fields = set.ptDefinition->ptFields;
    for (uint64_t i = 0; i < set.qwItemCount; ++i) {
        const OverlayItem &item = set.ptItems[i];
        if (item.qwValueCount != 4 && item.qwValueCount != 5) return false;
        for (uint64_t v = 0; v < item.qwValueCount; ++v) {
            const OverlayValue &value = item.ptValues[v];
            if (value.psValue == nullptr || value.uField.ptData < fields || value.uField.ptData >= fields + 6) {
                return false;
            }
            (void)std::strlen(value.psValue);  // terminated inside its buffer
        }
    }
    return true;
}

inline bool DriveNamesPlugin(const uint8_t *data, size_t size) {
    if (size < kNamesFuzzHead) return true;
    const uint64_t skip = data[0] & 0x0F;
    const uint64_t limit = data[0] >> 4;
    const std::vector<uint8_t> record(data + 1, data + kNamesFuzzHead);
    const int file = NamesFuzzWriteFile(data + kNamesFuzzHead, size - kNamesFuzzHead);
    if (file < 0) return false;

    const uint64_t before = OvdPluginFuzzLiveBlocks();
    OverlayDataSet set = NamesFuzzSet(file, size - kNamesFuzzHead);
    if (NamesPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "NAMESFUZZ") != KT_OK) {
        const bool ok = set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
        close(file);
        return ok;
    }
    bool ok = set.ptDefinition != nullptr;
    // The record in a buffer of its own, so that a read past it meets the
    // address checker.
    std::vector<uint8_t> copy = record;
    for (int round = 0; ok && round < 2; ++round) {
        NamesPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = 32;
        set.qwItemsToSkip = skip;
        set.qwItemLimit = limit;
        const StatusCode status = NamesPlugin(&set, KT_OVD_PLUGIN_EVALUATE, copy.data());
        ok = NamesFuzzResultHolds(set, status, limit);
    }
    ok = ok && copy == record && NamesPlugin(&set, 42, nullptr) == KT_ERR_WD2_BAD_FUNCTION;
    NamesPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    ok = ok && set.qwItemCount == 0 && set.ptItems == nullptr;
    NamesPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    ok = ok && set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
    close(file);
    return ok;
}

}  // namespace kt::test
