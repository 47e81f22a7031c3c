// MonikerFromAddress called by a host with its session handle gives an
// entry the moniker Item (version 2) gives it, whether or not the host
// counted first: right after Search the list is still the engine's, and
// the call takes it over as Item does. The moniker read back names the
// same address: a restore lists the set writer's 10 DOWNING STREET.
#include <gtest/gtest.h>

#include <string>

#include "kt_moniker.h"
#include "kt_single_line.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kHostMonikerFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;

class SessionHostMoniker : public CaptureHostTest {
protected:
    std::string ItemMoniker(uint64_t index) {
        char text[KT_UF_TEXT_SIZE] = "";
        char moniker[256] = "";
        UFItemRequest item = Block<UFItemRequest>(KT_UF_FN_ITEM, KT_UF_ITEM_SIZE, 2);
        item.qwIndex = index;
        item.psText = text;
        item.dwTextSize = sizeof text;
        item.psMoniker = moniker;
        item.qwMonikerSize = sizeof moniker;
        EXPECT_EQ(Call(item), KT_OK);
        return moniker;
    }

    std::string HostMoniker(int index, StatusCode *status) {
        char moniker[256] = "";
        uint64_t length = sizeof moniker;
        *status = MonikerFromAddress(moniker, &length, static_cast<UFInstance *>(CurrentSession()), index);
        EXPECT_EQ(length, moniker[0] != '\0' ? std::string(moniker).size() + 1 : 0u);
        return moniker;
    }
};

TEST_F(SessionHostMoniker, RightAfterSearchTheEntryGetsItemsMoniker) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    ASSERT_EQ(Search("10 DOWNI*", kHostMonikerFlags), KT_OK);
    StatusCode status = -1;
    const std::string uncounted = HostMoniker(0, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_FALSE(uncounted.empty());
    EXPECT_EQ(uncounted, ItemMoniker(0));

    ASSERT_EQ(EndSearch(), KT_OK);
    ASSERT_EQ(Search(uncounted.c_str(), KT_UF_SEARCH_MONIKER | kHostMonikerFlags), KT_OK);
    ASSERT_EQ(Count(), 1u);
    const EngineGbrAddress *downing = nullptr;
    for (const EngineGbrAddress &a : gbr_.addresses)
        if (a.street == "DOWNING STREET") downing = &a;
    ASSERT_NE(downing, nullptr);
    EXPECT_EQ(Item(0).text, downing->premise + " " + downing->street + " " + downing->place + " " + downing->postcode);
}

}  // namespace
}  // namespace kt::test
