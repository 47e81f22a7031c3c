// The engine's data-store wrappers on a written data set: moves in document
// order, the null-child test, positions with the marking bit, ownership of
// read and combined LLDs, and the opening of the store with its suppression
// sets as additional data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kt_status_engine.h"
#include "kt_status_store.h"
#include "support/ads_fixture.h"
#include "support/cdf_fixture.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::SuppressionSetInfo;
using kt::test::TreeWriter;

// The text of the first tag of the last object with the code, or "" when
// the LLD has none.
std::string EngStoreTagOf(const LLD *lld, uint32_t code) {
    std::string text;
    // A null LLD ends the loop at once and gives "". A later match overwrites an earlier one, but
    // an object whose last level has no tag leaves the earlier text in place.
    for (uint32_t i = 0; lld != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object->wObjectCode != code || object->wLevelCount == 0) continue;
        const LLDLevel *level = object->pptLevel[object->wLevelCount - 1];
        if (level->wTagCount != 0 && level->ptTag[0].sTagData != nullptr) text = level->ptTag[0].sTagData;
    }
    return text;
}

// The text of the first tag of each level of the object with the code.
std::vector<std::string> EngStoreLevelTexts(const LLD *lld, uint32_t code) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object->wObjectCode != code) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            // A level without a tag still gives an entry, "", so the length of the result is the
            // number of levels.
            texts.emplace_back(level->wTagCount != 0 && level->ptTag[0].sTagData != nullptr ? level->ptTag[0].sTagData
                                                                                             : "");
        }
    }
    return texts;
}

// root
//   place LONDON
//     street HIGH: premise 1, premise 2
//     street ELM: an object without contents, premise 3
class EngineStore : public kt::test::AdsTest {
protected:
    // The other nodes are already in the tree from their member initialisers. ELM gets its
    // children here, the object without contents first, because the null-child test looks at the
    // first child and the moves expect premise 3 as its next sibling.
    void SetUp() override {
        AdsTest::SetUp();
        empty_ = elm_.Child(KT_OBJ_NULL);
        three_ = elm_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        WriteDataSet(tree_, dict_);
        const std::string directory = dir_.path() + "/";
        std::snprintf(engine_.dataDirectory, sizeof engine_.dataDirectory, "%s", directory.c_str());
        std::snprintf(engine_.indexBaseName, sizeof engine_.indexBaseName, "gbr");
    }
    // Some tests end without an open store, so the close also runs on a null pointer; either way
    // the pointer has to be null afterwards.
    void TearDown() override {
        kt::engine::CloseDataAPI(&engine_.sources.store);
        EXPECT_EQ(engine_.sources.store, nullptr);
        AdsTest::TearDown();
    }

    void OpenEngineStore() {
        ASSERT_EQ(kt::engine::OpenDataAPI(&engine_, nullptr), KT_OK) << kt::test::NewestErrorTexts(4);
        ASSERT_NE(engine_.sources.store, nullptr);
    }
    kt::store::StoreInstance *Store() const { return static_cast<kt::store::StoreInstance *>(engine_.sources.store); }

    // The suppression sets of the settings, by code.
    void SetSuppressionSets(const std::vector<std::string> &codes) {
        // Earlier entries are replaced by zeroed ones. The copy below stops one byte short of the
        // field, so the last byte stays zero and ends even a code that was cut.
        sets_.assign(codes.size(), SuppressionSetInfo{});
        for (size_t i = 0; i < codes.size(); ++i) {
            std::memcpy(sets_[i].code, codes[i].data(), std::min(codes[i].size(), sizeof sets_[i].code - 1));
        }
        // The settings point into sets_ and hold no copy, so the vector has to outlive their use.
        // A further call may move its storage, which is why the pointer is set again each time.
        engine_.settings.suppressionSets = sets_.data();
        engine_.settings.suppressionCount = static_cast<uint32_t>(sets_.size());
    }

    std::vector<std::string> OpenSetNames() {
        std::vector<std::string> names;
        for (const AdsInfoEntry &entry : Sets(Store())) names.emplace_back(entry.psName);
        return names;
    }

    // Declaration order matters: members are initialised from top to bottom, so the dictionary
    // exists before the tree, each parent before its children, and HIGH with its premises before
    // ELM. The document order that the moves are tested against comes from this.
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM"});
    TreeWriter::Node empty_ = elm_;
    TreeWriter::Node three_ = elm_;

    EngineInstance engine_{};
    std::vector<SuppressionSetInfo> sets_;
};

TEST_F(EngineStore, GetNextPosWalksDocumentOrderAndEndsAfterTheLastObject) {
    OpenEngineStore();
    struct Case {
        const char *name;
        uint64_t from;
        uint64_t next;
        uint32_t code;
    };
    // The search leaves the subtree of the starting object: from HIGH the answer is ELM, not
    // premise 1 below HIGH. Premise 2 has no later sibling, so the search climbs to its street and
    // also arrives at ELM. Nothing follows LONDON outside its own subtree, hence the end marker
    // and code 0.
    const Case cases[] = {
        {"leaf to its sibling", one_.Position(), two_.Position(), KT_OBJ_PREMISE},
        {"last child to its parent's sibling", two_.Position(), elm_.Position(), KT_OBJ_STREET},
        {"inner node past its subtree", high_.Position(), elm_.Position(), KT_OBJ_STREET},
        {"last object of the tree", three_.Position(), kt::engine::kNoNextPosition, 0},
        {"place holding the last object", london_.Position(), kt::engine::kNoNextPosition, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t next = 12345;
        uint32_t code = 77;
        // Reaching the end is no error: the status is still KT_OK, and the caller has to compare
        // the position with kNoNextPosition.
        ASSERT_EQ(kt::engine::GetNextPos(engine_.sources.store, c.from, &next, &code), KT_OK);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(EngineStore, FindNullChildTellsLeavesAndEmptyFirstChildrenAndStaysAtThePosition) {
    OpenEngineStore();
    struct Case {
        const char *name;
        uint64_t at;
        uint32_t nullChild;
        uint32_t noChild;
    };
    // At most one of the two flags is 1. Premise 1 has no child, so noChild is 1. ELM's first
    // child is the object without contents, so nullChild is 1 even though premise 3 follows it.
    // HIGH starts with premise 1, so both are 0.
    const Case cases[] = {
        {"leaf", one_.Position(), 0, 1},
        {"first child without contents", elm_.Position(), 1, 0},
        {"first child with contents", high_.Position(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t nullChild = 7;
        uint32_t noChild = 7;
        ASSERT_EQ(kt::engine::FindNullChild(engine_.sources.store, c.at, &nullChild, &noChild), KT_OK);
        EXPECT_EQ(nullChild, c.nullChild);
        EXPECT_EQ(noChild, c.noChild);
        ASSERT_NE(Store()->ptStack, nullptr);
        // Looking at the child must not move the caller: the top of the stack has to show the
        // position asked about.
        EXPECT_EQ(Store()->ptStack->qwPos, c.at);
    }
}

TEST_F(EngineStore, PositionIgnoresTheMarkingBitAndMovesWriteOnlyOnSuccess) {
    OpenEngineStore();
    uint32_t code = 99;
    // The position is passed with bit 0x80000000 set. The lookup must find ELM all the same, and
    // the position kept on the stack must be the plain one, without the bit.
    ASSERT_EQ(kt::engine::PositionLLData(engine_.sources.store, &code, elm_.Position() | 0x80000000u), KT_OK);
    EXPECT_EQ(code, KT_OBJ_STREET);
    EXPECT_EQ(Store()->ptStack->qwPos, elm_.Position());

    uint64_t position = 0;
    // An object without contents is not skipped: the move down from ELM reports it with its own
    // position and KT_OBJ_NULL, and the next move continues from there to premise 3.
    ASSERT_EQ(kt::engine::GlueMoveLLD(engine_.sources.store, kt::engine::kMoveDown, &position, &code), KT_OK);
    EXPECT_EQ(position, empty_.Position());
    EXPECT_EQ(code, KT_OBJ_NULL);
    ASSERT_EQ(kt::engine::GlueMoveLLD(engine_.sources.store, kt::engine::kMoveNext, &position, &code), KT_OK);
    EXPECT_EQ(position, three_.Position());
    EXPECT_EQ(code, KT_OBJ_PREMISE);

    // No sibling after the last premise and no parent above the root: the
    // outputs keep what they held.
    position = 4242;
    code = 4343;
    EXPECT_EQ(kt::engine::GlueMoveLLD(engine_.sources.store, kt::engine::kMoveNext, &position, &code),
              KT_ERR_LL2_NO_OBJECT);
    // Position 0 is the root. The code pointer may be null when the caller does not want the
    // object code.
    ASSERT_EQ(kt::engine::PositionLLData(engine_.sources.store, nullptr, 0), KT_OK);
    EXPECT_EQ(kt::engine::GlueMoveLLD(engine_.sources.store, kt::engine::kMoveUp, &position, &code),
              KT_ERR_LL2_NO_OBJECT);
    EXPECT_EQ(position, 4242u);
    EXPECT_EQ(code, 4343u);
}

TEST_F(EngineStore, AReadLLDBelongsToTheStoreUntilTheNextReadAndCopiesToTheCaller) {
    OpenEngineStore();
    void *store = engine_.sources.store;
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged read" : "plain read");
        auto read = merged ? kt::engine::GlueReadMergedLLData : kt::engine::GlueReadLLData;
        ASSERT_EQ(kt::engine::PositionLLData(store, nullptr, one_.Position()), KT_OK);
        LLD *first = nullptr;
        ASSERT_EQ(read(store, &first, 0), KT_OK);  // every object of the path
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, Store()->ptLLD);  // held by the store instance
        EXPECT_EQ(EngStoreTagOf(first, KT_OBJ_PREMISE), "1");

        LLD *copy = nullptr;
        // The copy has to be made before the next read, while first still points to live data.
        ASSERT_EQ(kt::engine::CopyLLData(first, &copy), KT_OK);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, first);

        ASSERT_EQ(kt::engine::PositionLLData(store, nullptr, three_.Position()), KT_OK);
        LLD *second = nullptr;
        ASSERT_EQ(read(store, &second, 0), KT_OK);
        // The store now holds the second record only; the first is gone
        // with it, the copy is the caller's and still reads the first.
        EXPECT_EQ(second, Store()->ptLLD);
        EXPECT_EQ(EngStoreTagOf(second, KT_OBJ_PREMISE), "3");
        EXPECT_EQ(EngStoreTagOf(copy, KT_OBJ_PREMISE), "1");
        EXPECT_EQ(EngStoreTagOf(copy, KT_OBJ_STREET), "HIGH");

        LLD *both = nullptr;
        // The merge builds a third LLD and leaves both inputs usable: copy is destroyed separately
        // below, and second still belongs to the store. The levels come in argument order, "1"
        // from copy before "3" from second.
        ASSERT_EQ(kt::engine::MergeLLData(copy, second, &both), KT_OK);
        ASSERT_NE(both, nullptr);
        EXPECT_NE(both, second);
        // The combined record holds the levels of both premises.
        EXPECT_EQ(EngStoreLevelTexts(both, KT_OBJ_PREMISE), (std::vector<std::string>{"1", "3"}));
        KTLL2_DestroyData(&copy);
        KTLL2_DestroyData(&both);
        EXPECT_EQ(copy, nullptr);
        // The store's record is untouched by freeing the caller's LLDs.
        EXPECT_EQ(EngStoreTagOf(Store()->ptLLD, KT_OBJ_STREET), "ELM");
    }
}

TEST_F(EngineStore, AReadWithoutAStoreGivesNoLLD) {
    // A made-up pointer that is never dereferenced; being non-null, it shows that the failing read
    // itself clears the output.
    LLD *lld = reinterpret_cast<LLD *>(uintptr_t{0x1234});
    EXPECT_EQ(kt::engine::GlueReadLLData(nullptr, &lld, 0), KT_ERR_LL2_NO_OBJECT);
    EXPECT_EQ(lld, nullptr);
}

// Suppression sets written as additional data sets of one person each,
// below the first premise.
class EngineStoreSets : public EngineStore {
protected:
    void WriteSuppressionSet(const std::string &name, const char *word) {
        kt::test::AdsWriter ads(dict_);
        ads.Below(one_).Child(KT_OBJ_PERSON).Tag(0, {word});
        WriteSet(ads, name);
    }
};

TEST_F(EngineStoreSets, AFailingSetStopsTheLoopAndLeavesTheStoreOpen) {
    WriteSuppressionSet("first", "SMITH");
    WriteSuppressionSet("third", "JONES");  // "second" has no file
    // All three names are declared, so "second" fails for its absent file and not as an undeclared
    // name.
    std::snprintf(engine_.declaredSets, sizeof engine_.declaredSets, "first,second,third");
    SetSuppressionSets({"first", "second", "third"});

    const StatusCode status = kt::engine::OpenDataAPI(&engine_, nullptr);
    EXPECT_NE(status, KT_OK);
    const std::string errors = kt::test::NewestErrorTexts(4);
    EXPECT_NE(errors.find("VOV: Unable to open suppression ADS file"), std::string::npos) << errors;
    ASSERT_NE(engine_.sources.store, nullptr);
    // "third" has a file, so its absence from the list shows that the loop stopped at "second".
    // The set opened before the failure is kept.
    EXPECT_EQ(OpenSetNames(), std::vector<std::string>{"first"});
    EXPECT_EQ(kt::engine::PositionLLData(engine_.sources.store, nullptr, two_.Position()), KT_OK);
}

TEST_F(EngineStoreSets, EverySetIsAddedInOrder) {
    WriteSuppressionSet("first", "SMITH");
    WriteSuppressionSet("third", "JONES");
    // The declaration has the opposite order and a space after the comma, so the result shows that
    // the opening order comes from the settings.
    std::snprintf(engine_.declaredSets, sizeof engine_.declaredSets, "third, first");
    SetSuppressionSets({"first", "third"});
    OpenEngineStore();
    EXPECT_EQ(OpenSetNames(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(EngineStoreSets, TheDataSetsOwnSetsOpenWithTheStoreBeforeTheSuppressionSets) {
    WriteSuppressionSet("first", "SMITH");
    WriteSuppressionSet("third", "JONES");
    // "third" is in neither declaredSets nor the settings, so it can come from additionalSets
    // alone, and it opens without being declared.
    std::snprintf(engine_.additionalSets, sizeof engine_.additionalSets, "third");
    std::snprintf(engine_.declaredSets, sizeof engine_.declaredSets, "first");
    SetSuppressionSets({"first"});
    OpenEngineStore();
    EXPECT_EQ(OpenSetNames(), (std::vector<std::string>{"third", "first"}));
}

TEST_F(EngineStoreSets, ANameThatIsNotAPlainDeclaredNameIsRefused) {
    WriteSuppressionSet("first", "SMITH");
    // The malformed names are declared here as well, so that they can be refused for their form
    // alone.
    std::snprintf(engine_.declaredSets, sizeof engine_.declaredSets, "first,..,a/b,a\\b,c\x01");
    struct Case {
        std::string code;
        const char *detail;
    };
    // The 65-byte name and the empty one are not declared, yet the expected text speaks of their
    // form: the form is checked before the declaration. "other" is well formed and fails at the
    // declaration.
    const Case cases[] = {
        {"other", "not declared by the data set: other"},
        {"..", "\"..\""},
        {"a/b", "path separator"},
        {"a\\b", "path separator"},
        {std::string("c\x01"), "control byte"},
        {std::string(65, 'f'), "longer than 64 bytes"},
        {"", "empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail);
        SetSuppressionSets({c.code, "first"});
        EXPECT_EQ(kt::engine::OpenDataAPI(&engine_, nullptr), KT_ERR_VOV_INVALID_VALUE);
        const std::string errors = kt::test::NewestErrorTexts(1);
        EXPECT_NE(errors.find(c.detail), std::string::npos) << errors;
        // Error texts quote the refused name, so a control byte in it must not reach the text as
        // it is.
        EXPECT_EQ(errors.find('\x01'), std::string::npos);
        ASSERT_NE(engine_.sources.store, nullptr);
        EXPECT_TRUE(OpenSetNames().empty());
        // A refusal leaves the main store open, so it is closed before the next case opens one
        // into the same pointer.
        kt::engine::CloseDataAPI(&engine_.sources.store);
    }
}

TEST_F(EngineStoreSets, DeclaredSetNamesAreWholeEntriesOfTheList) {
    // Spaces around an entry do not count, so " def " matches "def". A mere prefix, a text
    // spanning a comma, an empty name and a null pointer match nothing.
    std::snprintf(engine_.declaredSets, sizeof engine_.declaredSets, "abc, def ,ghi");
    EXPECT_TRUE(kt::engine::EngineIsDeclaredSet(&engine_, "abc"));
    EXPECT_TRUE(kt::engine::EngineIsDeclaredSet(&engine_, "def"));
    EXPECT_TRUE(kt::engine::EngineIsDeclaredSet(&engine_, "ghi"));
    EXPECT_FALSE(kt::engine::EngineIsDeclaredSet(&engine_, "ab"));
    EXPECT_FALSE(kt::engine::EngineIsDeclaredSet(&engine_, "abc,def"));
    EXPECT_FALSE(kt::engine::EngineIsDeclaredSet(&engine_, ""));
    EXPECT_FALSE(kt::engine::EngineIsDeclaredSet(&engine_, nullptr));
}

TEST_F(EngineStoreSets, AFailedOpenLeavesNoStoreAndSaysSo) {
    std::snprintf(engine_.indexBaseName, sizeof engine_.indexBaseName, "nod");
    EXPECT_NE(kt::engine::OpenDataAPI(&engine_, nullptr), KT_OK);
    EXPECT_EQ(engine_.sources.store, nullptr);
    const std::string errors = kt::test::NewestErrorTexts(4);
    EXPECT_NE(errors.find("VOV: Unable to open data files"), std::string::npos) << errors;
}

}  // namespace
