// The client ini cache shared by several threads: each opens, fills and
// closes its own infos of the same groups, while the server's key changes
// from round to round, so that entries are stored, taken, released and
// swept concurrently.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_ini_cache.h"
#include "support/kernel_fixture.h"
#include "support/list_contents.h"

namespace kt::test {
namespace {

constexpr int kIniCacheThreads = 6;
constexpr int kIniCacheRounds = 200;
constexpr uint64_t kKeys = 3;

// The body the server sends under a key.
std::string BodyOf(uint64_t key) { return "Version=" + std::to_string(key) + "\nName=GBR"; }

// One request and the check of the info's environment afterwards, as the
// housekeeping client runs it; false when anything went wrong.
bool RequestAndCheck(IniCacheInfo *info, uint64_t serverKey) {
    if (SecureAuxiliaryCacheList(info) != KT_OK) return false;
    bool listed = false;
    if (info->hAuxKeys != nullptr) {
        for (uint64_t key : Records<uint64_t>(info->hAuxKeys)) listed = listed || key == serverKey;
    }
    const bool fresh = !listed;
    if (fresh) KTIniAddSectionEx(&info->tEnv, "Country", BodyOf(serverKey).c_str());
    info->qwCacheKey = serverKey;
    if (fresh) info->qwState |= KT_INICACHE_FRESH;
    uint32_t found = 0;
    const StatusCode status = AddGetIniEnvCache(info, &found);
    ReleaseAuxiliaryCacheList(info);
    if (status != KT_OK || (info->qwState & KT_INICACHE_HOLDS_USE) == 0) return false;
    char version[32] = "";
    KTIniGetStrEx(&info->tEnv, "Country", "Version", "", version, sizeof version);
    return std::to_string(serverKey) == version;
}

class IniCacheThreads : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(ClientHouseCacheStartup(), KT_OK);
    }
};

TEST_F(IniCacheThreads, InfosOfTheSameGroupsOpenFillAndCloseConcurrently) {
    // The first sweep of each table comes early; later ones every 256th
    // close of an info holding a use.
    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_DATA_SET, 5, 256));
    ASSERT_TRUE(kt::house::SetCacheTableCounters(KT_INICACHE_SERVER, 5, 256));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kIniCacheThreads; ++t) {
        threads.emplace_back([&, t] {
            if (ClientHouseCacheStartup() != KT_OK) ++failures;
            for (int round = 0; round < kIniCacheRounds; ++round) {
                IniCacheInfo info;
                const bool server = (round + t) % 2 == 0;
                ClientHouseInitServerCacheInfo(&info, server ? KT_INICACHE_SERVER : KT_INICACHE_DATA_SET);
                if (server) {
                    ClientHouseCreateServerCacheKey(&info, "srv:1");
                } else {
                    std::memcpy(info.sDataId, "GBR", 4);
                }
                if (KTIniCacheOpen(&info, nullptr) != KT_OK) ++failures;
                if (!RequestAndCheck(&info, 1 + static_cast<uint64_t>(round + t) % kKeys)) ++failures;
                if (KTIniCacheClose(&info) != KT_OK) ++failures;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    // Every use and every user was given back.
    kt::house::IniCacheGroupView view;
    ASSERT_TRUE(kt::house::ReadCacheGroup(KT_INICACHE_DATA_SET, "GBR", &view));
    EXPECT_EQ(view.users, 0u);
    EXPECT_EQ(view.uses, std::vector<uint64_t>(view.keys.size(), 0));
    ASSERT_TRUE(kt::house::ReadCacheGroup(KT_INICACHE_SERVER, "srv:1", &view));
    EXPECT_EQ(view.users, 0u);
    EXPECT_EQ(view.uses, std::vector<uint64_t>(view.keys.size(), 0));
    EXPECT_LE(view.keys.size(), kKeys);
}

}  // namespace
}  // namespace kt::test
