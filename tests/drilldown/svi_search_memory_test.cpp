// A drill-down search under a tight memory limit: a reader over an index of
// 200 keys in memory, opened afresh for each attempt so that its walk lists
// (kt::Vector, grown by the first search) are made under the limit. The heap
// limit is set a little above what is held before the search and raised
// step by step: every search the limit stops answers -1001 and leaves no
// results, the same reader then finds every key with room, and closing it
// gives back every byte the statistics counted (the sanitizer checks the
// global heap at exit).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drilldown/svi_seam.h"
#include "kt_sieve.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"
#include "support/writers/sieve_golden.h"
#include "support/writers/sieve_index_writer.h"

namespace {

using kt::test::SetHeapLimit;
using kt::test::Usage;
using kt::test::UsageFields;

constexpr uint32_t kMemoryKeyCount = 200;

// The keys of the index, in order: KEY000 to KEY199.
std::vector<std::string> MemoryKeys() {
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < kMemoryKeyCount; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "KEY%03u", i);
        keys.push_back(key);
    }
    return keys;
}

// An index of the keys in a tree of node capacity 4, each key with one link
// to one object reference.
std::vector<uint8_t> MemoryIndex() {
    kt::test::SieveIndexWriter writer;
    writer.AddEntry(kt::test::kSieveStreet, {std::string("A ST"), 0x9000});
    kt::test::SieveBitmapSpec bitmap;
    bitmap.entries = {0};
    writer.AddBitmap(kt::test::kSieveStreet, bitmap);
    std::vector<kt::test::SieveKeySpec> specs;
    uint32_t position = 0x1000;
    for (const std::string &key : MemoryKeys()) {
        kt::test::SieveLinkSpec link;
        link.street = 0;
        link.refs.push_back({position});
        position += 0x40;
        specs.push_back(kt::test::SieveKeySpec{key, {link}});
    }
    writer.AddKeys(std::move(specs), 4);
    return writer.AppendTo(kt::test::DictionaryWriter());
}

struct MemorySearch {
    StatusCode status = KT_OK;
    uint32_t resultCount = 0;
    std::vector<std::string> keys;
};

MemorySearch SearchKeys(SieveReader *reader) {
    SviSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_SVI_SEARCH;
    request.ptReader = reader;
    request.dwRestart = 1;
    request.pszText = "KEY";
    request.dwMaxResults = 2 * kMemoryKeyCount;
    MemorySearch search;
    search.status = KTSVIAccess(&request);
    search.resultCount = reader->resultCount;
    for (uint32_t i = 0; request.ptResults != nullptr && i < reader->resultCount; ++i) {
        search.keys.push_back(request.ptResults[i].szKey);
    }
    return search;
}

// The plain allocator with statistics, so that the heap limit meets every
// allocation of the search.
class SviSearchMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(SviSearchMemory, SearchStoppedByTheLimitAnswersNoMemoryAndTheReaderGoesOn) {
    const std::vector<uint8_t> index = MemoryIndex();
    kt::svi::SeamOpenOptions options;
    options.mainBytes = index;
    const std::vector<std::string> expected = MemoryKeys();
    const MemUsage before = Usage();

    int refused = 0;
    bool found = false;
    for (uint64_t room = 0; room <= (1u << 20) && !found; room += 64) {
        SCOPED_TRACE(room);
        SieveReader *reader = nullptr;
        ASSERT_EQ(kt::svi::OpenReaderFromBytes(options, &reader), KT_OK);
        const uint64_t limit = Usage().qwLimit;
        SetHeapLimit(Usage().qwHeapBytes + room);
        const MemorySearch limited = SearchKeys(reader);
        SetHeapLimit(limit);
        if (limited.status == KT_OK) {
            EXPECT_EQ(limited.keys, expected);
            found = true;
        } else {
            ++refused;
            EXPECT_EQ(limited.status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(limited.resultCount, 0u) << "a stopped search leaves no results";
            // The reader goes on: with room every key is found.
            const MemorySearch again = SearchKeys(reader);
            ASSERT_EQ(again.status, KT_OK);
            EXPECT_EQ(again.keys, expected);
        }
        kt::svi::CloseReaderFromBytes(&reader);
        ASSERT_EQ(UsageFields(Usage()), UsageFields(before)) << "closing the reader gives back every counted byte";
    }
    EXPECT_TRUE(found) << "the search fits once the limit leaves room enough";
    EXPECT_GT(refused, 0) << "no room at all stops the search";
}

}  // namespace
