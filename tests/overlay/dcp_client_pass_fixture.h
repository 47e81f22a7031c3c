// A fixture for the client plugin sets as a host reaches them: the
// built-in client plugin table in force, and one lookup (code 7) of a
// matched address whose one result is read back as its texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/hosts/dcp_test_server.h"

namespace kt::test::dcp {

class DcpClientPassTest : public DcpClientTest {
protected:
    void SetUp() override {
        DcpClientTest::SetUp();
        kt::overlay::dcp::SetClientPluginTable(nullptr);
    }
    // Looks the address up on the handle; the texts of the set's result
    // (which must be the only one) and its status.
    std::vector<std::string> LookedUp(OverlayHandle *handle, const char *set, const LLD *lld, int64_t *status) {
        OverlayRef ref{};
        const OverlayLookupEntry entry{nullptr, nullptr, lld, 0, nullptr, &ref};
        std::vector<const OverlayResult *> results;
        EXPECT_EQ(Lookup(handle, &entry, 1, &results), KT_OK);
        std::vector<std::string> texts;
        if (results.size() != 1) return texts;
        EXPECT_STREQ(results[0]->ptSet->psCode, set);
        *status = results[0]->iStatus;
        for (uint64_t i = 0; i < results[0]->qwItemCount; ++i) {
            for (uint64_t v = 0; v < results[0]->ptItems[i].qwValueCount; ++v) {
                texts.emplace_back(results[0]->ptItems[i].ptValues[v].psValue);
            }
        }
        return texts;
    }
};

}  // namespace kt::test::dcp
