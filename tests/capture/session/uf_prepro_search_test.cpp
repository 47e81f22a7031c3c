// Preprocess: prompt lines joined into one search text for the engine,
// with the US line rewriting (premise, street, sub-premise), the engines
// that take quoted lines, the caller's input left untouched and the result
// cut only to the caller's buffer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/session/uf_prepro.h"
#include "capture/uf_session.h"
#include "kt_capture.h"
#include "kt_engine_protocol.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/cdf_fixture.h"
#include "support/ini_text.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::capture::PreprocessSearch;

// The key packs the three letters into one number, first letter highest, so "USA" becomes
// 0x555341. The braces widen each letter to 64 bits before it is shifted.
constexpr uint64_t kUfPreproUsa = uint64_t{'U'} << 16 | uint64_t{'S'} << 8 | 'A';
constexpr uint64_t kUfPreproGbr = uint64_t{'G'} << 16 | uint64_t{'B'} << 8 | 'R';

// Set argument 2: the generic set (street, postcode). 3: a pre-processing
// line and an apartment line. 5: a premise line and a pre-processing line,
// joined on US data. The filters expand over the test country's model:
// street S11S12S21, PO box B11.
const char *const kUfPreproCountryKeys =
    "AlternativeSearchPromptSets=3\n"
    "SearchPromptSet0Lines=2\n+40,S\n+10,C\n"
    "SearchPromptSet1Lines=2\n+40,$\n+20,P1\n"
    "SearchPromptSet1Line2Example=Apt 5\n"
    "SearchPromptSet3Lines=2\n+20,P1\n+40,$\n"
    "JXTPreProFilters=P11,S,B,P12,P21\n"
    "JXTPreProStreetDesc=ST,STREET\n+AVE,AVENUE\n"
    "JXTPreProSubPremDesc=APT,APARTMENT\n+FL,FLOOR\n";

// What S and B of JXTPreProFilters become once expanded over the test model: S gives S11S12S21 and
// B gives B11, run together because the street term carries both.
const char *const kUfPreproStreetFilter = "S11S12S21B11";

struct UfPreproResult {
    StatusCode status = KT_OK;
    std::string output;
    uint64_t flags = 0;
};

// The session holds plain handles into text_ and settings_, so both must stay alive while a test
// runs. Tests steer a run through the country key, the engine id, the settings and the prompt set,
// then go through Run.
class UfPreproSearch : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        session_ = std::make_unique<kt::test::CaptureSession>();
        text_ = std::make_unique<kt::test::IniText>(kt::test::WordsCountry(kUfPreproCountryKeys));
        ASSERT_TRUE(text_->ok());
        Session()->hCDF = CreateLoaded(*text_, kt::test::kWordsDataId);
        ASSERT_NE(Session()->hCDF, nullptr);
        // Set directly rather than through SetCountry. The key alone decides whether the data
        // counts as US, so a test can change it and keep the same loaded country data.
        Session()->dwCountryKey = kUfPreproUsa;
        Settings(false, false);
    }
    void TearDown() override {
        UFInstance *s = Session();
        // The prompt and the two descriptor lists are filled during runs and hang off the session,
        // so they are released while the session still exists.
        kt::capture::UFClearSearchPrompt(&s->tSearchPrompt, 0);
        s->hUSAStreetDesc = KTListDelete(s->hUSAStreetDesc);
        s->hUSASubPremDesc = KTListDelete(s->hUSASubPremDesc);
        // The handle is only dropped here, with no call to free it.
        s->hCDF = nullptr;
        session_.reset();
        settings_.reset();
        text_.reset();   // while the allocator that counted it runs
        CountryDataTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }

    // The session's settings ini: the two US switches in section "Capture".
    void Settings(bool useFilters, bool premiseSeparate) {
        // The assignment destroys the previous ini, so the session's handle is stale until
        // hSettingsIni is set again below. No search may run between the two.
        settings_ = std::make_unique<kt::test::IniText>(std::string("[Capture]\nUSAPreProUseFilt=") +
                                                        (useFilters ? "1" : "0") + "\nUSAPreProPremSep=" +
                                                        (premiseSeparate ? "1" : "0") + "\n");
        Session()->hSettingsIni = settings_->get();
        Session()->sSettingsSection = "Capture";
    }

    // Builds a request block as a host would, calls PreprocessSearch and copies the answer out.
    // The checks on status, buffer end and terminator therefore apply to every test that goes
    // through here.
    UfPreproResult Run(const char *input, char separator, uint32_t promptSet, uint32_t outputSize = 1024,
                       uint32_t version = 8) {
        // One byte more than the call is told about. It keeps the value 0x7f unless the call
        // writes too far, and with an output size of 0 it is the first byte.
        std::vector<char> out(outputSize + 1, '\x7f');
        UFPreprocessRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwVersion = version;
        request.tHeader.dwFunction = KT_UF_FN_PREPROCESS;
        request.tHeader.pvInstance = Session();
        request.psInput = input;
        request.cSeparator = separator;
        request.dwPromptSet = promptSet;
        request.psOutput = out.data();
        request.dwOutputSize = outputSize;
        // Junk on entry: the exact flag values expected by the tests hold only if the call
        // replaces this field instead of adding bits to it.
        request.qwFlags = 0xdead;
        UfPreproResult result;
        result.status = PreprocessSearch(Session(), &request);
        EXPECT_EQ(request.tHeader.iStatus, result.status);
        EXPECT_EQ(out[outputSize], '\x7f') << "written past the output buffer";
        // A size of 0 has no room even for the terminator, so the output is read only for larger
        // sizes.
        if (outputSize > 0) {
            EXPECT_NE(std::memchr(out.data(), '\0', outputSize), nullptr);
            result.output = out.data();
        }
        result.flags = request.qwFlags;
        return result;
    }

private:
    std::unique_ptr<kt::test::CaptureSession> session_;
    std::unique_ptr<kt::test::IniText> text_;
    std::unique_ptr<kt::test::IniText> settings_;
};

// Gives the street term as the search text carries it: "Main ST" becomes "Main ST@S11S12S21B11".
std::string UfStreet(const std::string &text) { return text + "@" + kUfPreproStreetFilter; }

TEST_F(UfPreproSearch, InputsAndSettingsGiveTheSearchText) {
    // In full this is "123@P11,Main ST@S11S12S21B11,,APT 5@P12P21": premise, street, an empty
    // term, sub-premise. Set 3 reaches it from one line, set 5 from a premise line and a street
    // line joined.
    const std::string mainStreet = "123@P11," + UfStreet("Main ST") + ",,APT 5@P12P21";
    const struct {
        const char *name;
        bool usData;
        bool useFilters;
        bool premiseSeparate;
        uint64_t engine;
        uint32_t promptSet;
        char separator;
        const char *input;
        // In these rows a star follows the street type where it ends its line: "12 High St" gives
        // "High ST*", but "Main St 12" gives "Main ST".
        std::string output;
        // 0 where the lines are not matched to prompts (no separator found, or quoted lines), 4
        // where they are, and 0x44 where the US rewriting also yields an apartment part.
        uint64_t flags;
    } cases[] = {
        {"no separator", true, true, true, 0, 3, '\0', "123 Main St|x", "123 Main St|x", 0},
        {"separator not in the input", true, true, true, 0, 3, '|', "123 Main St", "123 Main St", 0},
        {"quoted lines, batch engine", true, false, false, KT_UF_ENGINE_VERIFY_BATCH, 3, '|', "a|b|c",
         "\"a\",\"b\",c", 0},
        {"quoted lines, interactive engine", false, false, false, KT_UF_ENGINE_VERIFY, 2, '|', "a|b|c",
         "\"a\",\"b\",c", 0},
        {"typed filters removed first", false, false, false, 0, 2, '|', "Flat 1@P1,12 High St@S1|AB1 2CD",
         "Flat 1@S11S12S21,12 High St@S11S12S21,AB1 2CD@C11,", 4},
        {"US line, both switches", true, true, true, 0, 3, '|', "123 Main Street Apt 5|", mainStreet, 0x44},
        {"US line, premise separate", true, false, true, 0, 3, '|', "123 Main Street Apt 5|", "123,Main ST,,APT 5",
         0x44},
        {"US line, no switch", true, false, false, 0, 3, '|', "123 Main Street Apt 5|", "123 Main ST,,APT 5", 0x44},
        {"US line on other data", false, true, true, 0, 3, '|', "123 Main Street Apt 5|", "123 Main Street Apt 5,",
         4},
        {"PO box only normalised", true, true, true, 0, 3, '|', "P.O.  Box   12|", "P O Box 12,", 4},
        {"PO box run together", true, true, true, 0, 3, '|', "pobox12|", "pobox 12,", 4},
        {"ordinal is no premise", true, true, true, 0, 3, '|', "3rd Ave|", UfStreet("3rd AV*") + ",", 4},
        {"trailing number is the sub-premise", true, true, true, 0, 3, '|', "Main St 12|",
         UfStreet("Main ST") + ",,12@P12P21", 0x44},
        {"route number stays in the street", true, true, true, 0, 3, '|', "Old Route 66|",
         UfStreet("Old Route 66") + ",", 4},
        {"floor after an ordinal", true, true, true, 0, 3, '|', "9 Elm St 3rd Floor|",
         "9@P11," + UfStreet("Elm ST") + ",,3rd FL@P12P21", 0x44},
        {"apartment line collected", true, true, true, 0, 3, '|', "12 High St|#5",
         "12@P11," + UfStreet("High ST*") + ",,# 5@P11P12", 0x44},
        {"two apartment parts", true, false, false, 0, 3, '|', "|Apt 1,Apt 2", "Apt 1@P11P12,,Apt 2@P11P12", 0x44},
        {"joined lines of set 5", true, true, true, 0, 5, '|', "123|Main Street Apt 5", mainStreet, 0x44},
        {"set 5 on other data", false, true, true, 0, 5, '|', "123|Main Street", "123@P11P12,Main Street,", 4},
    };
    // The rows share one session, so key, engine and settings are all set again each time;
    // otherwise a row would inherit those of the row before.
    for (const auto &c : cases) {
        Session()->dwCountryKey = c.usData ? kUfPreproUsa : kUfPreproGbr;
        Session()->dwCurrentEngineID = c.engine;
        Settings(c.useFilters, c.premiseSeparate);
        const UfPreproResult result = Run(c.input, c.separator, c.promptSet);
        EXPECT_EQ(result.status, KT_OK) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.flags, c.flags) << c.name;
    }
}

// The example of the US rewriting with the plain pre-processor filters
// (the country data gives them expanded over its model).
TEST_F(UfPreproSearch, UsLineWithPlainFiltersGivesThreeFilteredTerms) {
    Settings(true, true);
    // The prompt has to be cached first: its filter string is replaced below, and the call to
    // PreprocessPromptLines must find set 3 already in place.
    ASSERT_EQ(kt::capture::CacheSearchPrompt(Session(), 3, 8), KT_OK);
    char **filters = &Session()->tSearchPrompt.ppsPreProFilters[0];
    // The prompt owns this string, so the old one is freed and the new one comes from the matching
    // allocator.
    KTFreeFixed(*filters);
    const char plain[] = "P11,S,B,P12,P21";
    *filters = static_cast<char *>(_AllocFixed(0, sizeof plain));
    ASSERT_NE(*filters, nullptr);
    std::memcpy(*filters, plain, sizeof plain);
    kt::String output;
    uint64_t flags = KT_UF_PREPRO_PROMPT_LINES;
    ASSERT_EQ(kt::capture::PreprocessPromptLines(Session(), "123 Main Street Apt 5|", '|', 3, &output, &flags), KT_OK);
    // P11 goes to the premise, S and B together to the street, P12 and P21 together to the
    // sub-premise.
    EXPECT_EQ(output, "123@P11,Main ST@SB,,APT 5@P12P21");
    EXPECT_EQ(flags, 0x44u);
}

// Key and both switches ask for the rewriting, yet a version 7 block gets the same text as a US
// line on other data.
TEST_F(UfPreproSearch, VersionSevenBlocksGetNoUsRewriting) {
    Settings(true, true);
    const UfPreproResult result = Run("123 Main Street Apt 5|", '|', 3, 1024, 7);
    EXPECT_EQ(result.output, "123 Main Street Apt 5,");
    EXPECT_EQ(result.flags, 4u);
}

// The failure still leaves a terminated output and a prompt with no lines, so nothing half built
// stays in the session.
TEST_F(UfPreproSearch, PromptSetSevenFailsWithAnEmptyOutput) {
    const UfPreproResult result = Run("a|b", '|', 7);
    EXPECT_EQ(result.status, KT_ERR_UF_PROMPT_SET);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.flags, 4u);
    EXPECT_EQ(Session()->tSearchPrompt.dwLineCount, 0u);
}

TEST_F(UfPreproSearch, SessionDescriptorListsComeBeforeTheCountryData) {
    Settings(true, true);
    // As SetCountry leaves them when the settings name street descriptors.
    Session()->hUSAStreetDesc = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    // The short form comes first and replaces any of the others: "Road" is written as "RD".
    ASSERT_EQ(_ListAdd(Session()->hUSAStreetDesc, "RD,ROAD", nullptr), KT_OK);
    EXPECT_EQ(Run("5 Mill Road Apt 2|", '|', 3).output, "5@P11," + UfStreet("Mill RD") + ",,APT 2@P12P21");
    // The session's list stands instead of the country data's, not beside it: "Street" is known
    // only to the latter and stays as typed.
    EXPECT_EQ(Run("5 Mill Street Apt 2|", '|', 3).output, "5@P11," + UfStreet("Mill Street") + ",,APT 2@P12P21");
    // The empty sub-premise list was filled once from the country data.
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(Session()->hUSASubPremDesc, &count), KT_OK);
    // APT and FL, one entry each. Filling the list again on the second run would have made it 4.
    EXPECT_EQ(count, 2u);
}

// The input sits in a read-only page: any write into it would fault.
TEST_F(UfPreproSearch, InputIsNeverWritten) {
    const long page = sysconf(_SC_PAGESIZE);
    void *block = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    const char text[] = "123 Main Street Apt 5|12 High St@S1|c";
    std::memcpy(block, text, sizeof text);
    // Protection works on whole pages, hence the separate mapping, and it can start only after the
    // text has been copied in.
    ASSERT_EQ(mprotect(block, static_cast<size_t>(page), PROT_READ), 0);
    const auto *input = static_cast<const char *>(block);
    Settings(true, true);
    EXPECT_EQ(Run(input, '|', 3).flags, 0x44u);
    // The second run takes the quoting path, which reads the input by another route than the US
    // rewriting.
    Session()->dwCurrentEngineID = KT_UF_ENGINE_VERIFY;
    EXPECT_EQ(Run(input, '|', 3).output, "\"123 Main Street Apt 5\",\"12 High St@S1\",c");
    EXPECT_EQ(std::string(input), text);
    munmap(block, static_cast<size_t>(page));
}

TEST_F(UfPreproSearch, LongLinesAreKeptWholeAndCutOnlyToTheOutput) {
    Settings(true, true);
    std::string street = "Main";
    while (street.size() < 600) street += " Elm";
    // The loop stops at exactly 600 characters (4 for "Main" plus 149 times 4), so this line has
    // 617.
    const std::string line = "123 " + street + " Street Apt 5";
    ASSERT_GT(line.size(), 600u);
    const std::string expected = "123@P11," + UfStreet(street + " ST") + ",,APT 5@P12P21";
    EXPECT_EQ(Run((line + "|").c_str(), '|', 3, 2048).output, expected);
    // Other data: the line writer keeps the whole line too.
    Session()->dwCountryKey = kUfPreproGbr;
    EXPECT_EQ(Run((line + "|x").c_str(), '|', 2, 2048).output, line + "@S11S12S21,x@C11,");
    // A small buffer receives the start, terminated.
    Session()->dwCountryKey = kUfPreproUsa;
    const UfPreproResult cut = Run((line + "|").c_str(), '|', 3, 10);
    // Ten bytes hold nine characters and the terminator: "123@P11,M". Status and flags do not
    // report the cut.
    EXPECT_EQ(cut.output, expected.substr(0, 9));
    EXPECT_EQ(cut.flags, 0x44u);
    EXPECT_EQ(Run("a|b", '|', 2, 0).status, KT_OK);   // no room: nothing written
}

}  // namespace
