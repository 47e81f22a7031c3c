// A fixture for the names and Australian Overlay plugins as the reader drives
// them: an .ovd file of a given set code whose data positions 1, 2, ... hold
// the given records is written to a temporary directory, opened as the only
// set of a fresh reader and evaluated position by position through
// KTWD2Api, as a host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "support/writers/bit_writer.h"
#include "support/writers/ovd_writer.h"
#include "tests/overlay/ovd_entry_fixture.h"

namespace kt::test {

// What one evaluation of the set gave: its status and each item's texts.
struct FixedPluginResult {
    StatusCode status = KT_OK;
    std::vector<std::vector<std::string>> items;
    // The field name of each value, item by item.
    std::vector<std::vector<std::string>> fields;
};

class FixedPluginTest : public OvdEntryTest {
protected:
    // The plugin data block of the next file: none, a block with its size
    // in front, or a raw block built from its file offset.
    void NoBlock() { block_ = nullptr, sized_.clear(), hasSized_ = false; }
    void SizedBlock(std::vector<uint8_t> block) { block_ = nullptr, sized_ = std::move(block), hasSized_ = true; }
    void RawBlock(std::function<std::vector<uint8_t>(uint32_t)> build) { block_ = std::move(build), hasSized_ = false; }

    // Writes <name>.ovd with code and the records (bit strings of '0' and
    // '1') at positions 1, 2, ..., and opens it as the only set of a fresh
    // reader of data id "AUS".
    StatusCode OpenSet(const std::string &name, const std::string &code, const std::vector<std::string> &records) {
        return OpenEntrySet(name, code, "AUS", records, [&](OvdWriter &writer) {
            if (block_) writer.SetRawPluginBlock(block_);
            if (hasSized_) writer.SetPluginBlock(sized_);
        });
    }

    FixedPluginResult Evaluate(uint64_t position, uint64_t limit = 0xFFFFFFFF, uint64_t skip = 0) {
        FixedPluginResult out;
        const OverlayReaderResult *result = EvaluateOne(position, limit, skip);
        if (result == nullptr) return out;
        out.status = static_cast<StatusCode>(result->iStatus);
        for (uint64_t i = 0; i < result->qwItemCount; ++i) {
            const OverlayItem &item = result->ptItems[i];
            std::vector<std::string> texts, fields;
            for (uint64_t v = 0; v < item.qwValueCount; ++v) {
                texts.push_back(item.ptValues[v].psValue);
                fields.push_back(item.ptValues[v].uField.ptData->psCode);
                EXPECT_EQ(item.ptValues[v].qwFlags, 0u);
            }
            out.items.push_back(texts);
            out.fields.push_back(fields);
        }
        return out;
    }

private:
    std::function<std::vector<uint8_t>(uint32_t)> block_;
    std::vector<uint8_t> sized_;
    bool hasSized_ = false;
};

}  // namespace kt::test
