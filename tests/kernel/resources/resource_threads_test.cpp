// Threads that look texts up at the same time: the error-text module found
// once, the code indexes built once, every answer whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/resource_fixture.h"

namespace {

// Six threads each make 500 lookups, rotating through four ways of reading a text, and compare
// every answer with the known one. The module handles are fetched beforehand and only read by the
// threads; each thread has its own buffer, and mismatches go to one atomic counter that is judged
// after the join.
class ResourceThreads : public kt::test::ResourceTest {};

TEST_F(ResourceThreads, ConcurrentLookupsGiveWholeTexts) {
    Install(kt::test::SampleResourceFile());
    ASSERT_EQ(Begin(), KT_OK);
    const ResModuleHandle texts = _ResModule("Texts", KT_RES_KIND_NUMBER);
    const ResModuleHandle codes = _ResModule("Codes", KT_RES_KIND_CODE);
    ASSERT_NE(texts, KT_RES_NO_MODULE);
    ASSERT_NE(codes, KT_RES_NO_MODULE);
    ASSERT_EQ(gxKrnErrMsg, 0u) << "the error texts find their module on first use, in the threads below";

    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    // Holds the threads back until all are created, so their first lookups overlap.
    auto work = [&](int seed) {
        while (!go.load()) std::this_thread::yield();
        char buffer[64];
        for (int i = 0; i < 500; ++i) {
            // The seed shifts the rotation: threads 0 to 5 begin with steps 0, 1, 2, 3, 0, 1.
            const int step = (i + seed) % 4;
            bool ok = true;
            if (step == 0) {
                ok = _ResStringX(texts, 0, buffer, sizeof buffer) == buffer && std::strcmp(buffer, "zero") == 0;
            } else if (step == 1) {
                ok = _ResLookupX(codes, -5, buffer, sizeof buffer) == buffer && std::strcmp(buffer, "minus five") == 0;
            } else if (step == 2) {
                ok = std::strcmp(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (English)") == 0;
            } else {
                ok = _ResStringConcat(texts, 3, buffer, sizeof buffer) == buffer && std::strcmp(buffer, "Abcdef") == 0;
            }
            if (!ok) wrong.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work, t);
    go.store(true);
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The handle must have left its initial 0 and must name a module that was found.
    EXPECT_NE(gxKrnErrMsg, 0u);
    EXPECT_NE(gxKrnErrMsg, KT_RES_NO_MODULE);
}

}  // namespace
