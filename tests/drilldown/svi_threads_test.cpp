// Two drill-down readers of one data set whose dictionaries are read from
// their files, each on a store instance of its own, used by two threads at
// once: each gives, search by search and step by step, what it gives alone.
// The readers share the store's dictionary object and its file; their reads
// must not disturb each other.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kt_sieve.h"
#include "support/kernel_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SieveDataSet;
using kt::test::SieveDictionaryPlace;
using kt::test::SieveHost;

// Searches of the place names' leading characters, each followed by street
// steps into every result shown; the outcome written down as text.
class SviThreadsTranscript {
public:
    SviThreadsTranscript(SieveReader *reader, std::vector<std::string> texts) : reader_(reader), texts_(std::move(texts)) {}

    std::string Run() {
        std::string out;
        for (const std::string &text : texts_) {
            SviSearchRequest search{};
            search.qwSize = sizeof search;
            search.dwFunction = KT_SVI_SEARCH;
            search.ptReader = reader_;
            search.dwRestart = 1;
            search.pszText = text.c_str();
            search.dwMaxResults = 50;
            KTSVIAccess(&search);
            out += "S " + text + " " + std::to_string(search.iStatus) + " " + std::to_string(search.qwCount) + "/" +
                   std::to_string(search.qwTotal) + "\n";
            if (search.iStatus != KT_OK) continue;
            for (uint64_t i = 0; i < search.qwCount; ++i) {
                const SieveResult &result = search.ptResults[i];
                out += "  " + std::string(result.szKey) + " " + std::to_string(result.qwFlags) + " " +
                       std::to_string(result.dwExact) + " " + std::to_string(result.dwLinkCount) + "\n";
                for (const char *stepText : {"", "G", "HIGH", "Q"}) Step(static_cast<int64_t>(i), stepText, &out);
            }
        }
        return out;
    }

private:
    void Step(int64_t index, const char *text, std::string *out) {
        SviStepRequest step{};
        step.qwSize = sizeof step;
        step.dwFunction = KT_SVI_STEP;
        step.ptReader = reader_;
        step.dwRestart = 1;
        step.iIndex = index;
        step.pszText = text;
        step.dwMaxResults = 50;
        step.qwStepFlags = KT_SVI_KIND_STREET;
        KTSVIAccess(&step);
        *out += "    T " + std::string(text) + " " + std::to_string(step.iStatus) + " " + std::to_string(step.qwCount) +
                "/" + std::to_string(step.qwTotal) + "\n";
        if (step.iStatus != KT_OK) return;
        for (uint64_t k = 0; k < step.qwCount; ++k) {
            const SieveStepResult &entry = step.ptStepResults[k];
            *out += "      " + std::string(entry.szKey) + " " + std::to_string(entry.qwDataPosition) + " " +
                    std::to_string(entry.qwKindFlags) + " " + std::to_string(entry.dwMark) + "\n";
        }
    }

    SieveReader *reader_;
    std::vector<std::string> texts_;
};

class SviReaderThreadsTest : public kt::test::KernelTest {
protected:
    // Leading characters (1 to 3) of the first places made, and one text
    // that matches nothing.
    static std::vector<std::string> SearchTexts(const kt::test::SieveGrid &grid, size_t count) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count && i < grid.placeNames.size(); ++i) {
            texts.push_back(grid.placeNames[i].substr(0, 1 + i % 3));
        }
        texts.push_back("ZZZZZZZZZZ");
        return texts;
    }
    kt::test::TempDir dir_;
    SieveDataSet set_{dir_.path()};
};

TEST_F(SviReaderThreadsTest, TwoReadersOnFileGiveWhatTheyGiveAlone) {
    const kt::test::SieveGrid grid = kt::test::WriteSieveGrid(set_, {600, 3, 8, 7});
    SieveHost first(set_, SieveDictionaryPlace::kFile);
    SieveHost second(set_, SieveDictionaryPlace::kFile);
    ASSERT_TRUE(first.Ok()) << first.StoreStatus() << " " << first.ReaderStatus();
    ASSERT_TRUE(second.Ok()) << second.StoreStatus() << " " << second.ReaderStatus();

    // The two readers ask different things, so that their reads lie at
    // different places of the shared file.
    const std::vector<std::string> all = SearchTexts(grid, 24);
    const std::vector<std::string> firstTexts(all.begin(), all.begin() + 12);
    const std::vector<std::string> secondTexts(all.begin() + 12, all.end());
    SviThreadsTranscript firstRun(first.Reader(), firstTexts);
    SviThreadsTranscript secondRun(second.Reader(), secondTexts);
    const std::string firstAlone = firstRun.Run();
    const std::string secondAlone = secondRun.Run();
    ASSERT_NE(firstAlone.find("      "), std::string::npos) << "the steps give streets:\n" << firstAlone;
    ASSERT_NE(secondAlone.find("      "), std::string::npos) << "the steps give streets:\n" << secondAlone;

    constexpr int kRounds = 20;
    std::atomic<int> ready{0};
    std::vector<std::string> firstSeen(kRounds), secondSeen(kRounds);
    auto run = [&ready](SviThreadsTranscript *transcript, std::vector<std::string> *seen) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (std::string &text : *seen) text = transcript->Run();
    };
    std::thread a(run, &firstRun, &firstSeen);
    std::thread b(run, &secondRun, &secondSeen);
    a.join();
    b.join();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(firstSeen[round], firstAlone);
        EXPECT_EQ(secondSeen[round], secondAlone);
    }
}

}  // namespace
