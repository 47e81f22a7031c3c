// The place lookup: the tokens' place information (data groups filled by
// the result handler, selected groups, clearing), the place table's
// countries and kinds, and the resolution of the input's place (unique
// place, shared place, postcode pairing with the Australian bordering
// confirmation) over a small written data set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kt_dataset.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_tokens.h"
#include "support/hosts/mvs_open_request.h"
#include "support/writers/mvs_word_index.h"
#include "support/store_fixture.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/engine_store.h"

namespace engine_place_lookup_test {

using kt::engine::EngineInstance;
using kt::engine::PlaceLookupInfo;
using kt::test::EngineTokenSpec;
using kt::test::TreeWriter;

// Each bit is 1 shifted by the object code the tests report for that kind: 1 << 6 = 0x40 for a
// place and 1 << 4 = 0x10 for a postcode. A token carries them in batchBits.
constexpr uint64_t kPlaceBit = 0x40, kPostcodeBit = 0x10;
// Bits of PlaceLookupInfo::flags. Resolution swaps bits instead of adding them: a resolved place
// ends as exactly 0x2 with 0x1 gone, and a confirmed postcode as exactly 0x8 with 0x4 gone. The
// tests therefore compare whole values.
constexpr uint64_t kN = 0x1, kE = 0x2, kPostcodeFound = 0x4, kPostcodeResolved = 0x8;

// A range of tree positions. Nesting of ranges stands for nesting in the tree, which is what
// pairing a place with a postcode or with a deeper place relies on.
struct Entry {
    uint64_t start;
    uint64_t end;
};
// Matches found for one token: ObjectCode, level and the {start, end} ranges.
struct Found {
    // Together with the level this is the key of a data group, so two Found items with the same
    // pair end up in one group.
    uint32_t objectCode;
    uint32_t level;
    // Each range is sent in a report of its own, in this order, which lets a test show what a
    // repeated start does.
    std::vector<Entry> entries;
};

// root
//   place LONDON (london_): street HIGH (high_): premise 1
//   place BATH (bath_): street MILL: premise 2
//   place SMITHFIELD / WETHERILL PARK (smithfield_)
//     postcode 2164 / 2176 (code_): street RAY: premise 3
class PlaceLookupTest : public kt::test::StoreTest {
protected:
    // The tree has to be complete before WriteDataSet, and the files must exist before OpenDataAPI
    // reads them, so the remaining children are added first. The assertion at the end leaves only
    // this function; a derived SetUp must look for the failure itself.
    void SetUp() override {
        StoreTest::SetUp();
        high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        bath_.Child(KT_OBJ_STREET).Tag(0, {"MILL"}).Child(KT_OBJ_PREMISE).Tag(0, {"2"});
        code_.Child(KT_OBJ_STREET).Tag(0, {"RAY"}).Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        WriteDataSet(tree_, dict_);
        const std::string directory = dir_.path() + "/";
        // The name is copied into a fixed array of the instance; the size argument bounds the copy
        // and keeps it terminated.
        std::snprintf(instance_->dataDirectory, sizeof instance_->dataDirectory, "%s", directory.c_str());
        std::snprintf(instance_->indexBaseName, sizeof instance_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(instance_.get(), nullptr), KT_OK);
    }
    // The place information hangs on the token records, so it is cleared while the instance and
    // its token count still exist. The base fixture goes last because the instance was opened on
    // its directory.
    void TearDown() override {
        for (uint32_t t = 0; t < instance_->input.address.count; ++t)
            kt::engine::ClearPlaceInfo(&instance_->input.address.records[t].placeLookup);
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        StoreTest::TearDown();
    }

    // Tokens as described; each token's matches go through the result handler.
    void SetTokens(uint32_t country, const std::vector<EngineTokenSpec> &specs,
                   const std::vector<std::vector<Found>> &found = {}, uint32_t kind = 0) {
        // The result handler picks its flags by country, so the country has to stand before any
        // match is reported. The old tokens are cleared next, while the old count still tells how
        // many there are.
        instance_->settings.country = country;
        for (uint32_t t = 0; t < instance_->input.address.count; ++t) kt::engine::ClearPlaceInfo(&Info(t));
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), specs), KT_OK);
        // The list of matches may be shorter than the list of tokens, in which case the later
        // tokens get no groups. It must not be longer, since Info does no range check.
        for (size_t t = 0; t < found.size(); ++t) {
            PlaceLookupInfo &info = Info(static_cast<uint32_t>(t));
            // Reporting a match also sets flags. Keeping the value from the token description and
            // putting it back afterwards lets a case combine groups and flags freely, such as a
            // place group on a token whose flags are 0.
            const uint64_t flags = info.flags;
            for (const Found &f : found[t])
                for (const Entry &e : f.entries) ASSERT_EQ(Report(t, kind, f.objectCode, f.level, e), KT_OK);
            info.flags = flags;  // the flags are the test's
        }
    }
    // Imitates the search library by handing the handler a report with a single term. The term and
    // the report live on this stack frame, so they are valid during the call and no longer.
    StatusCode Report(size_t token, uint32_t kind, uint32_t objectCode, uint32_t level, Entry entry) {
        MVSMatchInfo term{};
        term.dwObject = objectCode;
        term.dwLevel = level;
        term.qwDataPosition = entry.start;
        term.qwEndPosition = entry.end;
        MVSMatchReport report{};
        report.pvContext = instance_.get();
        report.qwDataPosition = entry.start;
        report.dwTermCount = 1;
        report.ptInfo = &term;
        // The handler receives just the instance and the report, so the token to fill and the kind
        // of lookup travel through placeLookupState. Both must be set before the call; the target
        // is taken away again after it.
        instance_->placeLookupState.filling = &Info(static_cast<uint32_t>(token));
        instance_->placeLookupState.kind = kind;
        const StatusCode status = kt::engine::PlaceResultHandler(instance_.get(), &report);
        instance_->placeLookupState.filling = nullptr;
        return status;
    }
    // Returns a reference into the token record, so changes made by the engine show through it.
    // The index must be below the token count.
    PlaceLookupInfo &Info(uint32_t token) { return instance_->input.address.records[token].placeLookup; }
    // Copies the positions out, so the result stays as it was when the engine later changes its
    // array. A count of 0 gives an empty vector.
    std::vector<uint64_t> PlaceArray() const {
        const kt::engine::PartialMatchArray &a = instance_->scan.partial[kt::engine::kPartialPlace];
        return std::vector<uint64_t>(a.positions, a.positions + a.count);
    }
    // One value per token in input order, so a comparison also fails when the number of tokens is
    // wrong.
    std::vector<uint64_t> Flags() {
        std::vector<uint64_t> flags;
        for (uint32_t t = 0; t < instance_->input.address.count; ++t) flags.push_back(Info(t).flags);
        return flags;
    }
    std::vector<uint32_t> SelectedCounts() {
        std::vector<uint32_t> counts;
        for (uint32_t t = 0; t < instance_->input.address.count; ++t) counts.push_back(Info(t).selectedCount);
        return counts;
    }

    // Members are built in the order they are declared: the tree needs the dictionary, and the
    // nodes need the tree and their parent nodes. Moving a node above what it is made from would
    // use an unbuilt object.
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node bath_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"BATH"});
    // One place with two names, and below it one postcode with two texts. The names pair up by
    // their order: SMITHFIELD with 2164 and WETHERILL PARK with 2176. The Australian confirmation
    // test depends on this.
    TreeWriter::Node smithfield_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"SMITHFIELD", "WETHERILL PARK"});
    TreeWriter::Node code_ = smithfield_.Child(KT_OBJ_POSTCODE).Tag(0, {"2164", "2176"});
};

// ---- Place information ------------------------------------------------------

TEST_F(PlaceLookupTest, ResultHandlerFlagsByObjectLevelAndKind) {
    struct Case {
        uint32_t country, kind, objectCode, level;
        // The complete value expected after one report. Country and kind add bits to the basic
        // one: Australia at level 0 gives 0x1 | 0x100 = 0x101, Great Britain with kind 1 gives 0x1
        // | 0x10 = 0x11, and an Australian postcode with kind 2 gives 0x4 | 0x200 = 0x204.
        uint64_t flags;
    } cases[] = {
        {kt::engine::kCountryGbr, 0, 6, 1, kN},
        {kt::engine::kCountryGbr, 0, 6, 0, kN},  // level-0 mark only for Australia
        {kt::engine::kCountryAus, 0, 6, 0, kN | 0x100},
        {kt::engine::kCountryAus, 0, 6, 1, kN},
        {kt::engine::kCountryDeu, 0, 4, 0, kPostcodeFound},
        {kt::engine::kCountryGbr, 1, 6, 2, kN | 0x10},
        {kt::engine::kCountryAus, 2, 4, 0, kPostcodeFound | 0x200},
        {kt::engine::kCountryGbr, 0, 3, 0, 0},  // any other object: only its group
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " kind " << c.kind << " " << c.objectCode << "/" << c.level);
        SetTokens(c.country, {{.search = "X"}});
        // The match is reported directly and not through SetTokens, because SetTokens would
        // restore the earlier flags and hide what the handler set.
        ASSERT_EQ(Report(0, c.kind, c.objectCode, c.level, {100, 200}), KT_OK);
        EXPECT_EQ(Info(0).flags, c.flags);
        ASSERT_EQ(Info(0).dataGroupCount, 1u);
        ASSERT_EQ(Info(0).groupCount, 1u);  // the element the PL keyword reads
        EXPECT_EQ(Info(0).groups[0].objectCode, c.objectCode);
        EXPECT_EQ(Info(0).groups[0].level, c.level);
        kt::engine::ClearPlaceInfo(&Info(0));
    }
}

TEST_F(PlaceLookupTest, ResultHandlerGroupsEntriesOncePerStart) {
    // The range {100, 250} repeats the start 100 and is dropped, so the first end, 200, stays. The
    // range {500, 600} arrives after a level-1 match and must still join the existing level-0
    // group, not open a third one.
    SetTokens(kt::engine::kCountryGbr, {{.search = "X"}},
              {{{6, 0, {{100, 200}, {300, 400}, {100, 250}}}, {6, 1, {{120, 130}}}, {6, 0, {{500, 600}}}}});
    const PlaceLookupInfo &info = Info(0);
    ASSERT_EQ(info.dataGroupCount, 2u);
    const MVSPlaceList *zero = kt::engine::MatchesDataInfo(&info, 6, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->byObject, 6u);
    EXPECT_EQ(zero->byLevel, 0u);
    EXPECT_EQ(zero->dwNumber, 0u);
    EXPECT_EQ(zero->dwExtra, 0u);
    // The count is in ranges, while pqwEntries is a flat list of start and end values: 3 ranges
    // take 6 numbers.
    ASSERT_EQ(zero->qwCount, 3u);
    EXPECT_EQ(std::vector<uint64_t>(zero->pqwEntries, zero->pqwEntries + 6),
              (std::vector<uint64_t>{100, 200, 300, 400, 500, 600}));
    // This pointer also serves the last check, where 6 + 256 = 262 and 1 + 256 = 257 keep the low
    // bytes 6 and 1 and so find the same group.
    const MVSPlaceList *one = kt::engine::MatchesDataInfo(&info, 6, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->qwCount, 1u);
    // A level that was not reported and an object that was not reported both give null, so callers
    // have to test the result.
    EXPECT_EQ(kt::engine::MatchesDataInfo(&info, 6, 2), nullptr);
    EXPECT_EQ(kt::engine::MatchesDataInfo(&info, 4, 0), nullptr);
    // Compared as bytes.
    EXPECT_EQ(kt::engine::MatchesDataInfo(&info, 6 + 256, 1 + 256), one);
}

TEST_F(PlaceLookupTest, StoreDataGroupReplacesOrAddsDistinctGroups) {
    SetTokens(kt::engine::kCountryUsa, {{.search = "X"}, {.search = "Y"}},
              {{{6, 0, {{100, 200}}}, {6, 1, {{120, 130}}}}, {{6, 0, {{100, 200}}}}});
    PlaceLookupInfo &info = Info(0);
    MVSPlaceList *zero = kt::engine::MatchesDataInfo(&info, 6, 0);
    MVSPlaceList *one = kt::engine::MatchesDataInfo(&info, 6, 1);
    // A different pointer with the same object, level and range. It shows below that groups count
    // as equal by content and not by address.
    MVSPlaceList *twin = kt::engine::MatchesDataInfo(&Info(1), 6, 0);  // equal content, other token

    // With 0 as the last argument the stored group replaces the selection: after zero and then
    // one, only one is left.
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, zero, 0), KT_OK);
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, one, 0), KT_OK);
    ASSERT_EQ(info.selectedCount, 1u);
    EXPECT_EQ(info.selected[0], one);

    // With 1 the group is added unless an equal one is there. Starting from {one}, zero is added,
    // twin is refused because it equals zero, and one is refused because it is already held, which
    // leaves {one, zero}.
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, zero, 1), KT_OK);
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, twin, 1), KT_OK);
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, one, 1), KT_OK);
    ASSERT_EQ(info.selectedCount, 2u);
    EXPECT_EQ(info.selected[0], one);
    EXPECT_EQ(info.selected[1], zero);
}

TEST_F(PlaceLookupTest, ClearPlaceInfoFreesEverything) {
    SetTokens(kt::engine::kCountryGbr, {{.search = "X", .placeFlags = kN | kPostcodeFound}},
              {{{6, 0, {{100, 200}, {300, 400}}}, {4, 0, {{120, 130}}}}});
    PlaceLookupInfo &info = Info(0);
    // The selection holds the same pointers as dataGroups, not copies, so clearing must release
    // each group once although two lists lead to it.
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, info.dataGroups[0], 1), KT_OK);
    ASSERT_EQ(kt::engine::StoreDataGroup(&info, info.dataGroups[1], 1), KT_OK);
    kt::engine::ClearPlaceInfo(&info);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.dataGroupCount, 0u);
    EXPECT_EQ(info.dataGroups, nullptr);
    EXPECT_EQ(info.groupCount, 0u);
    EXPECT_EQ(info.groups, nullptr);
    EXPECT_EQ(info.selectedCount, 0u);
    EXPECT_EQ(info.selected, nullptr);
    kt::engine::ClearPlaceInfo(&info);  // a cleared info clears again
    // Anything left behind is a leak that the sanitiser reports.
}

// ---- The place table --------------------------------------------------------

TEST_F(PlaceLookupTest, CountriesAndKindsWithoutAnEntryDoNothing) {
    // The Dutch case has no row in the table at all; the others name a country that has a row,
    // with a kind that holds nothing for it. Both must end the same way.
    struct Case {
        uint32_t country, kind;
    } cases[] = {
        {kt::engine::kCountryNld, 0}, {kt::engine::kCountryAus, 1}, {kt::engine::kCountryUsa, 1},
        {kt::engine::kCountryDeu, 2}, {kt::engine::kCountryGbr, 2}, {kt::engine::kCountryGbr, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " kind " << c.kind);
        // No place index is open: a search would fail.
        SetTokens(c.country, {{.search = "LONDON", .batchBits = kPlaceBit | kPostcodeBit, .lineMark = 1}},
                  {{{6, 0, {{london_.Position(), london_.Position() + 50}}}}});
        // The token has both search bits and a stored group, so a lookup that wrongly went on
        // would have something to search and something to resolve. Success with the group still in
        // place shows that it stopped before either.
        EXPECT_EQ(kt::engine::MorvanePlaceLookup(instance_.get(), c.kind), KT_OK);
        EXPECT_EQ(Flags(), std::vector<uint64_t>{0});
        EXPECT_EQ(Info(0).dataGroupCount, 1u);
        EXPECT_EQ(SelectedCounts(), std::vector<uint32_t>{0});
        EXPECT_TRUE(PlaceArray().empty());
    }
}

// Pins the table values that the other tests lean on. The British kind 1 element at level 2 is the
// one the handler test reports, and the Australian pair level 1 is the level of the place group in
// the bordering test.
TEST_F(PlaceLookupTest, PlaceTableRows) {
    EXPECT_EQ(kt::engine::FindPlaceLookupRow(kt::engine::kCountryNld), nullptr);
    const kt::engine::PlaceLookupRow *gbr = kt::engine::FindPlaceLookupRow(kt::engine::kCountryGbr);
    ASSERT_NE(gbr, nullptr);
    EXPECT_EQ(gbr->kinds[1].count, 1u);
    EXPECT_EQ(gbr->kinds[1].elements[0].level, 2u);
    EXPECT_EQ(gbr->kinds[1].elements[0].item, 1u);
    const kt::engine::PlaceLookupRow *aus = kt::engine::FindPlaceLookupRow(kt::engine::kCountryAus);
    ASSERT_NE(aus, nullptr);
    // Two edits are allowed for the place text of the bordering kind, which is why SMITHFELD, one
    // letter short of SMITHFIELD, is still confirmed there.
    EXPECT_EQ(aus->kinds[2].placeEdits, 2u);
    EXPECT_EQ(aus->kinds[2].count, 2u);
    EXPECT_EQ(aus->postcodePairLevel, 1u);
}

// ---- Resolution -------------------------------------------------------------

TEST_F(PlaceLookupTest, GbrUniqueAndSharedPlace) {
    const uint64_t london = london_.Position(), bath = bath_.Position(), high = high_.Position();
    // LONDON ends just before BATH, and HIGH ends one position earlier, so the range of HIGH lies
    // inside that of LONDON and outside that of BATH.
    const uint64_t londonEnd = bath - 1, highEnd = bath - 2, bathEnd = bath + 20;
    const EngineTokenSpec place{.search = "P", .batchBits = kPlaceBit, .placeFlags = kN};
    struct Case {
        const char *name;
        std::vector<std::vector<Found>> found;
        std::vector<uint64_t> flags;
        // When a deeper place settles a shared one, the array gets the position of the deeper
        // place alone: both tokens are resolved, yet only high is listed.
        std::vector<uint64_t> positions;  // the place array, descending
    } cases[] = {
        {"one level-0 place", {{{6, 0, {{london, londonEnd}}}}, {}}, {kE, kN}, {london}},
        {"two places of two tokens", {{{6, 0, {{london, londonEnd}}}}, {{6, 0, {{bath, bathEnd}}}}}, {kN, kN}, {}},
        {"one token at two levels", {{{6, 0, {{london, londonEnd}}}, {6, 1, {{high, highEnd}}}}, {}}, {kN, kN}, {}},
        {"one place below the unique level", {{{6, 2, {{london, londonEnd}}}}, {}}, {kN, kN}, {}},
        {"a deeper place inside a shared one",
         {{{6, 0, {{london, londonEnd}}}}, {{6, 1, {{high, highEnd}}}}},
         {kE, kE},
         {high}},
        {"a deeper place outside", {{{6, 0, {{london, londonEnd}}}}, {{6, 1, {{bath, bathEnd}}}}}, {kN, kN}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The position array belongs to the scan and not to the tokens, so it is emptied here to
        // keep one case out of the next.
        instance_->scan.partial[kt::engine::kPartialPlace].count = 0;
        SetTokens(kt::engine::kCountryGbr, {place, place}, c.found);
        // A single place resolves at level 0 but not at level 2. Two groups, on one token or on
        // two, resolve only when the level-1 range lies inside the level-0 range and they come
        // from different tokens. A token without groups keeps its flags, as the second token of
        // the first case shows.
        ASSERT_EQ(kt::engine::ResolvePlaceLookup(instance_.get(), 0), KT_OK);
        EXPECT_EQ(Flags(), c.flags);
        EXPECT_EQ(PlaceArray(), c.positions);
        for (uint32_t t = 0; t < 2; ++t) {
            if (c.flags[t] != kE) continue;
            ASSERT_EQ(Info(t).selectedCount, 1u);
            // The selection must be the very group the handler stored, so addresses are compared
            // and not contents.
            EXPECT_EQ(Info(t).selected[0], Info(t).dataGroups[0]);
        }
        for (uint32_t t = 0; t < 2; ++t) kt::engine::ClearPlaceInfo(&Info(t));
    }
}

TEST_F(PlaceLookupTest, DeuPostcodeInsidePlaceResolvesThePlace) {
    // The postcode keeps its found flag in each of these cases; what changes is the place token.
    const EngineTokenSpec postcode{.search = "12345", .batchBits = kPostcodeBit, .placeFlags = kPostcodeFound};
    const EngineTokenSpec place{.search = "BERLIN", .batchBits = kPlaceBit, .placeFlags = kN};
    // The postcode {150, 160} lies inside {100, 200}, so that place is resolved; {250, 260} does
    // not. With a second place {140, 300} the postcode fits both, the choice is no longer unique
    // and neither is taken. A containing place at level 2 does not pair either.
    struct Case {
        const char *name;
        std::vector<EngineTokenSpec> tokens;
        std::vector<std::vector<Found>> found;
        std::vector<uint64_t> flags;
    } cases[] = {
        {"inside", {postcode, place}, {{{4, 0, {{150, 160}}}}, {{6, 1, {{100, 200}}}}}, {kPostcodeFound, kE}},
        {"outside", {postcode, place}, {{{4, 0, {{250, 260}}}}, {{6, 1, {{100, 200}}}}}, {kPostcodeFound, kN}},
        {"two place tokens",
         {postcode, place, place},
         {{{4, 0, {{150, 160}}}}, {{6, 1, {{100, 200}}}}, {{6, 1, {{140, 300}}}}},
         {kPostcodeFound, kN, kN}},
        {"place at another level", {postcode, place}, {{{4, 0, {{150, 160}}}}, {{6, 2, {{100, 200}}}}},
         {kPostcodeFound, kN}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetTokens(kt::engine::kCountryDeu, c.tokens, c.found);
        ASSERT_EQ(kt::engine::ResolvePlaceLookup(instance_.get(), 0), KT_OK);
        EXPECT_EQ(Flags(), c.flags);
        // A group is selected exactly when the place token was resolved.
        EXPECT_EQ(Info(1).selectedCount, c.flags[1] == kE ? 1u : 0u);
        EXPECT_TRUE(PlaceArray().empty());  // pairing outside Australia adds no positions
        for (uint32_t t = 0; t < c.tokens.size(); ++t) kt::engine::ClearPlaceInfo(&Info(t));
    }
}

TEST_F(PlaceLookupTest, AusBorderingPairNeedsAConfirmedAlias) {
    const uint64_t place = smithfield_.Position(), code = code_.Position();
    // In all four cases the postcode range lies inside the place range, so position alone would
    // accept them. The texts decide: WETHERILL PARK is the second name and 2164 the first postcode
    // text, so that pair is refused although both texts exist.
    struct Case {
        const char *name;
        const char *placeText;
        const char *postcodeText;
        std::vector<uint64_t> flags;
        std::vector<uint32_t> selected;
    } cases[] = {
        {"first alias", "SMITHFELD", "2164", {kPostcodeResolved, kE}, {1, 1}},
        {"second alias pair", "WETHERILL PARK", "2176", {kPostcodeResolved, kE}, {1, 1}},
        {"aliases of different numbers", "WETHERILL PARK", "2164", {0, 0}, {0, 0}},
        {"place text too far", "NEWTOWN", "2164", {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetTokens(kt::engine::kCountryAus,
                  {{.search = c.postcodeText, .batchBits = kPostcodeBit, .placeFlags = kPostcodeFound},
                   {.search = c.placeText, .batchBits = kPlaceBit, .placeFlags = kN}},
                  {{{4, 0, {{code, code + 10}}}}, {{6, 1, {{place, code + 20}}}}}, 2);
        // A refused pair loses its found flags as well, leaving 0 on both tokens, while a
        // confirmed pair has one group selected on each token.
        ASSERT_EQ(kt::engine::ResolvePlaceLookup(instance_.get(), 2), KT_OK);
        EXPECT_EQ(Flags(), c.flags);
        EXPECT_EQ(SelectedCounts(), c.selected);
        for (uint32_t t = 0; t < 2; ++t) kt::engine::ClearPlaceInfo(&Info(t));
    }
}

// ---- The lookup over the tokens ---------------------------------------------

TEST_F(PlaceLookupTest, BorderingLookupClearsEarlierResultsOfItsElements) {
    // Neither token holds a place or postcode bit, so neither is searched.
    SetTokens(kt::engine::kCountryAus,
              {{.search = "A", .placeFlags = kN}, {.search = "B", .placeFlags = kN}, {.search = "C", .placeFlags = 0}},
              {{{6, 1, {{100, 200}}}}, {{6, 0, {{100, 200}}}}, {{4, 0, {{100, 200}}}}});
    // The three tokens differ in one thing each: A has flags and a group at an element level, B
    // has flags and a group at another level, and C has a group but no flags. Only A is reset.
    ASSERT_EQ(kt::engine::MorvanePlaceLookup(instance_.get(), 2), KT_OK);
    EXPECT_EQ(Flags(), (std::vector<uint64_t>{0, kN, 0}));
    EXPECT_EQ(Info(0).dataGroupCount, 0u);  // L 1 is an element of the bordering kind
    EXPECT_EQ(Info(1).dataGroupCount, 1u);  // L 0 is not
    EXPECT_EQ(Info(2).dataGroupCount, 1u);  // no flags: kept
}

TEST_F(PlaceLookupTest, ResolvedTokensAreNotSearchedAgain) {
    // No place index is open: a token that is searched fails the lookup.
    struct Case {
        // Either resolved bit is enough to skip the search; the found bit 0x1 is not, and neither
        // are empty flags.
        uint64_t flags;
        bool searched;
    } cases[] = {{kE, false}, {kPostcodeResolved, false}, {kN, true}, {0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        SetTokens(kt::engine::kCountryGbr, {{.search = "LONDON", .batchBits = kPlaceBit, .placeFlags = c.flags}});
        // The status serves as the probe: an error means that a search was tried. The flags must
        // be unchanged even then.
        EXPECT_EQ(kt::engine::MorvanePlaceLookup(instance_.get(), 0) != KT_OK, c.searched);
        EXPECT_EQ(Flags(), std::vector<uint64_t>{c.flags});
    }
}


// ---- Searching a written place index ----------------------------------------

// The place index "gbr.mvb" of the data set: LONDON and BATH as level-0
// places at their tree positions, HIGH as a level-1 place inside LONDON.
class PlaceIndexTest : public PlaceLookupTest {
protected:
    // The index needs the tree positions, so the base fixture writes the tree first. A failed
    // assertion there returns only from the base function, hence the check before going on.
    void SetUp() override {
        PlaceLookupTest::SetUp();
        if (HasFatalFailure()) return;
        kt::test::MvsWordIndexSpec spec;
        spec.words = {"LONDON", "BATH", "HIGH"};
        // Words, positions and levels belong together by index: the third entry makes HIGH a place
        // at level 1, although in the tree it is a street.
        spec.positions = {london_.Position(), bath_.Position(), high_.Position()};
        spec.objectCode = KT_OBJ_PLACE;
        spec.levels = {0, 0, 1};
        const kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvb"), "01/02/2024"), KT_OK);
        context_ = _DataSetCreate(0);
        ASSERT_NE(context_, nullptr);
        const MVSIndexDescriptor descriptor = kt::test::MvsDescriptorOf("gbr.mvb");
        const std::string directory = dir_.path() + "/";
        MVSOpenRequest request = kt::test::MvsOpenRequestOf(&descriptor, 1, directory.c_str(), context_);
        // These are the engine's own callbacks, with the instance as their context, so that
        // matches of a real search arrive at its tokens without the help of Report.
        request.pfnAbort = &kt::engine::MorvaneAbortCallback;
        request.pfnMatch = &kt::engine::MorvaneMatchCallback;
        request.pvContext = instance_.get();
        ASSERT_EQ(KTMVSAccess(&request), KT_OK);
        // From here on the instance holds the open index, and TearDown closes it through the
        // instance.
        instance_->dictionary.placeIndex = request.ptInstance;
    }
    // Goes back in the reverse order of SetUp: the index was opened with the context, so it is
    // closed before the context is deleted, and the instance is released last.
    void TearDown() override {
        kt::engine::CloseMorvaneAPI(instance_.get(), 1);
        KTDataSetDelete(context_);  // while the library runs
        PlaceLookupTest::TearDown();
    }
    DataSetRecord *context_ = nullptr;
};

TEST_F(PlaceIndexTest, GbrLookupFindsAndResolvesPlaces) {
    const uint64_t london = london_.Position(), bath = bath_.Position(), high = high_.Position();
    // The search text is "low", which is not in the index. The expected matches can therefore come
    // only from the dictionary text.
    auto token = [&](const char *text, uint64_t flags = 0, uint64_t bits = kPlaceBit) {
        return EngineTokenSpec{.search = "low", .dict = text, .batchBits = bits, .placeFlags = flags};
    };
    // LONDN misses one letter of LONDON and is found; LNDN misses two and is not. In the case with
    // a resolved LONDON, that token is not searched and gets no group, so BATH stands alone, is
    // resolved and gives the one position.
    struct Case {
        const char *name;
        std::vector<EngineTokenSpec> tokens;
        std::vector<uint64_t> flags;
        std::vector<uint32_t> groups;     // data groups per token
        std::vector<uint64_t> positions;  // the place array
    } cases[] = {
        {"one place", {token("LONDON")}, {kE}, {1}, {london}},
        {"within the place edits", {token("LONDN")}, {kE}, {1}, {london}},
        {"beyond them", {token("LNDN")}, {0}, {0}, {}},
        {"two places", {token("LONDON"), token("BATH")}, {kN, kN}, {1, 1}, {}},
        {"a resolved token is not searched", {token("LONDON", kE), token("BATH")}, {kE, kE}, {0, 1}, {bath}},
        {"a level-1 place alone", {token("HIGH")}, {kE}, {1}, {high}},
        {"no place bit, no postcode mark", {token("LONDON", 0, 0x8)}, {0}, {0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        instance_->scan.partial[kt::engine::kPartialPlace].count = 0;
        SetTokens(kt::engine::kCountryGbr, c.tokens);
        ASSERT_EQ(kt::engine::MorvanePlaceLookup(instance_.get(), 0), KT_OK);
        EXPECT_EQ(Flags(), c.flags);
        for (uint32_t t = 0; t < c.tokens.size(); ++t) EXPECT_EQ(Info(t).dataGroupCount, c.groups[t]) << t;
        EXPECT_EQ(PlaceArray(), c.positions);
    }
}

TEST_F(PlaceIndexTest, FoundGroupHoldsTheMatchRangeAndTheTextGoesUpper) {
    SetTokens(kt::engine::kCountryGbr, {{.search = "london", .dict = "LONDON", .batchBits = kPlaceBit}});
    ASSERT_EQ(kt::engine::MorvanePlaceLookup(instance_.get(), 0), KT_OK);
    const MVSPlaceList *group = kt::engine::MatchesDataInfo(&Info(0), KT_OBJ_PLACE, 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->qwCount, 1u);
    // The first range takes the first two numbers of the flat list, its start and then its end.
    EXPECT_EQ(group->pqwEntries[0], london_.Position());
    EXPECT_EQ(group->pqwEntries[1], london_.Position() + 5);
    ASSERT_EQ(Info(0).selectedCount, 1u);
    EXPECT_EQ(Info(0).selected[0], group);
    // The lookup rewrites the token's own search text, so later readers of the token see LONDON
    // where the input had london.
    EXPECT_STREQ(instance_->input.address.records[0].searchText, "LONDON");
}

}  // namespace engine_place_lookup_test
