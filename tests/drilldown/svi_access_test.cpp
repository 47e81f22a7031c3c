// KTSVIAccess as a host calls it: unknown codes, a reader opened beside a
// store instance on a data set written to disk (dictionary on file or in
// memory; with additional data sets), its capability word, searches and
// results built from link references, opens that fail and leave nothing
// behind, and opens and searches under a memory limit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drilldown/svi_reader.h"
#include "kt_memory.h"
#include "kt_sieve.h"
#include "kt_status_kernel.h"
#include "kt_status_registry.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_golden.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SieveDataSet;
using kt::test::SieveDictionaryPlace;
using kt::test::SieveHost;

SviSearchRequest AccessSearch(SieveReader *reader, const char *text, uint32_t maximum = 50) {
    SviSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_SVI_SEARCH;
    request.ptReader = reader;
    request.dwRestart = 1;
    request.pszText = text;
    request.dwMaxResults = maximum;
    KTSVIAccess(&request);
    return request;
}

std::vector<std::string> AccessKeys(const SieveResult *results, uint32_t count) {
    std::vector<std::string> keys;
    for (uint32_t i = 0; results != nullptr && i < count; ++i) keys.emplace_back(results[i].szKey);
    return keys;
}

class SviAccessTest : public kt::test::KernelTest {
protected:
    kt::test::TempDir dir_;
    SieveDataSet set_{dir_.path()};
};

TEST_F(SviAccessTest, UnknownFunctionCodes) {
    for (uint32_t code : {5u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        RequestBlock request{};
        request.qwSize = sizeof request;
        request.dwFunction = code;
        request.iStatus = 12345;
        EXPECT_EQ(KTSVIAccess(&request), KT_ERR_SIEVE_BAD_FUNCTION);
        EXPECT_EQ(request.iStatus, KT_ERR_SIEVE_BAD_FUNCTION);
    }
}

TEST_F(SviAccessTest, HandMadeIndexThroughAStore) {
    kt::test::WriteSieveGoldenDataSet(set_);
    for (SieveDictionaryPlace place : {SieveDictionaryPlace::kFile, SieveDictionaryPlace::kMemory}) {
        SCOPED_TRACE(static_cast<int>(place));
        SieveHost host(set_, place);
        ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();
        // No PO box entries and no PO box bitmap area: PO boxes come from the store.
        EXPECT_EQ(host.Capabilities(), KT_SVI_CAP_POBOXES_IN_STORE);
        EXPECT_EQ(host.Reader()->store, host.Store());

        const SviSearchRequest hi = AccessSearch(host.Reader(), "HI");
        ASSERT_EQ(hi.iStatus, KT_OK);
        EXPECT_EQ(hi.qwTotal, 2u);
        EXPECT_EQ(hi.qwCount, 2u);
        ASSERT_EQ(AccessKeys(hi.ptResults, 2), (std::vector<std::string>{"HIGH", "HILL"}));
        EXPECT_EQ(hi.ptResults[0].qwFlags, 0x60u);
        EXPECT_EQ(hi.ptResults[1].qwFlags, 0x20u);

        // Code 4: the two links in the opposite order give their results in
        // that order (keys are not part of a link).
        const SieveLink links[2] = {hi.ptResults[1].ptLinks[0], hi.ptResults[0].ptLinks[0]};
        SviLinksRequest fromLinks{};
        fromLinks.qwSize = sizeof fromLinks;
        fromLinks.dwFunction = KT_SVI_LINKS;
        fromLinks.ptReader = host.Reader();
        fromLinks.dwLinkCount = 2;
        fromLinks.ptLinks = links;
        ASSERT_EQ(KTSVIAccess(&fromLinks), KT_OK);
        ASSERT_NE(fromLinks.ptResults, nullptr);
        ASSERT_EQ(host.Reader()->resultCount, 2u);
        EXPECT_EQ(fromLinks.ptResults[0].ptRefs[0].qwDataPosition, 0x2000u);
        EXPECT_EQ(fromLinks.ptResults[0].ptLinks[0].qwStreetBitmap, 4u);
        EXPECT_EQ(fromLinks.ptResults[0].qwFlags, 0x20u);
        EXPECT_EQ(fromLinks.ptResults[1].ptRefs[0].qwDataPosition, 0x1000u);
        EXPECT_STREQ(fromLinks.ptResults[1].szKey, "");

        // A link of an index the reader does not have, or past the key's links.
        SieveLink bad[2] = {links[0], links[0]};
        bad[0].dwIndex = 3;
        bad[1].qwLinkNumber = 5;
        for (const SieveLink &link : bad) {
            fromLinks.ptLinks = &link;
            fromLinks.dwLinkCount = 1;
            EXPECT_EQ(KTSVIAccess(&fromLinks), KT_ERR_INDEX_PAST_END);
            EXPECT_EQ(fromLinks.ptResults, nullptr);
        }
    }
}

TEST_F(SviAccessTest, AdditionalIndexesAddKeysThroughTheirExtensionIndexes) {
    const kt::test::SieveTown town = kt::test::WriteSieveTown(set_, {true, false});
    SieveHost host(set_, SieveDictionaryPlace::kFile, town.adsNames);
    ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();
    ASSERT_EQ(host.Reader()->additional.size(), 2u);
    EXPECT_EQ(host.Reader()->additional[1]->relocation, static_cast<int64_t>(town.mews - town.mewsStored));

    // The main KING, then the key that set extra's extension index names.
    const SviSearchRequest king = AccessSearch(host.Reader(), "KING");
    ASSERT_EQ(king.iStatus, KT_OK);
    EXPECT_EQ(king.qwTotal, 2u);
    ASSERT_EQ(AccessKeys(king.ptResults, host.Reader()->resultCount),
              (std::vector<std::string>{"KING", "KING"}));
    EXPECT_EQ(king.ptResults[0].ptLinks[0].dwIndex, 0u);
    EXPECT_EQ(king.ptResults[1].ptLinks[0].dwIndex, 2u);
    EXPECT_EQ(king.ptResults[1].qwFlags & KT_SVI_RESULT_NO_ORG, 0u);
    ASSERT_EQ(king.ptResults[1].dwRefCount, 1u);
    EXPECT_EQ(king.ptResults[1].ptRefs[0].qwDataPosition, town.king);  // a main-tree position: not relocated
}

TEST_F(SviAccessTest, FailedOpensLeaveNothing) {
    kt::test::WriteSieveTown(set_);
    // No store instance has the data set open: the dictionary must exist.
    SieveReader *reader = reinterpret_cast<SieveReader *>(&set_);
    EXPECT_EQ(set_.OpenReader(nullptr, &reader), KT_ERR_SHU_NOT_FOUND);
    EXPECT_EQ(reader, nullptr);

    // A store on another base name does not serve this one.
    void *store = nullptr;
    ASSERT_EQ(set_.OpenStore(&store, SieveDictionaryPlace::kFile), KT_OK);
    SieveDataSet other(dir_.path(), "nosuch");
    reader = reinterpret_cast<SieveReader *>(&set_);
    EXPECT_EQ(other.OpenReader(store, &reader), KT_ERR_SHU_NOT_FOUND);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(SieveDataSet::CloseStore(&store), KT_OK);

    // A damaged index header: a key tree deeper than the format.
    SieveDataSet damaged(dir_.path(), "damaged");
    kt::test::WriteSieveTown(damaged);
    {
        std::fstream file(dir_.Join("damaged.tpx"), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        file.seekp(38);
        file.put(static_cast<char>(65));
    }
    ASSERT_EQ(damaged.OpenStore(&store, SieveDictionaryPlace::kFile), KT_OK);
    EXPECT_EQ(damaged.OpenReader(store, &reader), KT_ERR_READ_SEEK);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(SieveDataSet::CloseStore(&store), KT_OK);

    // Afterwards the data set opens as usual, and closes.
    SieveHost host(set_, SieveDictionaryPlace::kFile);
    EXPECT_TRUE(host.Ok());
}

// Opens and searches with less and less memory left: every failure is
// -1001 with nothing left allocated, until the call succeeds.
class SviAccessSqueezeTest : public kt::test::LimitedMemoryTest<8000000> {};

TEST_F(SviAccessSqueezeTest, OpenAndSearchUnderAMemoryLimit) {
    kt::test::TempDir dir;
    SieveDataSet set(dir.path());
    const kt::test::SieveTown town = kt::test::WriteSieveTown(set, {true, false});
    void *store = nullptr;
    ASSERT_EQ(set.OpenStore(&store, SieveDictionaryPlace::kFile, town.adsNames), KT_OK);
    bool failed = false;
    // The store keeps the buffer of its answer to the first request for its
    // additional data sets (a store's block, reused by later requests): the
    // one open that fails after that request leaves it, and no other block.
    uint64_t storeBlocks = 0;
    SieveReader *reader = nullptr;
    for (uint64_t room = 0; room < 400000 && reader == nullptr; room += 128) {
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        const StatusCode status = set.OpenReader(store, &reader);
        if (status != KT_OK) {
            failed = true;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(reader, nullptr);
            const uint64_t left = kt::test::Usage().qwDataCount - (blocks + 1);
            EXPECT_LE(left, 1u);
            storeBlocks += left;
        }
        KTFreeFixed(filler);
    }
    EXPECT_LE(storeBlocks, 1u);
    EXPECT_TRUE(failed);
    ASSERT_NE(reader, nullptr);

    bool searchFailed = false;
    bool searched = false;
    for (uint64_t room = 0; room < 400000 && !searched; room += 64) {
        ClearMatchReferences(reader);
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        const SviSearchRequest request = AccessSearch(reader, "K");
        if (request.iStatus == KT_OK) {
            searched = true;
            EXPECT_EQ(request.qwTotal, 2u);
        } else {
            searchFailed = true;
            EXPECT_EQ(request.iStatus, KT_ERR_NO_MEMORY);
            EXPECT_EQ(request.ptResults, nullptr);
            EXPECT_EQ(reader->resultCount, 0u);
            // Matched keys may keep their array; nothing else stays.
            EXPECT_LE(kt::test::Usage().qwDataCount, blocks + 2);
        }
        KTFreeFixed(filler);
    }
    EXPECT_TRUE(searchFailed);
    EXPECT_TRUE(searched);
    EXPECT_EQ(SieveDataSet::CloseReader(&reader), KT_OK);
    EXPECT_EQ(SieveDataSet::CloseStore(&store), KT_OK);
}

}  // namespace
