// The exported country list (code 4) when memory runs out at each of its
// allocations in turn: it answers -1001 with no exception leaving it, and
// gives back all it took (the server configuration it read included); the
// first call with room enough lists the country.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_house.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/hosts/house_fixture.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"

namespace kt::test {
namespace {

// The plain allocator, so that the heap limit meets every allocation.
class PlainMemory {
protected:
    PlainMemory() { plain_.Set("MemAllocator", "Plain"); }

private:
    MapSettings plain_;
};

class HouseCountryListMemory : protected PlainMemory, public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetApplicationSection("kttest");
        // A label too long to be held inside a string: the country's text
        // takes a block of its own.
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,A label longer than a short string,gbr\n");
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
    }

    HouseInstance *instance_ = nullptr;
};

TEST_F(HouseCountryListMemory, RunningOutAnswersNoMemoryAndGivesEverythingBack) {
    const uint64_t limit = Usage().qwLimit;
    bool listed = false;
    int failures = 0;
    for (uint64_t room = 0; !listed && room < (1u << 20); room += 16) {
        SCOPED_TRACE(room);
        const MemUsage before = Usage();
        HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044"), 0, 0, 11, 12, 13}, instance_);
        SetHeapLimit(before.qwHeapBytes + room);
        KTHsv_CountryList(&request);
        SetHeapLimit(limit);
        if (request.iStatus == KT_OK) {
            listed = true;
            EXPECT_EQ(TextsField(request, 1, 2), std::vector<std::string>{"GBRA label longer than a short string"});
            continue;
        }
        ++failures;
        EXPECT_EQ(request.iStatus, KT_ERR_NO_MEMORY);
        EXPECT_EQ(request.aSlot[1], 0u);
        EXPECT_EQ(Usage().qwHeapBytes, before.qwHeapBytes);
        EXPECT_EQ(Usage().qwDataCount, before.qwDataCount);
    }
    EXPECT_TRUE(listed);
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace kt::test
