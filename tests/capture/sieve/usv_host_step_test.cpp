// The drill-down engine's first-stage keys as a host meets them through
// VODIZED on the GBR sample set: the address record Address hands out for a
// key (the engine's own record, which the host and Format read whole), the
// item text of a key, the step into it and the item text of the entry
// stepped into, each with and without information entries in the pick
// lists; a key that stands for two streets; the text of Search, which the
// engine does not use (the first list comes with the first Refine). What
// each key stands for comes from the set's writer (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "kt_status_capture.h"
#include "support/capture/capture_host_fixture.h"
#include "support/datasets/gbr_installation.h"

namespace kt::test {
namespace {

// A first-stage key and the names of the address it stands for, in the
// order a one-line address gives them; for the place key also the streets
// its step-in lists.
struct UsvHostKey {
    const char *key;
    std::vector<std::string> names;
    std::vector<std::string> children;
};

const std::vector<UsvHostKey> kUsvHostKeys = {
    {"DOWNING", {"DOWNING STREET", "LONDON"}, {}},
    {"DALSTON", {"DALSTON LANE", "LONDON"}, {}},
    {"HAMPSTEAD", {"HAMPSTEAD LANE", "LONDON"}, {}},
    {"LANERCOST", {"LANERCOST ROAD", "LONDON"}, {}},
    {"SW1A", {"LONDON", "SW1A"}, {}},
    {"LONDON",
     {"LONDON"},
     {"DALSTON LANE", "DOWNING STREET", "HAMPSTEAD LANE", "HIGH STREET", "LANERCOST ROAD"}},
};

// Each name appears in the text, after the one before it.
void UsvHostExpectNames(const std::string &text, const std::vector<std::string> &names) {
    size_t from = 0;
    for (const std::string &name : names) {
        const size_t at = text.find(name, from);
        ASSERT_NE(at, std::string::npos) << "'" << name << "' in '" << text << "'";
        from = at + name.size();
    }
}

// Every text tag of the address.
std::vector<std::string> UsvHostTags(const LLD *lld) {
    std::vector<std::string> tags;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; t < level->wTagCount; ++t)
                if (level->ptTag[t].sTagData != nullptr) tags.emplace_back(level->ptTag[t].sTagData);
        }
    }
    return tags;
}

class UsvHostStep : public CaptureHostTest, public ::testing::WithParamInterface<uint64_t> {
protected:
    void SetUp() override {
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    }

    // A new search typed as the key: the pick list of that one key, whose
    // text begins with the key.
    void TypeKey(const char *key) {
        ASSERT_EQ(Search("", GetParam()), KT_OK);
        ASSERT_EQ(Refine(key), KT_OK);
        ASSERT_EQ(Count(), 1u) << key;
        ASSERT_EQ(Item(0).text.rfind(key, 0), 0u) << Item(0).text;
    }
};

INSTANTIATE_TEST_SUITE_P(InformationEntries, UsvHostStep, ::testing::Values(0u, KT_UF_SEARCH_INFORMATION));

TEST_P(UsvHostStep, AddressOfAKeyIsAWholeRecordOfItsAddress) {
    for (const UsvHostKey &c : kUsvHostKeys) {
        SCOPED_TRACE(c.key);
        ASSERT_NO_FATAL_FAILURE(TypeKey(c.key));
        UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.iIndex = 0;
        ASSERT_EQ(Call(address), KT_OK);
        const AddressRecord *record = address.ptAddress;
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->psText, "");
        EXPECT_EQ(record->dwValue, 0u);
        EXPECT_EQ(record->dwRangeOffset, 0u);
        EXPECT_EQ(record->psUnknownPremise, nullptr);
        EXPECT_EQ(record->ptOverlayRef, nullptr);
        const std::vector<std::string> tags = UsvHostTags(record->ptData);
        // Each name as the data's tag holds it (a street's name and
        // descriptor are two sub-items).
        for (const std::string &name : c.names)
            EXPECT_NE(std::find(tags.begin(), tags.end(), GbrStreetTagText(name)), tags.end()) << name;
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

TEST_P(UsvHostStep, ItemTextAndStepInOfAKeyGiveItsAddress) {
    for (const UsvHostKey &c : kUsvHostKeys) {
        SCOPED_TRACE(c.key);
        ASSERT_NO_FATAL_FAILURE(TypeKey(c.key));
        StatusCode status = -1;
        UsvHostExpectNames(ItemText(0, &status), c.names);
        EXPECT_EQ(status, KT_OK);

        ASSERT_EQ(StepIn(0), KT_OK);
        UsvHostExpectNames(ItemText(-1, &status), c.names);
        EXPECT_EQ(status, KT_OK);
        if (!c.children.empty()) {
            ASSERT_EQ(Count(), c.children.size());
            for (uint64_t i = 0; i < c.children.size(); ++i) {
                EXPECT_EQ(Item(i).text, c.children[i]);
                UsvHostExpectNames(ItemText(static_cast<int64_t>(i)), {c.children[i], "LONDON"});
            }
        }
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

// HIGH stands for both HIGH STREETs of LONDON: no one address. Address
// gives no record (as for an entry without data), ItemText the key, and
// StepIn leads to the premises of both streets.
TEST_P(UsvHostStep, AKeyOfTwoStreetsHasNoAddress) {
    ASSERT_NO_FATAL_FAILURE(TypeKey("HIGH"));
    UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
    address.iIndex = 0;
    address.dwFinal = 1;
    EXPECT_EQ(Call(address), KT_OK);
    EXPECT_EQ(address.ptAddress, nullptr);
    StatusCode status = -1;
    EXPECT_EQ(ItemText(0, &status), "HIGH");
    EXPECT_EQ(status, KT_OK);

    ASSERT_EQ(StepIn(0), KT_OK);
    ASSERT_EQ(Refine("12"), KT_OK);
    ASSERT_EQ(Count(), 2u);
    for (uint64_t i = 0; i < 2; ++i) UsvHostExpectNames(Item(i).text, {"12 HIGH STREET", "LONDON"});
    ASSERT_EQ(EndSearch(), KT_OK);
}

// Search only starts the search: whatever its text, nothing is listed
// (Count warns -4334) until a Refine sends the text typed.
TEST_P(UsvHostStep, SearchTextIsNotUsed) {
    for (const char *text : {"", "LON", "LONDON"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Search(text, GetParam()), KT_OK);
        StatusCode status = -1;
        int32_t warning = 0;
        EXPECT_EQ(Count(&status, &warning), 0u);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(warning, KT_ERR_UF_NO_MATCH);
        ASSERT_EQ(Refine("LON"), KT_OK);
        ASSERT_EQ(Count(), 1u);
        EXPECT_EQ(Item(0).text, "LONDON");
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
