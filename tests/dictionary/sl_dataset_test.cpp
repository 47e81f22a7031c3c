// The single-line data set as the glue opens it: its index through
// KTMVSAccess with the data set's context (the Dates of the files checked)
// and its tree through a store instance. The index's records must point at
// the tree objects the data set names, or every single-line test above it
// would look for faults in the wrong place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_lld.h"
#include "kt_mvs.h"
#include "kt_store.h"
#include "support/kernel_fixture.h"
#include "support/hosts/mvs_callback_recorder.h"
#include "support/hosts/mvs_open_request.h"
#include "support/datasets/sl_dataset.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SlDataSet;

// Fixture that writes a fresh data set for each test, opens its index and sends each search
// through one recorder. Tests compare the reported positions, or read the recorder for the details
// of a match.
class SlDataSetIndexTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Reads options_, so a derived fixture must change the options before it calls this SetUp.
        set_ = kt::test::WriteSlDataSet(dir_.path(), options_);
        context_ = _DataSetCreate(0);
        ASSERT_NE(context_, nullptr);
        const std::string directory = dir_.path() + "/";
        descriptor_ = kt::test::MvsDescriptorOf("gbr.mvx", KT_MVS_INDEX_CACHE_SOME);
        MVSOpenRequest open = kt::test::MvsOpenRequestOf(&descriptor_, 1, directory.c_str(), context_);
        open.pfnPrimary = &IsFormat1;
        open.pfnSecondary = &IsFormat1;
        recorder_.Attach(open, kt::test::MvsCallbackRecorder::kMatch);
        ASSERT_EQ(KTMVSAccess(&open), KT_OK);
        // Reached only after a successful open. If an assertion above fails, instance_ stays null
        // and TearDown skips the close.
        instance_ = open.ptInstance;
    }

    // GoogleTest runs this even when SetUp stopped at a failed assertion, hence both null checks.
    // The instance was opened with the context, so it is closed before the context is deleted.
    void TearDown() override {
        if (instance_ != nullptr) {
            MVSCloseRequest close{};
            close.qwSize = sizeof close;
            close.dwFunction = KT_MVS_CLOSE;
            close.ptInstance = instance_;
            KTMVSAccess(&close);
        }
        if (context_ != nullptr) KTDataSetDelete(context_);
        KernelTest::TearDown();
    }

    // Searches the terms (each with edit distances 0 to maxEdits); the data
    // positions reported, ascending.
    std::vector<uint64_t> Search(const std::vector<std::string> &texts, uint32_t maxEdits) {
        std::vector<MVSTerm> terms(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            terms[i] = MVSTerm{};
            // The term borrows the caller's string, so texts must stay alive until the search
            // below has returned.
            terms[i].pszText = texts[i].c_str();
            terms[i].dwMaxEditDistance = maxEdits;
        }
        // Drops the matches of the previous search. After the return, recorder_.matches describes
        // this search alone, and the tests below rely on that.
        recorder_.Clear();
        MVSSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwFunction = KT_MVS_SEARCH;
        search.ptInstance = instance_;
        search.dwTermCount = static_cast<uint32_t>(terms.size());
        search.ptTerms = terms.data();
        // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(KTMVSAccess(&search), KT_OK);
        std::vector<uint64_t> positions;
        for (const kt::test::MvsMatchCall &call : recorder_.matches) positions.push_back(call.position);
        // Sorting makes the comparison independent of the order of the callbacks. Duplicates are
        // kept, so a position reported twice fails a test that expects it once.
        std::sort(positions.begin(), positions.end());
        return positions;
    }

    kt::test::SlDataSetOptions options_;
    kt::test::TempDir dir_;
    SlDataSet set_;
    DataSetRecord *context_ = nullptr;
    MVSIndexDescriptor descriptor_{};
    MVSInstance *instance_ = nullptr;
    kt::test::MvsCallbackRecorder recorder_;
};

TEST_F(SlDataSetIndexTest, EachDictionaryPointsAtItsObjectsInTheTree) {
    // Expected positions are compared with sorted ones, so a row with two must list them
    // ascending, as "HIGH ST" alone does. "HIGH STRET" needs maxEdits 1: it lacks one E of "HIGH
    // STREET", but is three letters longer than "HIGH ST". The limit applies to each term of a
    // row, so to "LONDON" there as well.
    const struct {
        std::vector<std::string> terms;
        uint32_t maxEdits;
        std::vector<uint64_t> expected;
    } cases[] = {
        {{"HIGH ST", "LONDON"}, 0, {set_.highSt}},
        {{"HIGH ST", "OXFORD"}, 0, {set_.oxfordHighSt}},
        {{"HIGH ST"}, 0, {set_.highSt, set_.oxfordHighSt}},
        {{"HIGH STREET", "OXFORD"}, 0, {set_.oxfordHighSt}},
        {{"GARDEN FLAT"}, 0, {set_.gardenFlat}},
        {{"AB1 2CD"}, 0, {set_.postcode}},
        {{"HIGH STRET", "LONDON"}, 1, {set_.highSt}},
        {{"STATION ROAD", "AB1 2CD"}, 0, {set_.postcode}},
        {{"LONDON"}, 0, {set_.london}},
    };
    for (const auto &c : cases) {
        // The second term is read only when there is one, as some rows have a single term.
        SCOPED_TRACE(c.terms[0] + (c.terms.size() > 1 ? " / " + c.terms[1] : std::string()));
        EXPECT_EQ(Search(c.terms, c.maxEdits), c.expected);
    }
}

TEST_F(SlDataSetIndexTest, AHouseNumberStaysWithTheStreetAsItsNonIndexedWord) {
    // The returned positions are not needed here. The recorder keeps the whole match, including
    // what was found for each term.
    Search({"12 HIGH ST", "LONDON"}, 0);
    ASSERT_EQ(recorder_.matches.size(), 1u);
    const kt::test::MvsMatchCall &call = recorder_.matches[0];
    EXPECT_EQ(call.position, set_.highSt);
    ASSERT_EQ(call.infos.size(), 2u);
    EXPECT_EQ(call.infos[0].object, KT_OBJ_STREET);
    EXPECT_EQ(call.infos[0].nonIndexed.value_or("<none>"), "12");
    EXPECT_EQ(call.infos[1].object, KT_OBJ_PLACE);
}

TEST_F(SlDataSetIndexTest, ThePremiseNameIsAPremiseAtLevelOne) {
    Search({"GARDEN FLAT", "HIGH ST", "LONDON"}, 0);
    ASSERT_FALSE(recorder_.matches.empty());
    const kt::test::MvsMatchCall &call = recorder_.matches[0];
    EXPECT_EQ(call.position, set_.gardenFlat);
    // The first info belongs to the first term, "GARDEN FLAT", so this checks the premise and not
    // the street or the town.
    EXPECT_EQ(call.infos[0].object, KT_OBJ_PREMISE);
    EXPECT_EQ(call.infos[0].level, 1u);
}

// The made-up streets: each found by its name and town at its own
// position, the first and last town included.
class SlDataSetSyntheticTest : public SlDataSetIndexTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which writes the data set from these options.
        options_.syntheticStreets = 250;  // three towns, the last one of 50 streets
        SlDataSetIndexTest::SetUp();
    }
};

TEST_F(SlDataSetSyntheticTest, EveryMadeUpStreetIsFoundInItsTown) {
    ASSERT_EQ(set_.streets.size(), 250u);
    // With 100 streets in each full town, 0 and 99 are the ends of the first town, 100 opens the
    // second and 249 is the last street of the third.
    for (size_t i : {size_t{0}, size_t{99}, size_t{100}, size_t{249}}) {
        const kt::test::SlStreet &street = set_.streets[i];
        SCOPED_TRACE(street.name + " / " + street.town);
        EXPECT_EQ(Search({street.name, street.town}, 0), std::vector<uint64_t>{street.position});
        // Exactly one position is expected even with an edit allowed, so no other street of the
        // town may match the altered name.
        EXPECT_EQ(Search({kt::test::SlOneEdit(street.name), street.town}, 1), std::vector<uint64_t>{street.position});
    }
}

// The tree opens through a store instance with its tail block in place, and
// the positions the data set gives are the objects it names.
class SlDataSetTreeTest : public kt::test::KernelTest {};

TEST_F(SlDataSetTreeTest, PositionsNameTheirObjects) {
    kt::test::TempDir dir;
    const SlDataSet set = kt::test::WriteSlDataSet(dir.path());
    const std::string directory = dir.path() + "/";
    // Open and close take the address of this handle, while the requests between them take its
    // value.
    void *store = nullptr;
    LL2Request open{};
    open.qwSize = sizeof open;
    open.dwVersion = 5;
    open.dwFunction = KT_LL2_OPEN;
    open.pvInstance = &store;
    KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>("gbr");
    KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(directory.c_str());
    KTLL2Access(&open);
    ASSERT_EQ(open.iStatus, KT_OK);
    const struct {
        uint64_t position;
        uint32_t code;
    } cases[] = {{set.london, KT_OBJ_PLACE},      {set.highSt, KT_OBJ_STREET},    {set.high12, KT_OBJ_PREMISE},
                 {set.gardenFlat, KT_OBJ_PREMISE}, {set.highRange, KT_OBJ_RANGE},  {set.postcode, KT_OBJ_POSTCODE},
                 {set.poBox, KT_OBJ_POBOX},        {set.oxfordOne, KT_OBJ_PREMISE}};
    // Each row takes two requests on the same store: the first moves it to the position, the
    // second fetches the record there. The second carries no position of its own, so the order
    // matters.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        LL2Request position{};
        position.qwSize = sizeof position;
        position.dwVersion = 5;
        position.dwFunction = KT_LL2_POSITION;
        position.pvInstance = store;
        KT_LL2_SLOT(&position, 5) = c.position;
        KTLL2Access(&position);
        ASSERT_EQ(position.iStatus, KT_OK);
        LL2Request get{};
        get.qwSize = sizeof get;
        get.dwVersion = 5;
        get.dwFunction = KT_LL2_GET_LLD;
        get.pvInstance = store;
        KTLL2Access(&get);
        ASSERT_EQ(get.iStatus, KT_OK);
        // Slot 5 carried the position into the first request. In this one it brings back the
        // record's address.
        const auto *lld = reinterpret_cast<const LLD *>(KT_LL2_SLOT(&get, 5));
        ASSERT_NE(lld, nullptr);
        bool found = false;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                // Only a level at exactly this position decides the result, so other objects in
                // the record do not matter. If several levels share the position, the last one
                // counts.
                if (object->pptLevel[l]->dwPos == c.position) found = object->wObjectCode == c.code;
            }
        }
        EXPECT_TRUE(found);
    }
    LL2Request close{};
    close.qwSize = sizeof close;
    close.dwVersion = 5;
    close.dwFunction = KT_LL2_CLOSE;
    close.pvInstance = &store;
    KTLL2Access(&close);
}

}  // namespace
