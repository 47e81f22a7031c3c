// Opening additional data set files: what the record keeps of the header,
// its dictionary inside the file or beside it, and damaged files, which
// give statuses and leave the instance's chain as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ads_fixture.h"

namespace {

using kt::store::AdsRecord;
using kt::store::StoreInstance;
using kt::test::AdsWriter;

// The members are built before SetUp() runs, so the street and its words are already in the tree
// and the dictionary when SetUp() writes the main data set.
class AdsOpen : public kt::test::AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        WriteDataSet(tree_, dict_);
    }
    // A set of one person below the street, tagged with a word of its own
    // dictionary and one of the main dictionary.
    std::vector<uint8_t> Build(AdsWriter &ads) {
        ads.SetFlags(0x0204);
        ads.Below(street_).Child(KT_OBJ_PERSON).Tag(0, {"SMITH"}).Tag(1, std::vector<kt::test::TreeWord>{main_});
        return ads.Build();
    }

    // The order of these declarations matters, since C++ initialises members in that order: the
    // tree writer takes the dictionary, the street is a node of that tree, and main_ is asked of
    // ads_ after the tree has used LONDON.
    kt::test::DictionaryWriter dict_;
    kt::test::TreeWriter tree_{dict_};
    kt::test::TreeWriter::Node street_ =
        tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    AdsWriter ads_{dict_};
    kt::test::TreeWord main_ = ads_.MainWord("LONDON");
};

TEST_F(AdsOpen, TheRecordKeepsTheHeaderAndReadsWordsOfBothDictionaries) {
    for (bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "dictionary inside the file" : "dictionary beside it");
        AdsWriter ads(dict_);
        // The fixture's main_ came from ads_, so each round takes the word again from the writer
        // that builds its own file.
        const kt::test::TreeWord main = ads.MainWord("LONDON");
        ads.EmbedDictionary(embedded);
        ads.Below(street_).Child(KT_OBJ_PERSON).Tag(0, {"SMITH"}).Tag(1, std::vector<kt::test::TreeWord>{main});
        ads.SetFlags(0x0204);
        WriteSet(ads, "set", !embedded);
        StoreInstance *instance = OpenOk();
        AdsRecord *record = nullptr;
        ASSERT_EQ(AddSet(instance, "set", &record), KT_OK);
        EXPECT_EQ(record->dwFlags, 0x0204u);
        EXPECT_EQ(record->iAncillary, 0);
        EXPECT_EQ(record->dwHeaderEnd, ads.HeaderBlockEnd());
        EXPECT_EQ(record->dwChildSetOffset, ads.ChildSetOffset());
        EXPECT_EQ(record->tDataCache.qwBase, ads.DataStart());
        // The index start is kept relative to the end of the header block, unlike the data base
        // and the child-set offset, which are compared with plain file offsets. With a header
        // block ending at 100 and an index at 160, the record holds 60.
        EXPECT_EQ(record->qwIndexStart, ads.IndexStart() - ads.HeaderBlockEnd());
        // An embedded dictionary follows directly on the data area; 0 stands for a dictionary
        // outside the file.
        EXPECT_EQ(record->dwDictOffset, embedded ? ads.DataStart() + ads.DataLength() : 0u);
        ASSERT_NE(record->pbyAfterText, nullptr);
        EXPECT_EQ(*record->pbyAfterText, 0xa5);
        kt::store::MutTable *dictionary = nullptr;
        EXPECT_EQ(kt::store::GetIndexDetailsForAds(record, &dictionary), KT_OK);
        EXPECT_EQ(dictionary, &record->tDict);
        // The main dictionary hangs behind the set's own table as its secondary. The tags below
        // depend on this link: SMITH is a word of the set's dictionary, LONDON one of the main
        // dictionary.
        EXPECT_EQ(dictionary->ptSecondary, instance->ptDict);

        // The set's positions begin where the main tree's end, so the tree size is the position of
        // the set's first object, the person.
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, tree_.TreeSize()), KT_OK);
        const kt::store::CacheObject *person = instance->ptStack;
        ASSERT_EQ(person->wTagCount, 2u);
        EXPECT_STREQ(person->ptTag[0].sTagData, "SMITH");
        EXPECT_STREQ(person->ptTag[1].sTagData, "LONDON");
        Close(instance);
    }
}

TEST_F(AdsOpen, DamagedFilesGiveStatusesAndLeaveTheChainAsItWas) {
    std::vector<uint8_t> good = Build(ads_);
    // The places the cases damage: h is where the header block ends and the delta row count
    // stands, q the child-set table with its entry count in front, t the end of the data area,
    // where the dictionary begins.
    const uint64_t h = ads_.HeaderBlockEnd();
    const uint64_t q = ads_.ChildSetOffset();
    const uint64_t t = ads_.DataStart() + ads_.DataLength();
    // Writes the lowest byte first and in place: 0x10000 becomes the bytes 00 00 01 00, and the
    // file keeps its length.
    auto u32 = [](std::vector<uint8_t> &file, uint64_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto u16 = [](std::vector<uint8_t> &file, uint64_t at, uint16_t value) {
        file[at] = static_cast<uint8_t>(value);
        file[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
        StatusCode status;
    };
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Several values lie one past a limit: size + 1 for the end of the file, t + 1 for the end of
    // the data area, 33 for a width of 32 bits. In the first child-set entry, q + 4 is the
    // selector width and q + 8 the number of values.
    const Case cases[] = {
        {"a file shorter than its header", [](std::vector<uint8_t> &f) { f.resize(20); }, KT_ERR_READ_SEEK},
        {"a header block ending inside the header", [&](std::vector<uint8_t> &f) { u32(f, 4, 29); },
         KT_ERR_LL2_INCONSISTENT},
        {"a header block ending beyond the file", [&](std::vector<uint8_t> &f) { u32(f, 4, size + 1); },
         KT_ERR_LL2_INCONSISTENT},
        {"a data area starting beyond its end", [&](std::vector<uint8_t> &f) { u32(f, 12, static_cast<uint32_t>(t + 1)); },
         KT_ERR_LL2_INCONSISTENT},
        {"a dictionary beyond the file", [&](std::vector<uint8_t> &f) { u32(f, 16, size + 1); },
         KT_ERR_LL2_INCONSISTENT},
        {"a child-set table behind the data area", [&](std::vector<uint8_t> &f) { u32(f, 8, static_cast<uint32_t>(t)); },
         KT_ERR_LL2_INCONSISTENT},
        {"more delta rows than a table may have", [&](std::vector<uint8_t> &f) { u32(f, h, 0x10000); },
         KT_ERR_LL2_INCONSISTENT},
        {"more delta rows than the file holds", [&](std::vector<uint8_t> &f) { u32(f, h, size / 13); },
         KT_ERR_LL2_INCONSISTENT},
        {"a prefix longer than 32 bits", [&](std::vector<uint8_t> &f) { f[h + 4] = 33; }, KT_ERR_LL2_INCONSISTENT},
        {"more child-set entries than bytes", [&](std::vector<uint8_t> &f) { u32(f, q, 1000); },
         KT_ERR_LL2_INCONSISTENT},
        {"a child-set entry of 66 values", [&](std::vector<uint8_t> &f) { u16(f, q + 8, 66); },
         KT_ERR_LL2_INCONSISTENT},
        {"a child-set entry without values", [&](std::vector<uint8_t> &f) { u16(f, q + 8, 0); },
         KT_ERR_LL2_INCONSISTENT},
        {"a selector wider than 32 bits", [&](std::vector<uint8_t> &f) { u16(f, q + 4, 33); },
         KT_ERR_LL2_INCONSISTENT},
        {"a damaged dictionary block", [&](std::vector<uint8_t> &f) { u32(f, t + 16, 0x7fffffff); }, KT_ERR_READ_SEEK},
    };
    // One instance takes all the cases, so anything a failed add left behind would be met by the
    // next one.
    StoreInstance *instance = OpenOk();
    ASSERT_NE(instance, nullptr);
    for (const Case &c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        WriteBytes("bad.ads", file);
        EXPECT_EQ(AddSet(instance, "bad"), c.status) << c.what;
        EXPECT_EQ(instance->ptAdsChain, nullptr) << c.what;
    }
    // The undamaged file opens.
    WriteBytes("bad.ads", good);
    // This name failed in every case above. Adding a name that is open already is refused, so
    // KT_OK also shows that no failed add kept it.
    EXPECT_EQ(AddSet(instance, "bad"), KT_OK);
}

}  // namespace
