// Runs the Australian Overlay plugins over an arbitrary plugin data block
// and record, as the reader hands them over: the block (with its u32 size in
// front, the code table block of AusMosPlugin and AusRelPlugin, the account
// texts of AusDocPlugin) lies in an in-memory file at a plugin data offset;
// each plugin initialises, evaluates the record twice (clearing before
// each) at the bit length it needs, and is cleared and released. The fuzz
// target calls it with generated inputs and the seed test replays the seed
// corpus through it. It gives false when an invariant is broken: memory
// left allocated, an evaluation that fails yet leaves an item, a success
// that is not one item of one text per field, the record's bytes changed.
//
// Input: bytes 0-9: the record (bytes missing are 0; the plugins read the
// first 1, 4 or 10 of them); the rest is the block.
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
#include "support/fuzz/ovd_grd_fuzz_driver.h"

namespace kt::test {

constexpr size_t kAusFuzzRecordBytes = 10;

struct AusFuzzPlugin {
    OverlayDataPluginFn plugin;
    uint64_t bits;
};
inline constexpr AusFuzzPlugin kAusFuzzPlugins[] = {{&AusMosPlugin, 8},   {&AusRelPlugin, 8},    {&AusDocPlugin, 32},
                                                    {&AusCCDPlugin, 32},  {&AusGCCDPlugin, 80},  {&AusGHSEPlugin, 80}};

inline bool DriveAusPlugin(const AusFuzzPlugin &entry, int file, size_t blockSize, const std::vector<uint8_t> &record) {
    const uint64_t before = OvdPluginFuzzLiveBlocks();
    OverlayDataSet set{};
    set.hFile = file;
    set.qwPluginDataOffset = kGrdFuzzBlockOffset;
    set.qwFileSize = kGrdFuzzBlockOffset + 4 + blockSize;
    if (entry.plugin(&set, KT_OVD_PLUGIN_INITIALISE, "AUSFUZZ") != KT_OK) {
        return set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
    }
    bool ok = set.ptDefinition != nullptr;
    std::vector<uint8_t> copy = record;
    for (int round = 0; ok && round < 2; ++round) {
        entry.plugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = entry.bits;
        ok = GrdFuzzResultHolds(set, entry.plugin(&set, KT_OVD_PLUGIN_EVALUATE, copy.data()));
    }
    ok = ok && copy == record && entry.plugin(&set, 42, nullptr) == KT_ERR_WD2_BAD_FUNCTION;
    entry.plugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    ok = ok && set.qwItemCount == 0 && set.ptItems == nullptr;
    entry.plugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    return ok && set.ptDefinition == nullptr && OvdPluginFuzzLiveBlocks() == before;
}

inline bool DriveAusPlugins(const uint8_t *data, size_t size) {
    const size_t recordBytes = size < kAusFuzzRecordBytes ? size : kAusFuzzRecordBytes;
    std::vector<uint8_t> record(data, data + recordBytes);
    record.resize(kAusFuzzRecordBytes, 0);
    const int file = GrdFuzzWriteFile(data + recordBytes, size - recordBytes);
    if (file < 0) return false;
    bool ok = true;
    for (const AusFuzzPlugin &entry : kAusFuzzPlugins) ok = DriveAusPlugin(entry, file, size - recordBytes, record) && ok;
    close(file);
    return ok;
}

}  // namespace kt::test
