// Shared by the generic plugin's tests: the library started for each test,
// a small language entry, and helpers that run a field program over record
// bits the way the plugin does (program, structure, check, sizing pass,
// value pass).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kt_overlay_plugins.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"
#include "support/kernel_fixture.h"
#include "support/writers/ovd_gen_block_writer.h"

namespace kt::test {

// Table 0 and table 1, each with columns "T<t>C<c>" (c 0 to 15) of length
// 10 + c whose code table is {"T<t>C<c>/0", ... "T<t>C<c>/3"}.
inline std::vector<GenLangSpec> GenSampleLangs() {
    GenLangSpec lang{"ENG", "Sample set", {}};
    for (int t = 0; t < 2; ++t) {
        GenTableSpec table{"Table" + std::to_string(t), {}};
        for (int c = 0; c < 16; ++c) {
            const std::string name = "T" + std::to_string(t) + "C" + std::to_string(c);
            table.columns.push_back(
                {name, static_cast<uint16_t>(10 + c), {name + "/0", name + "/1", name + "/2", name + "/3"}});
        }
        lang.tables.push_back(table);
    }
    return {lang};
}

struct GenDecoded {
    StatusCode status = KT_OK;
    std::vector<std::pair<std::string, uint64_t>> values;  // text, flags
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &v : values) out.push_back(v.first);
        return out;
    }
};

class GenCollectSink final : public kt::overlay::GenValueSink {
public:
    StatusCode Value(std::string_view text, uint64_t flags) override {
        values.emplace_back(std::string(text), flags);
        return KT_OK;
    }
    std::vector<std::pair<std::string, uint64_t>> values;
};

class GenPluginTest : public KernelTest {
protected:
    void TearDown() override {
        kt::overlay::FreeGenProgram(&program_);
        DestroyTableStructure(&structure_);
        text_.Free();
        KernelTest::TearDown();
    }
    // Parses program and structure and checks them; the status of the
    // first step that fails.
    StatusCode Load(const std::vector<uint8_t> &program, const std::vector<GenLangSpec> &langs = GenSampleLangs()) {
        kt::overlay::FreeGenProgram(&program_);
        DestroyTableStructure(&structure_);
        // The program's texts point into the block, as the plugin's do.
        block_ = GenBlock(program, langs);
        StatusCode status = kt::overlay::ParseGenProgram(block_, &program_);
        if (status != KT_OK) return status;
        status = CreateTableStructure(block_.data() + program_.size, block_.size() - program_.size, &structure_);
        if (status != KT_OK) return status;
        lang_ = FindLangEntry(nullptr, &structure_);
        return kt::overlay::CheckGenProgram(program_, lang_);
    }
    // Both passes over the record, as an evaluation runs them.
    GenDecoded Decode(const GenRecordWriter &record) { return DecodeBits(record.Bytes(), record.BitCount()); }
    GenDecoded DecodeBits(const std::vector<uint8_t> &bytes, uint64_t bitCount) {
        GenDecoded out;
        uint64_t sized = 0;
        out.status = kt::overlay::DecodeGenRecord(program_, *lang_, bytes.data(), bitCount, nullptr, text_, &sized);
        if (out.status != KT_OK) return out;
        GenCollectSink sink;
        uint64_t count = 0;
        out.status = kt::overlay::DecodeGenRecord(program_, *lang_, bytes.data(), bitCount, &sink, text_, &count);
        EXPECT_EQ(count, sized);
        EXPECT_EQ(sink.values.size(), count);
        out.values = sink.values;
        return out;
    }

    std::vector<uint8_t> block_;
    kt::overlay::GenProgram program_;
    TableStructure structure_{};
    const LangEntry *lang_ = nullptr;
    kt::overlay::GenText text_;
};

}  // namespace kt::test
