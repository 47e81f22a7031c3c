// Locales from several threads at once: the first lookups race to load the
// tables and the collation, every thread ends up with the one shared entry,
// and comparisons run concurrently on it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/locale_fixture.h"

namespace {

class LocaleThreads : public kt::test::LocaleTest {};

TEST_F(LocaleThreads, ConcurrentSetLangLoadsOneSharedCollation) {
    WriteFile();
    constexpr int kThreads = 8;
    std::vector<Locale> locales(kThreads);
    std::vector<StatusCode> statuses(kThreads, KT_OK);
    std::atomic<int> ready{0};
    std::atomic<int> wrongOrder{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            statuses[i] = _LocaleSetLang(&locales[i], KT_LOCALE_COLLATION, i % 2 == 0 ? "fr-CA" : "fra_CAN");
            for (int round = 0; round < 200; ++round) {
                if (KTLocaleStringCompare(&locales[i], 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE) != -1 ||
                    KTLocaleStringCompare(&locales[i], 0, "cote", "c\xF4te", KT_STR_WHOLE) != -1) {
                    wrongOrder.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(statuses[i], KT_OK) << i;
        EXPECT_EQ(locales[i].ptCollation, locales[0].ptCollation) << i;
    }
    EXPECT_NE(locales[0].ptCollation, nullptr);
    EXPECT_EQ(wrongOrder.load(), 0);
}

}  // namespace
