// Cache keys: the data id hash of the data-set cache, the data store cache
// key of a data set and the server ini cache key.
#include <gtest/gtest.h>

#include "housekeeping/data/house_data_management.h"
#include "support/kernel_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;

TEST(HouseCacheKeys, DataIdHashPacksCapitalLettersAndAddsOthers) {
    struct Case {
        const char *dataId;
        uint32_t hash;
    };
    const Case cases[] = {
        {"GBR", 0x884C},  // R * 2048 + B * 64 + G * 2 with A = 0
        {"AAA", 0},
        {"ZZZ", 25 * 2048 + 25 * 64 + 25 * 2},
        {"G1R", (17 * 2048 + 6 * 64) ^ '1'},
        // Lower case is no capital: added at shifts 0, 8 and 4.
        {"gbr", 'g' + ('b' << 8) + ('r' << 4)},
        {"GBRX", 0x884C},  // three characters only
    };
    for (const Case &c : cases) EXPECT_EQ(DataIdHash(c.dataId), c.hash) << c.dataId;
}

TEST(HouseCacheKeys, DataStoreKeyJoinsTheDateAndAHashOfTheName) {
    EXPECT_EQ(GenerateDataStoreCacheKey("GBR", "1/2/3"), 102000330u);
    EXPECT_EQ(GenerateDataStoreCacheKey("GBR", "24/12/2023"), 2412202300u + 30u);
    EXPECT_EQ(GenerateDataStoreCacheKey("GBR", "1/2/3") % 100, GenerateDataStoreCacheKey("GBR", "9/9/9") % 100);
    EXPECT_NE(GenerateDataStoreCacheKey("FRA", "1/2/3"), GenerateDataStoreCacheKey("GBR", "1/2/3"));
    EXPECT_EQ(GenerateDataStoreCacheKey(nullptr, nullptr), 0u);
}

class HouseServerIniKey : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ClientServerCacheInit();
    }
    void TearDown() override {
        ClientServerCacheCleanup();
        KernelTest::TearDown();
    }
};

TEST_F(HouseServerIniKey, ChangesWithItsSourceValueOrOnDemand) {
    const uint64_t first = GenerateServerIniCacheKey(5);
    EXPECT_EQ(GenerateServerIniCacheKey(5), first);
    const uint64_t second = GenerateServerIniCacheKey(6);
    EXPECT_NE(second, first);
    EXPECT_EQ(GenerateServerIniCacheKey(6), second);

    // A forced key with 0 keeps the last source value.
    const uint64_t forced = ForceUpdateServerIniCacheKey(0);
    EXPECT_NE(forced, second);
    EXPECT_EQ(GenerateServerIniCacheKey(6), forced);
    // With a value, that value becomes the source.
    const uint64_t forcedWithValue = ForceUpdateServerIniCacheKey(7);
    EXPECT_NE(forcedWithValue, forced);
    EXPECT_EQ(GenerateServerIniCacheKey(7), forcedWithValue);

    // A second start changes nothing; the stop clears the key.
    ClientServerCacheInit();
    EXPECT_EQ(GenerateServerIniCacheKey(7), forcedWithValue);
    ClientServerCacheCleanup();
    EXPECT_EQ(GenerateServerIniCacheKey(7), 0u);
}

}  // namespace
}  // namespace kt::test
