// Refining a held list at the client: which entries a refine text keeps, the
// dummy PO box retexted or dropped, a range member matched fully and partly
// at once, the one-entry search flag, and matched elements never offered
// again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/client/uf_match.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "support/capture/capture_fixture.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace uf_match_test {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::PicklistBuilder;

class UFMatch : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        // The framework's texts, as an opened session registers them.
        KTRegisterLibrary("ktufwLD", "4.00", ":1 :1.0");
        cdf_ = std::make_unique<kt::test::IniText>(
            "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=P11 P21 S11 L11\n"
            "AddressLineCount=1\nPOBoxName=P.O. Box\n");
        session_ = std::make_unique<kt::test::CaptureSession>();
        Session()->hCDF = CreateLoaded(*cdf_, "GBR");
        ASSERT_NE(Session()->hCDF, nullptr);
        Refined().ptCrude = &Session()->tBase;
    }
    void TearDown() override {
        KTFreeFixed(items_);
        items_ = nullptr;
        refine_.reset();
        session_.reset();
        cdf_.reset();
        CountryDataTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }
    Picklist &List() const { return Session()->tBase; }
    Picklist &Refined() { return *refine_->get(); }

    // Refines every entry of the session's list by text into the refine list.
    // The text is prepared as Refine prepares it.
    void RefineAll(const char *typed) {
        std::string prepared(typed);
        prepared.resize(prepared.size() + 1);
        KTLL2_PreprocessInputTerms(prepared.data(), 1);
        const char *text = prepared.c_str();
        for (uint64_t i = 0; i < List().dwExactMatches; ++i)
            ASSERT_EQ(kt::capture::MatchingUFData(Session(), &List(), &List().ptItems[i], text, &items_, &capacity_,
                                                  &Refined(), 0),
                      KT_OK)
                << "entry " << i;
    }

    // A street with a range of houses 1-20 standing for premise level 0.
    static LLDPtr RangeStreet(uint64_t rangeType = 0) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
        auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(rangeType, 20);
        range.Item().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 0);
        return b.Build();
    }

    static const RangeItem *FirstRangeItem(const PicklistItem &entry) {
        return kt::capture::FindRange(entry.ptData);
    }

    std::unique_ptr<kt::test::IniText> cdf_;
    std::unique_ptr<kt::test::CaptureSession> session_;
    std::unique_ptr<kt::test::OwnedPicklist> refine_ = std::make_unique<kt::test::OwnedPicklist>();
    MatchItem *items_ = nullptr;
    uint32_t capacity_ = 0;
};

TEST_F(UFMatch, EmptyTextCopiesEveryEntryWithItsFlags) {
    const std::vector<uint64_t> flags = {KT_UF_ITEM_BOTTOM, KT_UF_ITEM_INFORMATIONAL, KT_UF_ITEM_ERROR_MESSAGE,
                                         KT_UF_ITEM_DUMMY_PO_BOX, KT_UF_ITEM_NO_STREET | KT_UF_ITEM_CANT_SEARCH};
    PicklistBuilder list(&List());
    for (uint64_t f : flags) list.Entry("entry " + std::to_string(f)).Flags(f).Score(70);
    RefineAll("");
    ASSERT_EQ(Refined().dwExactMatches, flags.size());
    EXPECT_EQ(Refined().dwMatches, flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        const PicklistItem &copy = Refined().ptItems[i];
        EXPECT_EQ(copy.dwFlags, flags[i]) << i;
        EXPECT_STREQ(copy.sPicklist, List().ptItems[i].sPicklist) << i;
        EXPECT_EQ(copy.wScore, 70u) << i;
        EXPECT_EQ(copy.ptHead, &Refined()) << i;
    }
}

TEST_F(UFMatch, SpecialEntriesAreDroppedByAText) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
    PicklistBuilder list(&List());
    list.Entry("status").Flags(KT_UF_ITEM_INFORMATIONAL).Data(b.Build());
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
    list.Entry("person").Flags(KT_UF_ITEM_CANT_SEARCH | KT_UF_ITEM_PERSON).Data(b.Build());
    RefineAll("HIGH");
    ASSERT_EQ(Refined().dwExactMatches, 1u);
    EXPECT_STREQ(Refined().ptItems[0].sPicklist, "person");
}

struct DummyPOBoxCase {
    const char *text;
    bool kept;
};

TEST_F(UFMatch, DummyPOBoxIsRetextedOrDropped) {
    const DummyPOBoxCase cases[] = {{"HIGH", false}, {"P.O. BOX", true}};
    for (const DummyPOBoxCase &c : cases) {
        SCOPED_TRACE(c.text);
        ClearMatchHead(&List());
        ClearMatchHead(&Refined());
        Refined().ptCrude = &List();
        PicklistBuilder(&List()).Entry("<any PO box>").Flags(KT_UF_ITEM_DUMMY_PO_BOX);
        RefineAll(c.text);
        // The source keeps its own text whatever happened.
        EXPECT_STREQ(List().ptItems[0].sPicklist, "<any PO box>");
        if (!c.kept) {
            EXPECT_EQ(Refined().dwExactMatches, 0u);
            continue;
        }
        ASSERT_EQ(Refined().dwExactMatches, 1u);
        // The only PO box type the data set has is named by the generic word.
        EXPECT_STREQ(Refined().ptItems[0].sPicklist, "<PO Box>");
    }
}

// A house number typed as "5" in a range whose members carry fractions is
// the member itself and the start of its fractions: both readings are kept
// unless the search asks for one entry, which instead lets the member take
// a suffix later.
struct RangeCase {
    uint64_t searchFlags;
    uint32_t expandRanges;
    uint64_t entries;
    uint64_t secondFlags;  // CANTSELECT of the second entry (when any)
    uint32_t allowSuffix;  // of the first entry
};

TEST_F(UFMatch, RangeMatchedFullyAndPartly) {
    const RangeCase cases[] = {
        {0, 0, 2, KT_UF_ITEM_CANT_SELECT, 0},
        {2, 0, 1, 0, 1},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.searchFlags << " expand " << c.expandRanges);
        ClearMatchHead(&List());
        ClearMatchHead(&Refined());
        Refined().ptCrude = &List();
        Session()->dwSearchFlags = c.searchFlags;
        Session()->bExpandRanges = c.expandRanges;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
        auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(1, 20);
        range.Item().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 0).Fractions(1, 2, 0, 0);
        PicklistBuilder(&List())
            .Entry("1-20 High Street")
            .Flags(KT_UF_ITEM_RANGE | KT_UF_ITEM_CANT_SELECT)
            .Score(60)
            .Data(b.Build());
        RefineAll("5");
        ASSERT_EQ(Refined().dwExactMatches, c.entries);
        const PicklistItem &first = Refined().ptItems[0];
        EXPECT_EQ(first.bAllowRangeSuffix, c.allowSuffix);
        ASSERT_NE(FirstRangeItem(first), nullptr);
        ASSERT_NE(FirstRangeItem(first)->psMatch, nullptr);
        EXPECT_STREQ(FirstRangeItem(first)->psMatch, "5");
        EXPECT_NE(first.dwFlags & KT_UF_ITEM_RESOLVED_RANGE, 0u);
        EXPECT_NE(first.dwFlags & KT_UF_ITEM_BOTTOM, 0u);
        EXPECT_EQ(first.dwFlags & KT_UF_ITEM_CANT_SELECT, 0u);
        if (c.entries == 1) {
            EXPECT_EQ(first.dwFlags & KT_UF_ITEM_CANT_SEARCH, 0u);
            continue;
        }
        EXPECT_NE(first.dwFlags & KT_UF_ITEM_CANT_SEARCH, 0u);
        const PicklistItem &second = Refined().ptItems[1];
        EXPECT_EQ(FirstRangeItem(second)->psMatch, nullptr);
        EXPECT_EQ(second.dwFlags & (KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM), 0u);
        EXPECT_EQ(second.dwFlags & KT_UF_ITEM_CANT_SELECT, c.secondFlags & KT_UF_ITEM_CANT_SELECT);
    }
}

// An element the list already matched is not offered again: the text that
// only it could take is left over and the entry is dropped.
struct MatchedCase {
    const char *name;
    std::vector<UFMatchedElement> matched;
    uint64_t kept;
};

TEST_F(UFMatch, MatchedElementsAreNotMatchedTwice) {
    const MatchedCase cases[] = {
        {"nothing matched", {}, 1},
        {"premise matched", {{KT_OBJ_PREMISE, 0, 0}}, 0},
        {"street matched", {{KT_OBJ_STREET, 0, 0}}, 1},
    };
    for (const MatchedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(&List());
        ClearMatchHead(&Refined());
        Refined().ptCrude = &List();
        for (const UFMatchedElement &e : c.matched)
            ASSERT_EQ(kt::capture::AddMatchedElement(&List(), e.dwObjectCode, e.dwLevel, e.dwItem), KT_OK);
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PREMISE).Level(0, 700).Tag(0, "ROSE\x05" "COTTAGE");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
        PicklistBuilder(&List()).Entry("Rose Cottage, High Street").Flags(KT_UF_ITEM_BOTTOM).Data(b.Build());
        RefineAll("ROSE");
        EXPECT_EQ(Refined().dwExactMatches, c.kept);
    }
}

TEST_F(UFMatch, RefinedEntryKeepsReferencesAndMatchNumbers) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
    b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, "TOWN");
    PicklistBuilder(&List()).Entry("High Street, Town").Flags(KT_UF_ITEM_BOTTOM).Score(55).Refs({500, 400}).Data(
        b.Build());
    RefineAll("HIGH");
    ASSERT_EQ(Refined().dwExactMatches, 1u);
    const PicklistItem &copy = Refined().ptItems[0];
    ASSERT_EQ(copy.dwDataObjects, 2u);
    EXPECT_EQ(copy.pdwDataObject[0], 500u);
    EXPECT_EQ(copy.pdwDataObject[1], 400u);
    EXPECT_EQ(copy.wScore, 55u);  // a refine of the root list keeps the score
    uint32_t o = 0, l = 0, t = 0;
    ASSERT_TRUE(kt::capture::FindDataItem(copy.ptData, KT_OBJ_STREET, 0, 0, &o, &l, &t));
    EXPECT_NE(copy.ptData->pptObj[o]->pptLevel[l]->ptTag[t].wMatchNum, KT_LLD_UNMATCHED);
}

TEST_F(UFMatch, SecondRangeNumberFollowsTheFirstItemsOffset) {
    LLDBuilder b("GBR");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 10);
    auto first = range.Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match("7");
    first.Next().Numeric(100).Step(10).Element(KT_OBJ_POSTCODE, 0, 0);
    LLDPtr lld = b.Build();
    char out[32];
    kt::capture::FormatSecondRangeNumber(lld->pptObj[0]->pptLevel[0]->ptRange, out, sizeof out);
    EXPECT_STREQ(out, "130");  // "7" is member 3 of 1, 3, 5, ...

    LLDPtr single = RangeStreet();
    kt::capture::FormatSecondRangeNumber(kt::capture::FindObjectType(single.get(), KT_OBJ_RANGE)->pptLevel[0]->ptRange,
                                         out, sizeof out);
    EXPECT_STREQ(out, "");
}

// A flat (premise level 1) of a building is offered in a grouped list only
// once the building (premise level 0) was matched, or outside grouping.
struct ReachCase {
    const char *name;
    uint32_t picklistConfig;
    bool buildingMatched;
    uint64_t kept;
};

TEST_F(UFMatch, FlatIsOfferedOnlyBelowAMatchedBuilding) {
    const ReachCase cases[] = {
        {"grouped, building not matched", 1, false, 0},
        {"grouped, building matched", 1, true, 1},
        {"not grouped", 0, false, 1},
    };
    for (const ReachCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(&List());
        ClearMatchHead(&Refined());
        Refined().ptCrude = &List();
        Session()->wPicklistConfig = c.picklistConfig;
        // The list is not the root of the search: the rule applies.
        Session()->ptCrude = nullptr;
        if (c.buildingMatched) {
            ASSERT_EQ(kt::capture::AddMatchedElement(&List(), KT_OBJ_PREMISE, 0, 0), KT_OK);
        }
        LLDBuilder b("GBR");
        auto premise = b.Object(KT_OBJ_PREMISE);
        premise.Level(0, 700).Tag(0, "ROSE\x05" "COURT");
        premise.Level(1, 710).Tag(0, "FLAT\x05" "2");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
        PicklistBuilder(&List()).Entry("Flat 2, Rose Court").Flags(KT_UF_ITEM_BOTTOM).Data(b.Build());
        RefineAll("FLAT");
        EXPECT_EQ(Refined().dwExactMatches, c.kept);
    }
    Session()->ptCrude = &Session()->tBase;
}

TEST_F(UFMatch, PremiseOrOrganisationData) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
    EXPECT_EQ(kt::capture::HasPremiseOrOrganisation(b.get()), 0);
    b.Object(KT_OBJ_PREMISE).Level(0, 700).Tag(0, "");
    EXPECT_EQ(kt::capture::HasPremiseOrOrganisation(b.get()), 0);  // a premise without text
    LLDPtr streetOnly = b.Build();
    b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 10).Item().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 0);
    EXPECT_EQ(kt::capture::HasPremiseOrOrganisation(b.get()), 1);
    LLDPtr range = b.Build();
    b.Object(KT_OBJ_ORGANISATION).Level(0, 800).Tag(0, "ACME");
    EXPECT_EQ(kt::capture::HasPremiseOrOrganisation(b.get()), 1);
}

}  // namespace uf_match_test
