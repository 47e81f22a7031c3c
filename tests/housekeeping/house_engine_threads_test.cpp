// The engine from several threads at once: external data modules registered
// and looked up under the housekeeping lock, and requests on separate
// instances in parallel.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

using HouseEngineThreads = HouseTest;

// Each thread repeats its calls kRounds times, so that lookups and requests overlap with those of
// the other threads.
constexpr int kThreads = 6;
constexpr int kRounds = 40;

StatusCode DescribeNothing(HINI) { return KT_OK; }

TEST_F(HouseEngineThreads, ModulesRegisteredFromSeveralThreads) {
    // Sized in full before any thread starts and not changed later, because the module list keeps
    // the addresses of these elements.
    std::vector<ExternalDataModule> modules(kThreads);
    // Failures are counted atomically in the threads and checked once after they have been joined.
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, since the loop goes on changing t while the thread runs.
        threads.emplace_back([&, t] {
            ExternalDataModule &module = modules[t];
            std::snprintf(module.sName, sizeof module.sName, "Module%d", t);
            module.pfnDescribe = &DescribeNothing;
            KTHsv_Register3rdParty(&module);
            for (int i = 0; i < kRounds; ++i) {
                if (KTHsv_Check3rdParty(module.sName) != 1) ++misses;
                // A null environment will do here, as DescribeNothing does not look at its
                // argument.
                if (kt::house::CallExternalModule(module.sName, nullptr) != KT_OK) ++misses;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(misses.load(), 0);
    // Checks every name again once all threads are done: a link lost between two simultaneous
    // registrations would show as a missing module.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(KTHsv_Check3rdParty(modules[t].sName), 1);
}

TEST_F(HouseEngineThreads, InstancesServeTheirThreadsInParallel) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\nLimitWebInstances=*,1,2,3\n");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread makes, uses and destroys its own instance, so the instances are not
            // shared; what the threads have in common is the engine and the server file written
            // beforehand.
            HouseInstance *instance = nullptr;
            HouseRequest prepare = Request(KT_HOUSE_PREPARE, 5, {}, &instance);
            if (KTHouseAccess(&prepare) != KT_OK || instance == nullptr) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                HouseRequest list = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044")}, instance);
                if (KTHouseAccess(&list) != KT_OK || TextsField(list, 1, 2) != std::vector<std::string>{"GBRa", "FRAb"})
                    ++failures;
                HouseRequest read = Request(KT_HOUSE_READ_INI, 5,
                                            {0, F("KTDefault"), 0, F("InstalledCountries"), 0}, instance);
                // The value has two lines, GBR and the continuation with FRA, so the count in slot
                // 5 must be 2 in each round.
                if (KTHouseAccess(&read) != KT_OK || TextsField(read, 5, 6).size() != 2) ++failures;
            }
            HouseRequest destroy = Request(KT_HOUSE_DESTROY, 5, {}, instance);
            KTHouseAccess(&destroy);
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kt::test
