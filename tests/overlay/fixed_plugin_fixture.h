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
#include "support/bit_writer.h"
#include "support/ovd_reader_fixture.h"
#include "support/ovd_writer.h"

namespace kt::test {

// What one evaluation of the set gave: its status and each item's texts.
struct FixedPluginResult {
    StatusCode status = KT_OK;
    std::vector<std::vector<std::string>> items;
    // The field name of each value, item by item.
    std::vector<std::vector<std::string>> fields;
};

class FixedPluginTest : public OvdReaderFixture {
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
        OvdWriter writer;
        writer.SetCode(code, "File name");
        writer.SetTables({{"0", 0, 0}, {"1", 3, 1}}, {{"0", 16, 0}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}});
        OvdRecord root = writer.NewRecord();
        root.Empty(1);
        for (const std::string &record : records) root.Data(1, record);
        writer.SetRoot(root);
        if (block_) writer.SetRawPluginBlock(block_);
        if (hasSized_) writer.SetPluginBlock(sized_);
        EXPECT_EQ(writer.Write(dir_.Join(name + ".ovd"), "01/02/2024"), KT_OK);
        if (reader_ != nullptr) Call(KT_WD2_CLOSE, reader_);
        reader_ = nullptr;
        EXPECT_EQ(OpenReaderOn("AUS", "ENG"), KT_OK);
        set_ = nullptr;
        definition_ = nullptr;
        return Call(KT_WD2_OPEN_SET, reader_, {Slot(name.c_str()), Slot(&set_), Slot(&definition_)});
    }

    FixedPluginResult Evaluate(uint64_t position, uint64_t limit = 0xFFFFFFFF, uint64_t skip = 0) {
        uint64_t positions[] = {position, 0};
        uint64_t count = 0;
        OverlayReaderResult *results = nullptr;
        EXPECT_EQ(Call(KT_WD2_EVALUATE, reader_,
                       {Slot(positions), 0, 0, Slot(&count), Slot(&results), limit, skip, 0, 0}),
                  KT_OK);
        FixedPluginResult out;
        if (count != 1) {
            ADD_FAILURE() << "results: " << count;
            return out;
        }
        out.status = static_cast<StatusCode>(results[0].iStatus);
        for (uint64_t i = 0; i < results[0].qwItemCount; ++i) {
            const OverlayItem &item = results[0].ptItems[i];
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

    // The bits of a record written with a BitWriter, as a bit string.
    static std::string FixedRecordBits(const BitWriter &record) {
        std::string bits;
        for (uint64_t i = 0; i < record.BitCount(); ++i) {
            bits += (record.Bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
        }
        return bits;
    }

    OverlayDataSet *set_ = nullptr;
    OverlaySetDefinition *definition_ = nullptr;

private:
    std::function<std::vector<uint8_t>(uint32_t)> block_;
    std::vector<uint8_t> sized_;
    bool hasSized_ = false;
};

}  // namespace kt::test
