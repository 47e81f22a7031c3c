// The generic plugin when memory runs out at each allocation in turn, of
// its initialisation and of an evaluation: every failure is -1001 with
// nothing left allocated and no definition (or no items).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/memory_fixture.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/temp_dir.h"
#include "tests/overlay/gen_plugin_fixture.h"

namespace {

using kt::test::GenProgramWriter;
using kt::test::GenRecordWriter;

// Checks that GenPlugin gives back all it took when the heap runs out part way through a call.
// SetUp starts the library under kLimit, writes a block to a temporary file and points set_ at it.
// Squeeze then repeats one plugin call with 16 bytes more room each time until the call succeeds.
// Both tests go on to inspect what that last, successful call left in set_.
class GenPluginMemory : public kt::test::MemoryTest {
protected:
    static constexpr uint64_t kLimit = 4000000;
    static constexpr uint64_t kBlockOffset = 16;

    void SetUp() override {
        // Squeeze works out the free heap from kLimit, so the library has to run under this same
        // value.
        settings_.Set("MemLimit", std::to_string(kLimit));
        BeginWith("Plain");
        ASSERT_TRUE(dir_.ok());
        // The block at offset 16 of a file, as the reader finds it.
        const std::vector<uint8_t> block = kt::test::WithBlockSize(kt::test::GenBlock(
            GenProgramWriter().ImputeNext(0).Padded(0, 5).Alphabet(0, "AB").Pair(1).Date(1, "yyyy").End().Bytes(),
            {{"ENG", "Set",
              {{"T0", {{"A", 1, {"a", "b", "c"}}, {"B", 5, {}}, {"C", 2, {}}}},
               {"T1", {{"D", 3, {}}, {"E", 3, {}}, {"F", 8, {}}}}}}}));
        std::vector<uint8_t> file(kBlockOffset, 0);
        file.insert(file.end(), block.begin(), block.end());
        const std::string path = dir_.Join("gen.bin");
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        set_.hFile = fd;
        set_.qwPluginDataOffset = kBlockOffset;
        set_.qwFileSize = file.size();
        // Follows the program step by step: 2 mark bits for ImputeNext, the number 3, then letters
        // of 2 bits each. Letter 1 is "A", 3 announces a number that picks a code text (2 is "c"),
        // and 0 ends the text. In the pair, 1 and 42 give 4.2, while 15 means no decimal point, so
        // 7 with the sign set gives -7.
        record_.Bits(1, 2).Number(3).Bits(1, 2).Bits(3, 2).Number(2).Bits(0, 2)
            .Pair(false, 1, 42, true, 15, 7).Date(2003, 1, 9);
    }
    void TearDown() override {
        GenPlugin(&set_, KT_OVD_PLUGIN_CLEAR, nullptr);
        Release();
        if (set_.hFile >= 0) ::close(set_.hFile);
        MemoryTest::TearDown();
    }
    // The name is freed here and set to null first, so that the plugin's release does not meet a
    // pointer already freed. After a failed initialise there is no definition and nothing to do.
    void Release() {
        if (set_.ptDefinition == nullptr) return;
        KTFreeFixed(set_.ptDefinition->psName);  // the reader's part
        set_.ptDefinition->psName = nullptr;
        GenPlugin(&set_, KT_OVD_PLUGIN_RELEASE, nullptr);
    }
    // Runs step with less and less memory held back until it succeeds;
    // each failure must be -1001 and leave only what check allows.
    void Squeeze(const std::function<StatusCode()> &step, const std::function<void()> &checkFailed,
                 const std::function<void()> &undo) {
        bool failed = false;
        bool succeeded = false;
        for (uint64_t room = 0; room < 16384 && !succeeded; room += 16) {
            SCOPED_TRACE(room);
            const uint64_t blocks = kt::test::Usage().qwDataCount;
            // The filler takes all but room bytes, rounded down to a multiple of 8: with 100000
            // left and room 48 it is 99952. If less than room is left it is 0 instead of wrapping
            // round.
            const uint64_t left = kLimit - kt::test::Usage().qwHeapBytes;
            void *filler = _AllocFixed(0, (left > room ? left - room : 0) & ~uint64_t{7});
            // When the filler itself does not fit, the step is not run; the next round asks for a
            // smaller filler.
            if (filler == nullptr) continue;
            const StatusCode status = step();
            // Freed before the checks, because the block count they compare with was taken before
            // the filler existed.
            KTFreeFixed(filler);
            if (status == KT_OK) {
                succeeded = true;
                break;
            }
            failed = true;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
            checkFailed();
            ASSERT_EQ(kt::test::Usage().qwDataCount, blocks);
            undo();
        }
        // Without a failure the checks above never ran; without a success the step needs more room
        // than the loop offers.
        EXPECT_TRUE(failed);
        EXPECT_TRUE(succeeded);
    }

    kt::test::TempDir dir_;
    OverlayDataSet set_{};
    GenRecordWriter record_;
};

TEST_F(GenPluginMemory, Initialise) {
    Squeeze([&] { return GenPlugin(&set_, KT_OVD_PLUGIN_INITIALISE, "GEN-X"); },
            [&] { EXPECT_EQ(set_.ptDefinition, nullptr); }, [] {});
    ASSERT_NE(set_.ptDefinition, nullptr);
    // Padded, Alphabet and Date describe one field each and Pair two; ImputeNext describes none.
    EXPECT_EQ(set_.ptDefinition->qwFieldCount, 5u);
}

TEST_F(GenPluginMemory, Evaluate) {
    ASSERT_EQ(GenPlugin(&set_, KT_OVD_PLUGIN_INITIALISE, "GEN-X"), KT_OK);
    set_.qwBitLength = record_.BitCount();
    // The first evaluation grows the plugin's scratch text, which it keeps:
    // evaluate once with enough memory, then squeeze.
    ASSERT_EQ(GenPlugin(&set_, KT_OVD_PLUGIN_EVALUATE, record_.Bytes().data()), KT_OK);
    // Squeeze has to start from a set without items, the state a failed evaluation must also
    // leave, or its block counts could not be compared.
    GenPlugin(&set_, KT_OVD_PLUGIN_CLEAR, nullptr);
    Squeeze([&] { return GenPlugin(&set_, KT_OVD_PLUGIN_EVALUATE, record_.Bytes().data()); },
            [&] {
                EXPECT_EQ(set_.qwItemCount, 0u);
                EXPECT_EQ(set_.ptItems, nullptr);
            },
            [] {});
    ASSERT_EQ(set_.qwItemCount, 1u);
    std::vector<std::string> texts;
    for (uint64_t v = 0; v < set_.ptItems[0].qwValueCount; ++v) texts.push_back(set_.ptItems[0].ptValues[v].psValue);
    EXPECT_EQ(texts, (std::vector<std::string>{"00003", "Ac", "4.2", "-7", "20030109"}));
}

}  // namespace
