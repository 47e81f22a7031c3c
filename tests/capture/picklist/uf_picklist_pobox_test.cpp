// The data set's PO box names as a session keeps them: read when the host
// chooses the data set, normalised as input terms, cut to 31 characters,
// replaced by a new read and freed on demand; and the room a list of texts
// takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "support/capture/capture_fixture.h"

namespace uf_picklist_pobox_test {

class UFPicklistPOBox : public kt::test::CaptureOpenTest {
protected:
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < Session()->dwPOBoxCount; ++i) names.emplace_back(Session()->ppsPOBoxes[i]);
        return names;
    }
};

TEST_F(UFPicklistPOBox, ChoosingTheDataSetReadsTheNames) {
    InstallDataSet(kt::test::CaptureCountryData() + "POBoxName=P.O. Box\n+locked  bag#LB\n+" + std::string(40, 'X') +
                   "\n");
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    const std::vector<std::string> expected = {"P O BOX", "LB", std::string(31, 'X')};
    EXPECT_EQ(Names(), expected);

    // A new read replaces the names (the old ones freed); destroying leaves none.
    ASSERT_EQ(kt::capture::GetPOBoxText(Session()), KT_OK);
    EXPECT_EQ(Names(), expected);
    kt::capture::DestroyPOBoxText(Session());
    EXPECT_EQ(Session()->ppsPOBoxes, nullptr);
    EXPECT_EQ(Session()->dwPOBoxCount, 0u);
}

TEST_F(UFPicklistPOBox, NoNamesWithoutPOBoxes) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    EXPECT_EQ(Session()->ppsPOBoxes, nullptr);
    EXPECT_EQ(Session()->dwPOBoxCount, 0u);
}

TEST(UFPicklistTotalLength, EachTextWithItsEnd) {
    char a[] = "PO BOX", b[] = "", c[] = "BAG";
    char *texts[] = {a, b, c};
    EXPECT_EQ(kt::capture::TotalStringLength(texts, 3), 7u + 1u + 4u);
    EXPECT_EQ(kt::capture::TotalStringLength(texts, 0), 0u);
    EXPECT_EQ(kt::capture::TotalStringLength(nullptr, 3), 0u);
}

}  // namespace uf_picklist_pobox_test
