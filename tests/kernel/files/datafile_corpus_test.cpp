// Replays the seed corpora of the ini fuzz targets (ini text, tail block,
// head block) through the same drivers, and a few damaged variants of each
// seed: every input gives a result whose invariants hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz/ini_fuzz_drivers.h"
#include "support/kernel_fixture.h"

namespace {

namespace fs = std::filesystem;

using Driver = bool (*)(const uint8_t *, size_t);

std::vector<std::vector<uint8_t>> Corpus(const char *name) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / name;
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

class IniCorpusTest : public kt::test::KernelTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(IniCorpusTest, SeedsAndTheirDamagedFormsKeepTheInvariants) {
    const std::string name = GetParam();
    const Driver driver = name == "ini_text" ? kt::test::DriveIniText
                          : name == "tail_block" ? kt::test::DriveTailBlock
                                                 : kt::test::DriveHeadBlock;
    const auto inputs = Corpus(name.c_str());
    ASSERT_FALSE(inputs.empty());
    for (const auto &input : inputs) {
        EXPECT_TRUE(driver(input.data(), input.size()));
        // Every prefix, and each byte inverted in turn.
        for (size_t cut = 0; cut < input.size(); ++cut) EXPECT_TRUE(driver(input.data(), cut)) << "cut " << cut;
        for (size_t i = 0; i < input.size(); ++i) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(driver(damaged.data(), damaged.size())) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, IniCorpusTest, ::testing::Values("ini_text", "tail_block", "head_block"));

}  // namespace
