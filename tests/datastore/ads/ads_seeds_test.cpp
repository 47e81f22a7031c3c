// The seeds of the additional data set fuzz target: sets written here below
// the fuzz target's fixed main data set (run the disabled tests to write the
// seeds again and to print the main data set's bytes for the target), and
// checked to open beside it with every object reached by the moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kt_match.h"
#include "support/ads_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::AdsWriter;
using kt::test::TreeWriter;
using Bytes = std::vector<uint8_t>;

// The path lies in the source tree, so DISABLED_Write replaces the very files that the other tests
// compare with.
const std::filesystem::path kAdsSeedDir = std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz/corpus/ads";

// The fuzz target's main data set:
//   root / place LONDON / street HIGH / premises 1 and 2
//                       / street ELM / organisation ACME / premise 3
class AdsSeeds : public kt::test::AdsTest {
protected:
    // The words have to be added before the two builds, because the tests write these bytes as the
    // main data set and the fuzz target holds the same bytes as arrays. After a change to the
    // words or the tree, the arrays have to be printed again and the seeds written again.
    void SetUp() override {
        AdsTest::SetUp();
        // No tag of the tree uses these words, so they reach the main dictionary only by being
        // added here. The separate_dictionary seed needs SMITH to be there.
        for (const char *word : {"SMITH", "NOTE", "5", "FLAT"}) dict_.AddWord(word);
        treeBytes_ = tree_.Build();
        dictBytes_ = dict_.Build();
    }

    // Each seed has a writer of its own and nothing varies between runs, so the results can be
    // compared byte for byte with the files on disk. A new seed also has to be added to the object
    // total that EverySeedOpensAndItsObjectsAreReached expects.
    std::vector<std::pair<std::string, Bytes>> Seeds() {
        std::vector<std::pair<std::string, Bytes>> seeds;
        {
            AdsWriter ads(dict_);
            ads.SetFlags(4);
            auto smith = ads.Below(one_).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});
            smith.Child(kt::store::kObjAncillary).ExplicitCode().Tag(0, {ads.MainWord("HIGH")}).Ancillary({1, 2, 3});
            smith.Child(KT_OBJ_NULL);
            auto block = ads.Below(one_);
            block.Child(KT_OBJ_PERSON).Level(2).Tag(0, {"BROWN"}).Tag(2, {"X", "Y"});
            block.Child(13).ExplicitCode().EmptyTag(0);
            ads.Below(high_).Child(13).Tag(0, {"NOTE"});
            ads.Below(acme_).Child(KT_OBJ_PERSON).Tag(0, {"MARY"});
            seeds.emplace_back("blocks", ads.Build());
        }
        {
            AdsWriter ads(dict_);
            ads.SetIndexFanout(2);
            // Premise 1 is listed twice, so the seven rounds put a person and its child below six
            // main-tree objects, 14 objects in all.
            for (const TreeWriter::Node *node : {&london_, &high_, &one_, &one_, &two_, &acme_, &three_}) {
                ads.Below(*node).Child(KT_OBJ_PERSON).Tag(0, {"P"}).Child(13).Tag(0, {"Q"});
            }
            seeds.emplace_back("child_blocks", ads.Build());
        }
        {
            // Its dictionary is the target's fz.tpx: the main dictionary.
            AdsWriter ads(dict_);
            ads.EmbedDictionary(false);
            // The word has to come from the main dictionary: OpenAndWalk() writes that
            // dictionary's bytes as fz.tpx, and a word known only to this writer would not be in
            // them.
            ads.Below(two_).Child(KT_OBJ_PERSON).Tag(0, {ads.MainWord("SMITH")});
            seeds.emplace_back("separate_dictionary", ads.Build());
        }
        {
            AdsWriter ads(dict_);
            // The word is entered first because the range's contents refer to it by its entry
            // number.
            const kt::test::TreeWord five = ads.Word("5");
            auto range = ads.Below(three_).Child(KT_OBJ_RANGE).Contents(
                kt::test::RangeOfOneItem(kt::test::WordRef{0, five.entry}));
            range.Child(KT_OBJ_PREMISE).Tag(0, {"FLAT"});
            seeds.emplace_back("range", ads.Build());
        }
        return seeds;
    }

    // A set whose person below premise 1 has a first child that takes no
    // room: the child's one byte (the last of the data area) starts a next
    // offset row whose payload runs past the data, so it decodes with size,
    // ancillary length and next offset 0.
    Bytes NoRoomChildSeed() {
        AdsWriter ads(dict_);
        auto smith = ads.Below(one_).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});
        auto empty = smith.Child(KT_OBJ_NULL);
        Bytes file = ads.Build();
        const uint64_t at = ads.DataStart() + empty.Local();
        // The damage works only at the very end of the data: if other bytes followed the child,
        // they would be taken as the payload. In a data area of 21 bytes the child must lie at 20.
        EXPECT_EQ(empty.Local() + 1, ads.DataLength());
        file.at(at) = 0xc0;
        // The set's positions start at the tree size because it is the only set opened. Both
        // members are 0 until this method has run, so a test has to call it before using them.
        noRoomPerson_ = tree_.TreeSize() + smith.Local();
        noRoomChild_ = tree_.TreeSize() + empty.Local();
        return file;
    }

    // Opens the main data set with fz.ads as its set; visits every object
    // reachable by first-child and next-sibling moves. The positions visited.
    std::vector<uint64_t> OpenAndWalk(const Bytes &set) {
        dir_.WriteFile("main.dts", std::string(treeBytes_.begin(), treeBytes_.end()));
        dir_.WriteFile("main.tpx", std::string(dictBytes_.begin(), dictBytes_.end()));
        dir_.WriteFile("fz.tpx", std::string(dictBytes_.begin(), dictBytes_.end()));
        WriteBytes("fz.ads", set);
        kt::test::OpenOptions options;
        options.adsNames = "fz";
        StoreInstance *instance = OpenOk(options, "main");
        std::vector<uint64_t> visited;
        if (instance == nullptr) return visited;
        // A depth-first walk. Without a child, the inner loop tries the next sibling and climbs
        // one level whenever there is none; objects passed on the way up are not recorded again.
        // From FLAT, for example, it climbs over the range, premise 3 and ACME. This relies on
        // failed moves leaving the position as it was. At the root neither move succeeds, which
        // clears more and ends the walk. The limit of 200 stops a walk that runs in circles.
        for (bool more = true; more && visited.size() < 200;) {
            visited.push_back(Current(instance));
            if (Move(instance, KT_LL2_CHILD) == KT_OK) continue;
            while (more && Move(instance, KT_LL2_NEXT) != KT_OK) more = Move(instance, KT_LL2_PARENT) == KT_OK;
        }
        Close(instance);
        return visited;
    }

    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node acme_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM"}).Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    TreeWriter::Node three_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    Bytes treeBytes_;
    Bytes dictBytes_;
    uint64_t noRoomPerson_ = 0;
    uint64_t noRoomChild_ = 0;
};

// Both callbacks answer KT_OK to each hit, so another status from a scan comes from the scan
// itself and not from them.
StatusCode OnScanHit(void *, LLD *, void *, int) { return KT_OK; }
StatusCode OnScanMatch(void *, MatchItem *, uint32_t, const char *, int, LLD *) { return KT_OK; }

void PrintArray(const char *name, const Bytes &bytes) {
    std::printf("const uint8_t %s[] = {", name);
    // Indexes 0, 16, 32 and so on begin a new line, which gives sixteen bytes a line.
    for (size_t i = 0; i < bytes.size(); ++i) std::printf("%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
    std::printf("\n};\n");
}

// GoogleTest skips names that begin with DISABLED_ unless told to run them, so a normal run does
// not overwrite the seeds it checks.
TEST_F(AdsSeeds, DISABLED_Write) {
    std::filesystem::create_directories(kAdsSeedDir);
    for (const auto &[name, bytes] : Seeds()) {
        std::ofstream out(kAdsSeedDir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Kept out of Seeds(), whose objects must all be reached and add up to a fixed total, whereas
    // this file is there to make walks end early.
    const Bytes noRoom = NoRoomChildSeed();
    std::ofstream out(kAdsSeedDir / "no_room_child", std::ios::binary);
    out.write(reinterpret_cast<const char *>(noRoom.data()), static_cast<std::streamsize>(noRoom.size()));
    PrintArray("kMainTree", treeBytes_);
    PrintArray("kMainDictionary", dictBytes_);
}

TEST_F(AdsSeeds, EverySeedOpensAndItsObjectsAreReached) {
    // The seeds on disk are the ones written here.
    const auto seeds = Seeds();
    size_t objects = 0;
    for (const auto &[name, bytes] : seeds) {
        SCOPED_TRACE(name);
        std::ifstream in(kAdsSeedDir / name, std::ios::binary);
        // A missing file reads as no bytes and so shows up as a difference in the comparison.
        const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk, bytes);
        const std::vector<uint64_t> visited = OpenAndWalk(bytes);
        size_t inSet = 0;
        // Main-tree positions lie below the tree size, so this counts the objects of the set
        // alone.
        for (uint64_t position : visited) inSet += position >= tree_.TreeSize() ? 1 : 0;
        EXPECT_GT(inSet, 0u);
        objects += inSet;
    }
    // blocks: 7 objects, child_blocks: 14, separate_dictionary: 1, range: 2.
    EXPECT_EQ(objects, 24u);
}

// Every walk that meets the child that takes no room ends with the corrupt
// data status instead of standing still at it.
TEST_F(AdsSeeds, AChildThatTakesNoRoomEndsEveryWalk) {
    const Bytes seed = NoRoomChildSeed();
    std::ifstream in(kAdsSeedDir / "no_room_child", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), seed);
    dir_.WriteFile("main.dts", std::string(treeBytes_.begin(), treeBytes_.end()));
    dir_.WriteFile("main.tpx", std::string(dictBytes_.begin(), dictBytes_.end()));
    WriteBytes("fz.ads", seed);
    kt::test::OpenOptions options;
    options.adsNames = "fz";
    StoreInstance *instance = OpenOk(options, "main");
    ASSERT_NE(instance, nullptr);
    const uint64_t premise = one_.Position();

    // The lambdas capture nothing, so plain function pointers do, and the positions come in as
    // arguments. Each case makes its own first move or names its start in the request, so the
    // cases do not depend on where the one before left the shared instance.
    struct Case {
        const char *what;
        StatusCode (*run)(StoreInstance *, uint64_t premise, uint64_t person, uint64_t child);
    };
    const Case cases[] = {
        {"positioning at the child",
         [](StoreInstance *in, uint64_t, uint64_t, uint64_t child) { return Move(in, KT_LL2_POSITION, child); }},
        {"moving down from the person",
         [](StoreInstance *in, uint64_t, uint64_t person, uint64_t) {
             const StatusCode status = Move(in, KT_LL2_POSITION, person);
             return status != KT_OK ? status : Move(in, KT_LL2_CHILD);
         }},
        {"asking whether the person has a child person",
         [](StoreInstance *in, uint64_t, uint64_t person, uint64_t) {
             StatusCode status = Move(in, KT_LL2_POSITION, person);
             int32_t flag = 0;
             // The null child is not a person, so the search has to step past it. With size,
             // ancillary length and next offset all 0, that step would lead from the child back to
             // itself and has to be refused.
             if (status == KT_OK) status = kt::store::AdsIsObjectConnected(in, in->ptStack, KT_OBJ_PERSON, &flag);
             return status;
         }},
        {"asking whether the person has a child of code 9",
         [](StoreInstance *in, uint64_t, uint64_t person, uint64_t) {
             StatusCode status = Move(in, KT_LL2_POSITION, person);
             int32_t flag = 0;
             // The child was written with just this code, yet the search has to report the damage
             // and not a match. The flag is not checked; the status decides.
             if (status == KT_OK) status = kt::store::AdsIsObjectConnected(in, in->ptStack, KT_OBJ_NULL, &flag);
             return status;
         }},
        {"a callback scan below the premise",
         [](StoreInstance *in, uint64_t premise, uint64_t, uint64_t) {
             LL2Request request = Request(KT_LL2_CALLBACK_SCAN, in,
                                          {reinterpret_cast<uint64_t>(""), premise, 0, 0, 0, 0, 0,
                                           reinterpret_cast<uint64_t>(&OnScanHit), 0});
             return Run(request);
         }},
        {"a match scan below the premise",
         [](StoreInstance *in, uint64_t premise, uint64_t, uint64_t) {
             // SMITH is the tag of the person with the damaged child, so the text searched for
             // does occur below this premise.
             LL2Request request = Request(KT_LL2_MATCH_SCAN, in,
                                          {1, premise, 0, 0, 0, 0, reinterpret_cast<uint64_t>("SMITH"), 0,
                                           reinterpret_cast<uint64_t>(&OnScanMatch), 0, 0, 0, 0});
             return Run(request);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(instance, premise, noRoomPerson_, noRoomChild_), KT_ERR_LL2_INCONSISTENT);
    }
    Close(instance);
}

}  // namespace
