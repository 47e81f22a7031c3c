// Bodies of the framework glue's data replies (2051/2054) for tests, made
// with the reply writers of capture/uf_messages.h and the data store's
// packers: a list reply of entries (each {flags, score, address}, the
// addresses packed as NextLLDStrings sharing their levels along the run)
// and a one-object reply. The kernel must be started.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "datastore/lld/lld_next.h"
#include "datastore/store_instance.h"
#include "kt_lld.h"
#include "kt_memory.h"

namespace kt::test {

struct UfReplyEntryRow {
    uint32_t flags = 0;
    uint16_t score = 0;
    const LLD *lld = nullptr;
};

// Head {total, entries.size(), dataFlag, dataId}, then the entries (written
// only when dataFlag is set). Empty on a writer failure.
inline std::vector<uint8_t> UfListReplyBytes(uint32_t total, const std::vector<UfReplyEntryRow> &entries,
                                             uint32_t dataFlag = 1, const std::string &dataId = "GBR") {
    capture::UfReplyHead head;
    head.total = total;
    head.entries = static_cast<uint32_t>(entries.size());
    head.dataFlag = dataFlag;
    head.dataId = dataId;
    uint64_t capacity = capture::UfReplyHeadSize(dataId) + 64;
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, capacity));
    if (buffer == nullptr) return {};
    size_t written = 0;
    bool ok = capture::WriteUfReplyHead(std::span<uint8_t>(buffer, capacity), head, &written) == KT_OK;
    uint64_t used = written;
    kt::store::StoreInstance packing;
    for (size_t i = 0; ok && dataFlag != 0 && i < entries.size(); ++i) {
        if (capacity - used < capture::kUfReplyEntryHeadSize) {
            capacity *= 2;
            auto *grown = static_cast<uint8_t *>(_ReAllocFixed(buffer, 0, capacity));
            if (grown == nullptr) break;
            buffer = grown;
        }
        ok = capture::WriteUfReplyEntryHead(std::span<uint8_t>(buffer + used, capacity - used), entries[i].flags,
                                            entries[i].score) == KT_OK;
        used += capture::kUfReplyEntryHeadSize;
        ok = ok && kt::store::PackNextLLD(&packing, entries[i].lld, &buffer, &used, &capacity, 0) == KT_OK;
    }
    std::vector<uint8_t> out;
    if (ok) out.assign(buffer, buffer + used);
    KTFreeFixed(buffer);
    return out;
}

// The one-object form: prefix (I/O byte, the lowest 19 positions, 0), then
// the address as an LLDString.
inline std::vector<uint8_t> UfSingleReplyBytes(const LLD *lld, std::span<const uint64_t> positions = {},
                                               uint8_t ioReset = 0, const std::string &dataId = "GBR") {
    std::vector<uint8_t> out(capture::UfSinglePrefixSize(dataId, std::min<size_t>(positions.size(), 19)));
    size_t written = 0;
    if (capture::WriteUfSinglePrefix(out, dataId, ioReset, positions, &written) != KT_OK) return {};
    out.resize(written);
    constexpr uint64_t kStartRoom = 256;
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, kStartRoom));
    if (buffer == nullptr) return {};
    uint64_t used = 0;
    const bool ok = PackLLDToString(&buffer, kStartRoom, &used, lld, 0) == KT_OK;
    if (ok) out.insert(out.end(), buffer, buffer + used);
    KTFreeFixed(buffer);
    return ok ? out : std::vector<uint8_t>{};
}

}  // namespace kt::test
