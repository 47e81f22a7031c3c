// Loading a dictionary block: the fields each loader sets, where the index
// and the alias area live, damaged headers, memory running out at every
// allocation, and the per-instance copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using kt::store::MutTable;
using kt::test::DictionaryWriter;
using kt::test::LoadedDictionary;
using Mode = LoadedDictionary::Mode;

// Loads dictionary blocks in three ways, from the file with a separate index block, as an image up
// to the index, and as an image of the whole block, and compares the MutTable each way leaves
// behind. LoadedDictionary does the loading for most tests; the failure and memory tests also call
// the loaders directly. The pointers to read from and the blocks a table owns are separate fields,
// and much of the checking is about which of them are set, shared or null. Damaged headers are
// made by overwriting 32-bit fields, lowest byte first.
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A small block with a value in each part the loaders look at: boundary, tree size, two words that
// become entries 0 and 1, and an alias area.
DictionaryWriter SampleWriter() {
    DictionaryWriter writer;
    writer.SetBoundary(300);
    writer.SetTreeSize(4321);
    writer.AddWord("HIGH");
    writer.AddWord("STREET");
    writer.AddAlias(3, 1, 0, "STREET", 1, "ST");
    return writer;
}

class DictionaryLoadTest : public kt::test::KernelTest {};

TEST_F(DictionaryLoadTest, EachLoaderSetsTheHeaderFields) {
    const std::vector<uint8_t> block = SampleWriter().Build();
    // The word records start after the 256-byte header: 256 + 10 + 12 = 278.
    const uint64_t wordEnd = 256 + (6 + 4) + (6 + 6);  // two records, 6-byte headers
    // Two index entries of four bytes each, so the index ends at 286, where the alias area begins.
    const uint64_t indexEnd = wordEnd + 8;
    // What differs between the loaders. The index image stops at byte 286, so its alias area needs
    // a block of its own; only the whole image already contains it.
    struct Case {
        Mode mode;
        uint64_t imageSize;
        int32_t wholeFile;
        bool aliasInImage;
    } cases[] = {
        {Mode::kFile, 0, 0, false},
        {Mode::kImageIndex, indexEnd, 0, false},
        {Mode::kImageWhole, block.size(), 1, true},
    };
    for (const Case &c : cases) {
        LoadedDictionary dict(block, c.mode);
        ASSERT_EQ(dict.status(), KT_OK);
        const MutTable &t = dict.table();
        EXPECT_EQ(t.qwTreeSize, 4321u);
        EXPECT_EQ(t.qwBoundary, 300u);
        EXPECT_EQ(t.qwWordEnd, wordEnd);
        EXPECT_EQ(t.qwIndexEntries, 2u);
        EXPECT_EQ(t.dwEntryRow, 0u);
        EXPECT_EQ(t.hFile, dict.handle());
        EXPECT_EQ(t.qwImageSize, c.imageSize);
        EXPECT_EQ(t.bWholeFile, c.wholeFile);
        EXPECT_EQ(t.pbyImage == nullptr, c.mode == Mode::kFile);
        // With an image the index is a pointer into it and no index block exists. Without one the
        // table reads from the index block it owns.
        if (t.pbyImage != nullptr) {
            EXPECT_EQ(t.pbyIndex, t.pbyImage + wordEnd);
            EXPECT_EQ(t.pbyIndexBlock, nullptr);
        } else {
            EXPECT_EQ(t.pbyIndex, t.pbyIndexBlock);
        }
        ASSERT_NE(t.pbyAlias, nullptr);
        EXPECT_EQ(t.qwAliasSize, block.size() - indexEnd);
        // A null alias block beside a valid alias pointer means that the area lies inside the
        // image and must not be freed on its own.
        EXPECT_EQ(t.pbyAliasBlock == nullptr, c.aliasInImage);
        if (c.aliasInImage) {
            EXPECT_EQ(t.pbyAlias, t.pbyImage + indexEnd);
        }
        EXPECT_EQ(std::memcmp(t.pbyAlias, block.data() + indexEnd, t.qwAliasSize), 0);
    }
}

TEST_F(DictionaryLoadTest, AliasAreaOfAnotherFormatIsDropped) {
    DictionaryWriter writer = SampleWriter();
    writer.SetAliasFormatWord(1);
    // The whole image still contains the bytes of the area, yet the table must not point to them
    // in this mode either.
    for (Mode mode : {Mode::kFile, Mode::kImageIndex, Mode::kImageWhole}) {
        LoadedDictionary dict(writer.Build(), mode);
        ASSERT_EQ(dict.status(), KT_OK);
        EXPECT_EQ(dict.table().pbyAlias, nullptr);
        EXPECT_EQ(dict.table().pbyAliasBlock, nullptr);
        EXPECT_EQ(dict.table().qwAliasSize, 0u);
    }
}

TEST_F(DictionaryLoadTest, NoAliasAreaAndNoWords) {
    DictionaryWriter writer;
    for (Mode mode : {Mode::kFile, Mode::kImageIndex, Mode::kImageWhole}) {
        LoadedDictionary dict(writer.Build(), mode);
        ASSERT_EQ(dict.status(), KT_OK);
        EXPECT_EQ(dict.table().pbyAlias, nullptr);
        EXPECT_EQ(dict.table().qwIndexEntries, 0u);
        // Without words there is no index to point to, so reading even entry 0 has to fail by the
        // entry count and not by a read.
        EXPECT_EQ(dict.table().pbyIndex, nullptr);
        char word[8];
        EXPECT_EQ(kt::store::ReadDict(0, 0, word, sizeof word, &dict.table()), KT_ERR_LL2_BAD_WORD);
    }
}

// A header whose sizes do not fit the file is a read failure, before any
// block is allocated for them.
TEST_F(DictionaryLoadTest, DamagedHeadersAreReadFailures) {
    const std::vector<uint8_t> good = SampleWriter().Build();
    // Each row damages one header field of a fresh copy. An index end of 256, for example, lies
    // before the end of the word records at 278; the other values point far past the end of the
    // file.
    struct Case {
        const char *name;
        size_t field;
        uint32_t value;
    } cases[] = {
        {"index ends before the word records", 16, 256},
        {"index beyond the file", 16, 0x7fffffff},
        {"word records beyond the file", 12, 0x7ffffff0},
        {"alias area starts after the block", 62, 0x7fffffff},
        {"block beyond the file", 0, 0xfffffff0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.field, c.value);
        for (Mode mode : {Mode::kFile, Mode::kImageIndex, Mode::kImageWhole}) {
            LoadedDictionary dict(bytes, mode);
            EXPECT_EQ(dict.status(), KT_ERR_READ_SEEK) << c.name;
            // Null blocks after the failure show that the table is left with nothing to free.
            EXPECT_EQ(dict.table().pbyIndexBlock, nullptr);
            EXPECT_EQ(dict.table().pbyImageBlock, nullptr);
        }
    }
    for (Mode mode : {Mode::kFile, Mode::kImageWhole}) {
        // One byte less than the 256-byte header.
        LoadedDictionary shortFile(std::vector<uint8_t>(good.begin(), good.begin() + 255), mode);
        EXPECT_EQ(shortFile.status(), KT_ERR_READ_SEEK);
        LoadedDictionary baseBeyond(good, mode, 0);
        // A base equal to the file size leaves no byte to read, so even an undamaged block fails.
        baseBeyond.table().qwBase = good.size();
        EXPECT_EQ(kt::store::SetupMutTable(&baseBeyond.table(), baseBeyond.handle()), KT_ERR_READ_SEEK);
    }
    MutTable table;
    // A handle that is not open has to give the same status as a short file.
    EXPECT_EQ(kt::store::SetupMutTable(&table, -1), KT_ERR_READ_SEEK);
    EXPECT_EQ(kt::store::LoadTpxImage(&table, -1, 2), KT_ERR_READ_SEEK);
}

TEST_F(DictionaryLoadTest, InstanceCopySharesTheBlocks) {
    DictionaryWriter writer = SampleWriter();
    for (Mode mode : {Mode::kFile, Mode::kImageWhole}) {
        LoadedDictionary dict(writer.Build(), mode);
        ASSERT_EQ(dict.status(), KT_OK);
        MutTable &shared = dict.table();
        // The display flag, the secondary table and the base name get values of their own here, so
        // that the checks below can tell a field that was reset from one that was copied.
        shared.bDisplay = 1;
        MutTable other;
        shared.ptSecondary = &other;
        std::strcpy(shared.sBaseName, "base");
        // The copy gets its own descriptor, which is closed at the end of the round; the shared
        // table keeps using the first one.
        const int handle = dup(dict.handle());
        MutTable copy;
        kt::store::CopyMutTableForInstance(&copy, &shared, handle);
        EXPECT_EQ(copy.pbyImage, shared.pbyImage);
        EXPECT_EQ(copy.qwImageSize, shared.qwImageSize);
        EXPECT_EQ(copy.pbyIndex, shared.pbyIndex);
        EXPECT_EQ(copy.qwIndexEntries, shared.qwIndexEntries);
        EXPECT_EQ(copy.qwTreeSize, shared.qwTreeSize);
        EXPECT_EQ(copy.qwBoundary, shared.qwBoundary);
        EXPECT_EQ(copy.qwWordEnd, shared.qwWordEnd);
        EXPECT_EQ(copy.qwBase, shared.qwBase);
        EXPECT_EQ(copy.bWholeFile, shared.bWholeFile);
        EXPECT_EQ(copy.dwEntryRow, shared.dwEntryRow);
        EXPECT_EQ(copy.pbyAlias, shared.pbyAlias);
        EXPECT_EQ(copy.qwAliasSize, shared.qwAliasSize);
        EXPECT_EQ(copy.hFile, handle);
        EXPECT_EQ(copy.bDisplay, 0);
        EXPECT_EQ(copy.ptSecondary, nullptr);
        // The block pointers stand for ownership. They stay null in the copy, although its image,
        // index and alias pointers are the shared ones, so that freeing the copy cannot free the
        // shared blocks.
        EXPECT_EQ(copy.pbyIndexBlock, nullptr);
        EXPECT_EQ(copy.pbyAliasBlock, nullptr);
        EXPECT_EQ(copy.pbyImageBlock, nullptr);
        // The alias search state is not shared; each instance sets up its own over the shared
        // area, as done further down.
        EXPECT_EQ(copy.tAlias.ptLevels, nullptr);
        EXPECT_STREQ(copy.sBaseName, "");
        // Put back while other still exists: it is declared after dict and so is destroyed first,
        // which would leave the shared table with a dangling pointer.
        shared.ptSecondary = nullptr;
        shared.bDisplay = 0;

        char word[16];
        ASSERT_EQ(kt::store::ReadDict(1, 0, word, sizeof word, &copy), KT_OK);
        EXPECT_STREQ(word, "STREET");
        // Freeing the copy's blocks leaves the shared table's alone.
        ASSERT_EQ(kt::store::SetupAlias(&copy.tAlias, copy.pbyAlias, copy.qwAliasSize), KT_OK);
        kt::store::FreeMutTableBlocks(&copy);
        EXPECT_EQ(copy.tAlias.ptLevels, nullptr);
        // The shared table can still read its words, so the copy released only its own search
        // state.
        ASSERT_EQ(kt::store::ReadDict(0, 0, word, sizeof word, &shared), KT_OK);
        EXPECT_STREQ(word, "HIGH");
        close(handle);
    }
}

class DictionaryLoadMemoryTest : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }  // statistics on, so that the limit counts
};

// Every allocation of every loader fails in turn: each failure is -1001 and
// leaves nothing allocated; enough memory loads the table.
TEST_F(DictionaryLoadMemoryTest, RunningOutFreesEverything) {
    DictionaryWriter writer = SampleWriter();
    // A larger index makes its allocation need more room, so that the limit fails it over many
    // rounds before the next allocation is reached.
    writer.PadIndexTo(5000);
    const std::vector<uint8_t> block = writer.Build();
    kt::test::TempDir dir;
    const std::string path = dir.WriteFile("d.tpx", std::string(block.begin(), block.end()));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Mode 0 is the loader that reads from the file, 1 the image up to the index and 2 the whole
    // image.
    for (int mode = 0; mode <= 2; ++mode) {
        int failures = 0;
        // Raises the room by 64 bytes a round until the load succeeds. Each round starts with a
        // new table, so nothing is carried over from a failed one.
        for (uint64_t room = 0;; room += 64) {
            MutTable table;
            const MemUsage before = kt::test::Usage();
            gdwMaxMemBytes = gdwUsedMemBytes + room;
            const StatusCode status =
                mode == 0 ? kt::store::SetupMutTable(&table, fd) : kt::store::LoadTpxImage(&table, fd, mode);
            // Lifted at once, so that the checks and the freeing below do not run under the limit.
            gdwMaxMemBytes = 0xFFFFFFFFu;
            if (status == KT_OK) {
                kt::store::FreeMutTableBlocks(&table);
                break;
            }
            ++failures;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY) << "mode " << mode << " room " << room;
            // The same number of heap allocations as before the call shows that blocks obtained
            // before the failing one were given back.
            EXPECT_EQ(kt::test::Usage().qwHeapAllocs, before.qwHeapAllocs) << "mode " << mode << " room " << room;
            EXPECT_EQ(table.pbyIndexBlock, nullptr);
            EXPECT_EQ(table.pbyImageBlock, nullptr);
            EXPECT_EQ(table.pbyAliasBlock, nullptr);
            // Bounds the loop: a load that still fails with the block's size and 4096 bytes to
            // spare is taken as an error.
            ASSERT_LT(room, block.size() + 4096);
        }
        // Index block (or image), then the alias block unless it lies in
        // the whole-file image.
        EXPECT_GE(failures, mode == 2 ? 1 : 2) << "mode " << mode;
    }
    close(fd);
}

}  // namespace
