// The session's search prompt: emptying and preparing the record, loading
// it from the country data's prompt sets for a prompt set argument and
// block version, and handing it out through SearchPrompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "capture/uf_session.h"
#include "kt_capture.h"
#include "kt_status_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/cdf_fixture.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::capture::CacheSearchPrompt;
using kt::capture::SearchPrompt;
using kt::capture::UFClearSearchPrompt;
using kt::capture::UFGetSearchPrompt;

// Generic set 0 with two lines; alternative set 1 with a pre-processing
// line and an apartment line; sets 2 and 3 exist without lines.
const char *const kPromptCountryKeys =
    "AlternativeSearchPromptSets=3\n"
    "SearchPromptSet0Lines=2\n+40,S\n+10,C\n"
    "SearchPromptSet0Line1=Street\n"
    "SearchPromptSet1Lines=2\n+40,$\n+20,P1\n"
    "SearchPromptSet1Line1=Address\n"
    "SearchPromptSet1Line2=Apartment\n"
    "SearchPromptSet1Line2Example=Apt 5\n"
    "JXTPreProFilters=P11,S,B,P12,P21\n";

class UfPreproPrompt : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        session_ = std::make_unique<kt::test::CaptureSession>();
        text_ = std::make_unique<kt::test::IniText>(kt::test::WordsCountry(kPromptCountryKeys));
        ASSERT_TRUE(text_->ok());
        Session()->hCDF = CreateLoaded(*text_, kt::test::kWordsDataId);
        ASSERT_NE(Session()->hCDF, nullptr);
    }
    void TearDown() override {
        UFClearSearchPrompt(&Session()->tSearchPrompt, 0);
        Session()->hCDF = nullptr;
        session_.reset();
        text_.reset();   // while the allocator that counted it runs
        CountryDataTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }
    const SearchPrompt &Prompt() const { return Session()->tSearchPrompt; }

    // SearchPrompt for the set argument with the block version; the out
    // slots hold a mark beforehand.
    UFSearchPromptRequest Ask(uint64_t promptSet, uint32_t version) {
        UFSearchPromptRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwVersion = version;
        request.tHeader.dwFunction = KT_UF_FN_SEARCH_PROMPT;
        request.tHeader.pvInstance = Session();
        request.qwPromptSet = promptSet;
        request.qwLineCount = 99;
        request.piLineValues = Mark<int32_t>();
        request.ppsPreProFilters = Mark<char *>();
        UFGetSearchPrompt(Session(), &request);
        return request;
    }

    template <typename T>
    static T *Mark() {
        return reinterpret_cast<T *>(uintptr_t{0x10});
    }

private:
    std::unique_ptr<kt::test::CaptureSession> session_;
    std::unique_ptr<kt::test::IniText> text_;
};

std::string UfPromptText(const char *text) { return text != nullptr ? text : "(none)"; }

TEST_F(UfPreproPrompt, SetArgumentsSelectTheSetsFromTwoOn) {
    const struct {
        uint32_t argument;
        uint32_t lines;
        const char *firstDescription;
    } cases[] = {
        {0, 0, nullptr}, {1, 0, nullptr},   // no set
        {2, 2, "Street"},                   // the generic set
        {3, 2, "Address"},                  // alternative set 1
        {4, 0, nullptr},                    // a set without lines
        {6, 0, nullptr},                    // beyond the sets
    };
    for (const auto &c : cases) {
        ASSERT_EQ(CacheSearchPrompt(Session(), c.argument, 8), KT_OK) << c.argument;
        ASSERT_EQ(Prompt().dwLineCount, c.lines) << c.argument;
        if (c.lines == 0) {
            EXPECT_EQ(Prompt().ppsDesc, nullptr) << c.argument;
            EXPECT_EQ(Prompt().piLineValue, nullptr) << c.argument;
        } else {
            EXPECT_EQ(UfPromptText(Prompt().ppsDesc[0]), c.firstDescription) << c.argument;
        }
    }
}

TEST_F(UfPreproPrompt, LinesCarryCopiesOfTheTextsAndTheirLengths) {
    ASSERT_EQ(CacheSearchPrompt(Session(), 3, 8), KT_OK);
    ASSERT_EQ(Prompt().dwLineCount, 2u);
    // The pre-processing line: no element filter, the pre-processor filters.
    EXPECT_EQ(Prompt().pdwLineLen[0], 40u);
    EXPECT_EQ(UfPromptText(Prompt().ppsFilter[0]), "(none)");
    EXPECT_EQ(UfPromptText(Prompt().ppsPreProFilters[0]), "P11,S11S12S21,B11,P12,P21");
    EXPECT_EQ(UfPromptText(Prompt().ppsExample[0]), "(none)");   // an empty example is left absent
    EXPECT_EQ(Prompt().piLineValue[0], 1);
    EXPECT_EQ(Prompt().pdwLineLen[1], 20u);
    EXPECT_EQ(UfPromptText(Prompt().ppsFilter[1]), "P11P12");
    EXPECT_EQ(UfPromptText(Prompt().ppsExample[1]), "Apt 5");
    EXPECT_EQ(Prompt().piLineValue[1], 0);
    // Copies: the record keeps its texts after the country data changes hands.
    const char *description = nullptr;
    const char *codes = nullptr;
    const char *example = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(KTCDF_SearchPromptGet(Session()->hCDF, 1, 1, &description, &length, &codes, &example), KT_OK);
    EXPECT_NE(Prompt().ppsExample[1], example);
}

TEST_F(UfPreproPrompt, VersionSevenGivesNoLineValues) {
    const UFSearchPromptRequest request = Ask(3, 7);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(request.qwLineCount, 2u);
    EXPECT_EQ(Prompt().piLineValue[0], 0);   // the pre-processing bit is not taken
    // A block of version 7 has no value slots: they are not written.
    EXPECT_EQ(request.piLineValues, Mark<int32_t>());
    EXPECT_EQ(request.ppsPreProFilters, Mark<char *>());
    EXPECT_EQ(request.ppsDescriptions, Prompt().ppsDesc);
    EXPECT_EQ(request.pqwLineLengths, Prompt().pdwLineLen);
}

TEST_F(UfPreproPrompt, VersionEightLendsEverySessionArray) {
    const UFSearchPromptRequest request = Ask(3, 8);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(request.qwLineCount, 2u);
    EXPECT_EQ(request.ppsDescriptions, Prompt().ppsDesc);
    EXPECT_EQ(request.ppsFilters, Prompt().ppsFilter);
    EXPECT_EQ(request.ppsExamples, Prompt().ppsExample);
    EXPECT_EQ(request.pqwLineLengths, Prompt().pdwLineLen);
    EXPECT_EQ(request.piLineValues, Prompt().piLineValue);
    EXPECT_EQ(request.ppsPreProFilters, Prompt().ppsPreProFilters);
    EXPECT_EQ(request.piLineValues[0], 1);
}

TEST_F(UfPreproPrompt, SetArgumentsAboveSixFailAndEmptyThePrompt) {
    // 2^32 + 2 must not pass for set argument 2.
    for (const uint64_t argument : {uint64_t{7}, uint64_t{255}, (uint64_t{1} << 32) + 2}) {
        ASSERT_EQ(CacheSearchPrompt(Session(), 2, 8), KT_OK);
        ASSERT_EQ(Prompt().dwLineCount, 2u);
        const UFSearchPromptRequest request = Ask(argument, 8);
        EXPECT_EQ(request.tHeader.iStatus, KT_ERR_UF_PROMPT_SET) << argument;
        EXPECT_EQ(request.qwLineCount, 0u) << argument;
        EXPECT_EQ(request.ppsDescriptions, nullptr) << argument;
        EXPECT_EQ(request.piLineValues, nullptr) << argument;
        EXPECT_EQ(Prompt().dwLineCount, 0u) << argument;
        EXPECT_EQ(Prompt().ppsDesc, nullptr) << argument;
    }
    EXPECT_EQ(CacheSearchPrompt(Session(), 7, 8), KT_ERR_UF_PROMPT_SET);
}

TEST_F(UfPreproPrompt, ClearingPreparesEmptiesOrOnlyResets) {
    SearchPrompt prompt{};
    ASSERT_EQ(UFClearSearchPrompt(&prompt, 3), KT_OK);
    ASSERT_EQ(prompt.dwLineCount, 3u);
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(prompt.ppsDesc[n], nullptr);
        EXPECT_EQ(prompt.ppsPreProFilters[n], nullptr);
        EXPECT_EQ(prompt.pdwLineLen[n], 0u);
        EXPECT_EQ(prompt.piLineValue[n], 0);
    }
    // Preparing again frees the earlier arrays (the leak check would see them).
    ASSERT_EQ(UFClearSearchPrompt(&prompt, 1), KT_OK);
    EXPECT_EQ(prompt.dwLineCount, 1u);
    ASSERT_EQ(UFClearSearchPrompt(&prompt, 0), KT_OK);
    EXPECT_EQ(prompt.dwLineCount, 0u);
    EXPECT_EQ(prompt.ppsDesc, nullptr);
    EXPECT_EQ(prompt.pdwLineLen, nullptr);

    // A count of -1 on a record that holds nothing yet frees nothing: the
    // fields a fresh session leaves behind are not addresses.
    SearchPrompt fresh{};
    fresh.dwLineCount = 5;
    fresh.ppsDesc = Mark<char *>();
    fresh.pdwLineLen = Mark<uint64_t>();
    ASSERT_EQ(UFClearSearchPrompt(&fresh, -1), KT_OK);
    EXPECT_EQ(fresh.dwLineCount, 0u);
    EXPECT_EQ(fresh.ppsDesc, nullptr);
    EXPECT_EQ(fresh.pdwLineLen, nullptr);
}

// The plain allocator, so that the heap limit meets every allocation.
class UfPreproPromptMemory : public UfPreproPrompt {
protected:
    UfPreproPromptMemory() { plain_.Set("MemAllocator", "Plain"); }

private:
    kt::test::MapSettings plain_;
};

// Whatever allocation fails, the record is left empty and -1001 reported;
// with room enough the whole prompt loads.
TEST_F(UfPreproPromptMemory, NoRoomLeavesTheRecordEmpty) {
    const uint64_t limit = kt::test::Usage().qwLimit;
    bool loaded = false;
    int failures = 0;
    for (uint64_t room = 0; room <= 4096 && !loaded; room += 16) {
        UFClearSearchPrompt(&Session()->tSearchPrompt, 0);
        kt::test::SetHeapLimit(kt::test::Usage().qwHeapBytes + room);
        const StatusCode status = CacheSearchPrompt(Session(), 3, 8);
        kt::test::SetHeapLimit(limit);
        if (status == KT_OK) {
            loaded = true;
            EXPECT_EQ(Prompt().dwLineCount, 2u);
            EXPECT_EQ(UfPromptText(Prompt().ppsExample[1]), "Apt 5");
        } else {
            ASSERT_EQ(status, KT_ERR_NO_MEMORY) << room;
            ++failures;
            EXPECT_EQ(Prompt().dwLineCount, 0u) << room;
            EXPECT_EQ(Prompt().ppsDesc, nullptr) << room;
            EXPECT_EQ(Prompt().piLineValue, nullptr) << room;
        }
    }
    EXPECT_TRUE(loaded);
    EXPECT_GT(failures, 6);   // the arrays and the texts each ran out once
}

TEST_F(UfPreproPrompt, WithoutCountryDataNoLines) {
    CountryData *cdf = Session()->hCDF;
    Session()->hCDF = nullptr;
    EXPECT_EQ(CacheSearchPrompt(Session(), 2, 8), KT_OK);
    EXPECT_EQ(Prompt().dwLineCount, 0u);
    Session()->hCDF = cdf;
}

}  // namespace
