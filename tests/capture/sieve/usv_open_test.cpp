// The drill-down client's open, options, settings, prompts and texts as the
// capture framework drives them through the engine switch: the 1200 body
// against the glue's worked bytes, the open answer as the data set's
// capability word (modes it refuses, the labels it offers), threshold and
// mode changes with what they report to the framework, the prompt by stage
// and mode, EngineInfo, codes the client does not serve, and the open on the
// real drill-down glue over written data sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/sieve/usv_instance.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_sieve_glue.h"
#include "kt_status_capture.h"
#include "kt_status_sieve.h"
#include "kt_uf_sieve.h"
#include "support/cdf_fixture.h"
#include "support/writers/hex_bytes.h"
#include "support/ini_text.h"
#include "support/hosts/scripted_glue_stub.h"
#include "support/capture/sieve_glue_fixture.h"

namespace usv_open_test {

// The glue's worked 1200 body: GBR, data language 44, levels 1 and 2 not
// shown at stage one, expandable ranges 1, one PO box text.
const std::string kUsvoOpenGolden = kt::test::HexBytes("47425200 2C00 0200 0100 0200 0100 0100 504F20424F5800");

// What the client told the framework through its two callbacks.
struct UsvoCalls {
    // Codes in the order they arrived; the tests compare the whole vector, so a report too many
    // fails as surely as a missing one.
    std::vector<uint32_t> user;                          // CallUserCallback codes
    // The code is copied into a string, so the record stays readable after the callback has
    // returned, whatever the client does with its pointer.
    std::vector<std::pair<std::string, int64_t>> taken;  // RelinquishCallback code and entry
};
// A global, because the two callbacks are plain functions that ignore their first argument. It
// outlives a test, which is why SetUp clears it, and a table test clears it again after the open
// to count just the call it looks at.
UsvoCalls g_usvoCalls;

// Handed over as a UFEngineHostFn through a cast, so the compiler no longer checks the parameter
// list: it has to match the one the client calls with.
int UsvoUserCallback(void *, uint32_t code, const char *, uint32_t) {
    g_usvoCalls.user.push_back(code);
    return 1;
}

// Same cast as above. The entry is 64 bits and signed: a mode change arrives with -1, a threshold
// option with the value stored.
int UsvoRelinquish(void *, const char *code, int64_t entry) {
    g_usvoCalls.taken.emplace_back(code, entry);
    return 0;
}

// Zeroes the whole header first, so the status starts at 0. The instance may be left out for
// requests sent through the driver, since Run fills it in.
UFEngineRequest UsvoHeader(uint32_t function, uint64_t size, void *instance = nullptr) {
    UFEngineRequest header{};
    header.qwSize = size;
    header.dwVersion = KT_UFE_VERSION;
    header.dwFunction = function;
    header.pvInstance = instance;
    return header;
}

kt::test::ScriptedGlueConfig UsvoStubConfig() {
    kt::test::ScriptedGlueConfig config;
    config.firstId = KT_SIG_MSG_FIRST;
    config.lastId = KT_SIG_MSG_LAST;
    config.addressPrefix = "KTLOCAL:usvopen";
    // Length 2 takes the X and the literal's terminating zero, two bytes on the wire; a plain
    // std::string("X") would hold one.
    config.stopBody = std::string("X", 2);
    return config;
}

// The engine driven as the framework drives it: every request through the
// engine switch under id 2.
class UsvEngineDriver {
public:
    // Takes the address of the fixture's pointer and not its value: the driver is built before an
    // engine is open, and the open writes the pointer later.
    explicit UsvEngineDriver(SieveClientInstance **instance) : instance_(instance) {}

    // The instance is read afresh on each call, so whatever the caller put into pvInstance is
    // overwritten. The status comes from the header, where the engine leaves it, not from a return
    // value of the switch.
    StatusCode Run(UFEngineRequest *header) {
        header->pvInstance = *instance_;
        KTUFTemplateAPI(header, KT_UF_ENGINE_SIEVE);
        return header->iStatus;
    }

    StatusCode SetOption(uint64_t option, uint64_t value) {
        // Naming request inside its own initialiser is fine here: sizeof needs the type and reads
        // nothing.
        UFEngineSetOptionRequest request{UsvoHeader(KT_UFE_SET_OPTION, sizeof request), option, value};
        return Run(&request.tHeader);
    }

    // Settings go by pointer because the client writes back what it really holds: a threshold of 3
    // comes back as 5, and a mode it did not take comes back as the old one.
    StatusCode SetSettings(UFEngineSettings *settings, uint64_t *mask = nullptr) {
        UFEngineSettingsRequest request{UsvoHeader(KT_UFE_SET_SETTINGS, sizeof request), settings, mask};
        return Run(&request.tHeader);
    }

    UFEngineSettings Settings(uint64_t *mask = nullptr) {
        UFEngineSettings settings{};
        UFEngineSettingsRequest request{UsvoHeader(KT_UFE_GET_SETTINGS, sizeof request), &settings, mask};
        // EXPECT and not ASSERT, because the fatal macros need a function returning void; on a
        // failure the caller still gets the zeroed settings and goes on.
        EXPECT_EQ(Run(&request.tHeader), KT_OK);
        return settings;
    }

    uint64_t Threshold() {
        UFEngineThresholdRequest request{UsvoHeader(KT_UFE_GET_THRESHOLD, sizeof request), 0};
        EXPECT_EQ(Run(&request.tHeader), KT_OK);
        return request.qwThreshold;
    }

    // Hands out the client's records and not a copy. The count of 2 is checked since callers index
    // the array with the threshold and the mode constants.
    const UFEngineOption *Options() {
        UFEngineOptionsRequest request{UsvoHeader(KT_UFE_GET_OPTIONS, sizeof request), 0, nullptr};
        EXPECT_EQ(Run(&request.tHeader), KT_OK);
        EXPECT_EQ(request.qwOptionCount, 2u);
        return request.ptOptions;
    }

    // The prompt's lines: their texts, each checked to be told as 120 bytes.
    std::vector<std::string> Prompt() {
        // The count goes in as 99, so the empty prompt expected before a search can only come from
        // the client setting it to 0.
        UFEnginePromptRequest request{UsvoHeader(KT_UFE_GET_PROMPT, sizeof request), 99, nullptr, nullptr};
        EXPECT_EQ(Run(&request.tHeader), KT_OK);
        std::vector<std::string> lines;
        for (uint64_t n = 0; n < request.qwLineCount; ++n) {
            EXPECT_EQ(request.pqwLineSizes[n], 120u);
            lines.emplace_back(request.ppsLines[n]);
        }
        return lines;
    }

    StatusCode Search(const char *text) {
        UFEngineSearchRequest request{};
        request.tHeader = UsvoHeader(KT_UFE_SEARCH, sizeof request);
        request.psText = text;
        return Run(&request.tHeader);
    }

    StatusCode Close() {
        // Sends the bare header without a request body of its own.
        UFEngineRequest close = UsvoHeader(KT_UFE_CLOSE_ENGINE, KT_REQUEST_HEADER_SIZE);
        const StatusCode status = Run(&close);
        *instance_ = nullptr;
        // The pointer was cleared just before, so TearDown sees a null and does not close the same
        // engine a second time.
        return status;
    }

private:
    // Not owned: it points into the fixture, which has to outlive the driver.
    SieveClientInstance **instance_;
};

// The client against a scripted glue on an in-process server, with country
// data that has a data language and, when a test asks, search prompts.
class UsvOpenTest : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        g_usvoCalls = {};
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so that must cope
        // with a null instance.
        ASSERT_EQ(stub_.Start(true), KT_OK);
    }

    // Order matters: the engine is closed while the server still answers and while the level head
    // and country data it was opened with exist; the base class goes last.
    void TearDown() override {
        // Null after a refused open or after a test's own Close.
        if (instance_ != nullptr) {
            EXPECT_EQ(engine_.Close(), KT_OK);
        }
        KTFreeFixed(levels_.ptStepLevels);  // the stack's array is its owner's
        stub_.Stop();
        cdf_.reset();
        CountryDataTest::TearDown();
    }

    // Opens the engine on GBR with the glue answering 1200 with `answer`.
    StatusCode Open(StatusCode answer, const std::string &countryKeys = "") {
        // One scripted status serves both outcomes. A capability word such as 0xC still opens with
        // KT_OK and is kept by the client; an error code comes back as the status of the open
        // itself.
        kt::test::ScriptedGlueScript script;
        script.status = answer;
        stub_.Script(KT_SIG_MSG_OPEN, script);
        // Replaces the text of an earlier open, so a test that opens twice has to close the first
        // engine before. The extra keys are appended at the end and so belong to the [GBR]
        // section. DataLanguage 44 is the 2C00 of the worked body.
        cdf_ = std::make_unique<kt::test::IniText>(
            "[GBR]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
            "DataLanguage=44\n" + countryKeys);
        CountryData *country = CreateLoaded(*cdf_, "GBR");
        UFEngineOpenRequest open{};
        open.tHeader = UsvoHeader(KT_UFE_OPEN_ENGINE, sizeof open);
        // The open carries a version of its own in place of the one UsvoHeader writes.
        open.tHeader.dwVersion = KT_UFE_OPEN_VERSION;
        open.ppvInstance = reinterpret_cast<void **>(&instance_);
        open.ptConnection = stub_.Connection();
        open.ptCountryData = country;
        // One letter too many on purpose: the body starts with 47425200, GBR and a zero, and the
        // instance keeps GBR as well.
        open.psCountryCode = "GBRX";
        open.pfnCallUserCallback = reinterpret_cast<UFEngineHostFn>(&UsvoUserCallback);
        open.pfnRelinquishCallback = reinterpret_cast<UFEngineHostFn>(&UsvoRelinquish);
        // Static, like the level list below, so the pointers handed over stay valid after this
        // function has returned and the engine lives on.
        static const char *const boxes[] = {"PO BOX"};
        open.ppsPOBoxes = boxes;
        open.dwPOBoxCount = 1;
        // Count and levels give 0200 0100 0200 in the body, the ranges 0100, the box count 0100
        // and then the seven bytes of PO BOX with its zero: 4 + 2 + 6 + 2 + 2 + 7 = 23 bytes.
        static const int32_t noShow[] = {1, 2};
        open.dwSV1NoShowCount = 2;
        open.pvSV1NoShowLevels = noShow;
        open.dwExpandableRanges = 1;
        // The head belongs to the fixture and the client works on it in place, so tests can push
        // or change a level behind the client's back.
        open.pvStepLevelHead = &levels_;
        KTUFTemplateAPI(&open.tHeader, KT_UF_ENGINE_SIEVE);
        return open.tHeader.iStatus;
    }

    kt::test::ScriptedGlueStub stub_{UsvoStubConfig()};
    std::unique_ptr<kt::test::IniText> cdf_;
    StepLevelHead levels_{-1, 0, 0, nullptr, nullptr};
    SieveClientInstance *instance_ = nullptr;
    // Holds the address of instance_, so it follows each open and close without being told.
    UsvEngineDriver engine_{&instance_};
};

TEST_F(UsvOpenTest, OpenSendsTheWorkedBodyAndKeepsTheAnswerAsCapabilities) {
    // 0xC is the bits 4 and 8 of the capability word. The open still answers KT_OK: the word does
    // not leak out as a status.
    ASSERT_EQ(Open(0xC), KT_OK);
    ASSERT_NE(instance_, nullptr);
    const auto requests = stub_.Requests(KT_SIG_MSG_OPEN);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, 4u);
    EXPECT_EQ(requests[0].body, kUsvoOpenGolden);
    EXPECT_EQ(requests[0].body.size(), 23u);
    EXPECT_STREQ(instance_->sCountryCode, "GBR");
    // 255 stands until a search has begun; the stages themselves are small numbers.
    EXPECT_EQ(instance_->wStage, 255u);
    EXPECT_EQ(instance_->dwThreshold, 25u);

    // Answer 0xC: no PO boxes; organisations remain.
    const UFEngineOption *options = engine_.Options();
    // Bit n stands for label n. 0x1B is 11011 in binary, bits 0, 1, 3 and 4, so mode 2 (PO boxes)
    // and label 5 (PO boxes with streets) are missing.
    EXPECT_EQ(options[KT_USV_OPTION_MODE].dwAvailable, 0x1Bu);
    uint64_t mask = 0;
    // Just the mask matters here; it has to agree with the option record above.
    engine_.Settings(&mask);
    EXPECT_EQ(mask, 0x1Bu);
    EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_ORGS), KT_OK);
    EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_POBOXES), KT_ERR_UF_OPTIONS_UNSUPPORTED);
    EXPECT_NE(kt::test::NewestErrorTexts(1).find("PO Boxes not available"), std::string::npos)
        << kt::test::NewestErrorTexts();
    // The refused PO box mode left the organisation mode set before it in place.
    EXPECT_EQ(engine_.Settings().qwMode, KT_USV_MODE_ORGS);
}

TEST_F(UsvOpenTest, RefusedOpenLeavesNoInstance) {
    EXPECT_EQ(Open(KT_ERR_SIEVE_NO_DATABASE), KT_ERR_SIEVE_NO_DATABASE);
    EXPECT_EQ(instance_, nullptr);
    // Exactly one request: the refusal is the glue's answer, and the client neither stopped short
    // of asking nor tried again.
    EXPECT_EQ(stub_.Requests(KT_SIG_MSG_OPEN).size(), 1u);
}

TEST_F(UsvOpenTest, OptionsAndSettingsStoreReportAndRefuse) {
    // Two roads to the same values. They differ in what they report, which is why both are in the
    // table.
    enum class Call { kSetOption, kSetSettings };
    struct Case {
        const char *name;
        StatusCode answer;       // of the open: the capability word
        Call call;
        uint64_t option;         // SetOption
        uint64_t value;          // SetOption's value, or the settings' threshold
        uint64_t mode;           // the settings' mode
        StatusCode status;
        uint64_t threshold;      // held afterwards
        // Compared for the settings calls alone; the option rows carry a 0 that is not looked at.
        uint64_t writtenBack;    // the settings' threshold afterwards
        uint64_t heldMode;
        std::vector<uint32_t> user;
        std::vector<std::pair<std::string, int64_t>> taken;
    };
    // Code 32 is the options-changed callback. A threshold option also reports TCH with the value
    // after limiting, a mode change RLQ with -1, while a threshold through the settings reports 32
    // alone. The masked row: 6 is 110 in binary, its low two bits give 2, the PO box mode.
    const std::vector<Case> cases = {
        // The option keeps the limits of its own record (5 to 2500), as the
        // settings do.
        {"threshold option 3 becomes 5", 0, Call::kSetOption, KT_USV_OPTION_THRESHOLD, 3, 0, KT_OK, 5, 0, 3,
         {32}, {{"TCH", 5}}},
        {"threshold option 3000 becomes 2500", 0, Call::kSetOption, KT_USV_OPTION_THRESHOLD, 3000, 0, KT_OK, 2500, 0,
         3, {32}, {{"TCH", 2500}}},
        {"threshold option 40 stored", 0, Call::kSetOption, KT_USV_OPTION_THRESHOLD, 40, 0, KT_OK, 40, 0, 3, {32},
         {{"TCH", 40}}},
        {"settings threshold 3 becomes 5", 0, Call::kSetSettings, 0, 3, 3, KT_OK, 5, 5, 3, {32}, {}},
        {"settings threshold 3000 becomes 2500", 0, Call::kSetSettings, 0, 3000, 3, KT_OK, 2500, 2500, 3, {32}, {}},
        {"settings unchanged report nothing", 0, Call::kSetSettings, 0, 25, 3, KT_OK, 25, 25, 3, {}, {}},
        {"organisation mode without organisations", 2, Call::kSetOption, KT_USV_OPTION_MODE, 1, 0,
         KT_ERR_UF_OPTIONS_UNSUPPORTED, 25, 0, 3, {}, {}},
        {"organisation settings without organisations", 2, Call::kSetSettings, 0, 25, 1,
         KT_ERR_UF_OPTIONS_UNSUPPORTED, 25, 25, 3, {}, {}},
        {"street mode taken", 0, Call::kSetOption, KT_USV_OPTION_MODE, 0, 0, KT_OK, 25, 0, 0, {32}, {{"RLQ", -1}}},
        {"mode value above 3 masked", 0, Call::kSetOption, KT_USV_OPTION_MODE, 6, 0, KT_OK, 25, 0, 2, {32},
         {{"RLQ", -1}}},
        // Without a step level the mode change of the settings is not reported.
        {"settings mode without a level", 0, Call::kSetSettings, 0, 25, 0, KT_OK, 25, 25, 0, {}, {{"RLQ", -1}}},
        {"unknown option", 0, Call::kSetOption, 2, 0, 0, KT_ERR_UF_OPTIONS_UNSUPPORTED, 25, 0, 3, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An open over a live instance would overwrite the pointer and lose the engine. On the
        // first row there is none yet.
        if (instance_ != nullptr) engine_.Close();
        ASSERT_EQ(Open(c.answer), KT_OK);
        // Cleared after the open, so the vectors hold what the tested call reported and nothing
        // else.
        g_usvoCalls = {};
        // Built for each row, but handed over just in the settings rows; there the row's value is
        // the threshold.
        UFEngineSettings settings{c.value, 0, 0, c.mode};
        const StatusCode status = c.call == Call::kSetOption ? engine_.SetOption(c.option, c.value)
                                                             : engine_.SetSettings(&settings);
        EXPECT_EQ(status, c.status);
        // Read back by a request of its own, so the row checks what the client holds and not what
        // it was sent.
        EXPECT_EQ(engine_.Threshold(), c.threshold);
        if (c.call == Call::kSetSettings) {
            EXPECT_EQ(settings.qwThreshold, c.writtenBack);
        }
        EXPECT_EQ(engine_.Settings().qwMode, c.heldMode);
        EXPECT_EQ(g_usvoCalls.user, c.user);
        EXPECT_EQ(g_usvoCalls.taken, c.taken);
    }
}

// The second call still answers KT_OK; it is the report that is left out, as the mode held is the
// one asked for.
TEST_F(UsvOpenTest, TheSameModeTwiceReportsOnce) {
    ASSERT_EQ(Open(0), KT_OK);
    EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    EXPECT_EQ(g_usvoCalls.user, (std::vector<uint32_t>{KT_UF_CALLBACK_OPTIONS_CHANGED}));
    EXPECT_EQ(g_usvoCalls.taken.size(), 1u);
    // Merged mode's stage-two flags follow the mode chosen.
    EXPECT_EQ(instance_->dwStage2Exists & 0x2040000u, 0u);
    EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_MERGED), KT_OK);
    // Compared with the full mask, so both bits, 0x2000000 and 0x40000, must be set; a test for
    // non-zero would pass with one.
    EXPECT_EQ(instance_->dwStage2Exists & 0x2040000u, 0x2040000u);
    EXPECT_EQ(instance_->dwCompatibilityMode, 0x1000000u);
}

// Who owns the current step level decides whether the settings may change the mode. The call
// answers KT_OK either way, so a caller learns of it from the mode written back.
TEST_F(UsvOpenTest, StageTwoLevelOfAnotherOwnerKeepsTheSettingsMode) {
    ASSERT_EQ(Open(0), KT_OK);
    ASSERT_EQ(AddStepLevel(&levels_, KT_UF_ENGINE_FRAMEWORK, 1), 0) << "push";
    // Set by hand, which puts the client at stage two without a search and a step through the
    // glue.
    instance_->wStage = kt::capture::sieve::kUsvStageTwo;
    UFEngineSettings settings{25, 0, 0, KT_USV_MODE_STREETS};
    EXPECT_EQ(engine_.SetSettings(&settings), KT_OK);
    // The caller asked for streets and finds merged, the mode still held, in its own structure.
    EXPECT_EQ(settings.qwMode, KT_USV_MODE_MERGED);
    EXPECT_EQ(engine_.Settings().qwMode, KT_USV_MODE_MERGED);
    EXPECT_TRUE(g_usvoCalls.user.empty());

    // A level of this client's own takes the change and reports it.
    levels_.ptStepLevels[levels_.swLevel].wLibraryControl = 1;
    // Set again because the call above replaced it with merged.
    settings.qwMode = KT_USV_MODE_STREETS;
    EXPECT_EQ(engine_.SetSettings(&settings), KT_OK);
    EXPECT_EQ(settings.qwMode, KT_USV_MODE_STREETS);
    EXPECT_EQ(g_usvoCalls.user, (std::vector<uint32_t>{KT_UF_CALLBACK_OPTIONS_CHANGED}));
}

TEST_F(UsvOpenTest, OptionRecordsDescribeThresholdAndModes) {
    // Answer 2 takes the organisations away, the counterpart of the open test, which loses the PO
    // boxes.
    ASSERT_EQ(Open(0x2), KT_OK);
    const UFEngineOption *options = engine_.Options();
    const UFEngineOption &threshold = options[KT_USV_OPTION_THRESHOLD];
    EXPECT_EQ(threshold.tType, 2u);
    EXPECT_STREQ(threshold.psGroup, "Threshold");
    EXPECT_EQ(threshold.dwCount, 1u);
    EXPECT_STREQ(threshold.ppsLabel[0], "Most results shown in full");
    EXPECT_EQ(threshold.dwLower, 5u);
    EXPECT_EQ(threshold.dwUpper, 2500u);
    EXPECT_EQ(threshold.dwValue, 25u);
    EXPECT_EQ(threshold.wID, 1u);
    const UFEngineOption &mode = options[KT_USV_OPTION_MODE];
    EXPECT_EQ(mode.tType, 0u);
    EXPECT_STREQ(mode.psGroup, "Search mode");
    // Fatal, since the labels below are read by index up to 7.
    ASSERT_EQ(mode.dwCount, 8u);
    EXPECT_STREQ(mode.ppsLabel[0], "Streets");
    EXPECT_STREQ(mode.ppsLabel[5], "PO Boxes with streets");
    // Position 7 has a record slot but no label, and its bit is not among the available ones
    // either.
    EXPECT_STREQ(mode.ppsLabel[7], "");
    EXPECT_EQ(mode.dwAvailable, 0x2Du);  // answer 2: no organisation labels
    // The mode held after an open is 3, merged, even though some of its kinds may be missing.
    EXPECT_EQ(mode.dwValue, 3u);
    EXPECT_EQ(mode.wID, 2u);
}

TEST_F(UsvOpenTest, PromptByStageAndMode) {
    struct Case {
        const char *name;
        bool searched;
        uint32_t stage;
        uint64_t mode;
        StatusCode answer;
        const char *countryKeys;
        std::vector<std::string> lines;
    };
    // In the merged rows the answer decides the wording: 2 drops the organisations, 4 the PO
    // boxes, and 6, both bits, leaves the streets. The country's own text replaces the one for
    // stage one.
    const std::vector<Case> cases = {
        {"before a search", false, 0, 3, 0, "", {}},
        {"stage one", true, 0, 3, 0, "", {"Enter the locality or postcode"}},
        {"stage one, the country's", true, 0, 3, 0, "Stage1Prompt=Town or postcode\n", {"Town or postcode"}},
        {"streets", true, 1, 0, 0, "", {"Enter the street"}},
        {"organisations", true, 1, 1, 0, "", {"Enter the organisation"}},
        {"PO boxes", true, 1, 2, 0, "", {"Enter the PO box"}},
        {"merged", true, 1, 3, 0, "", {"Enter the street, organisation or PO box"}},
        {"merged without organisations", true, 1, 3, 2, "", {"Enter the street or PO box"}},
        {"merged without PO boxes", true, 1, 3, 4, "", {"Enter the street or organisation"}},
        {"merged with streets only", true, 1, 3, 6, "", {"Enter the street"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (instance_ != nullptr) engine_.Close();
        ASSERT_EQ(Open(c.answer, c.countryKeys), KT_OK);
        // The first row skips the search: an open engine has no prompt until a search has started.
        if (c.searched) {
            ASSERT_EQ(engine_.Search(""), KT_OK);
            // Stage and mode are written into the instance directly, so no row needs a reply from
            // the glue to get there. This has to follow the search, or the search could change
            // them again.
            instance_->wStage = c.stage;
            instance_->dwInternalMode = c.mode;
        }
        EXPECT_EQ(engine_.Prompt(), c.lines);
    }
}

// Answered without an open engine: no instance is passed, and a country unknown or empty gets the
// same answer as GBR.
TEST_F(UsvOpenTest, EngineInfoServesAnyCountry) {
    for (const char *country : {"GBR", "XYZ", ""}) {
        SCOPED_TRACE(country);
        // Four marks and a zero fill the buffer exactly, so what the engine writes is told apart
        // from what was there. Five bytes leave room for four letters and the end, hence Dril.
        char name[5] = "????";
        UFEngineInfoRequest info{};
        info.tHeader = UsvoHeader(KT_UFE_ENGINE_INFO, sizeof info);
        info.psCountryCode = country;
        info.psNameBuffer = name;
        info.dwNameSize = sizeof name;
        KTUFTemplateAPI(&info.tHeader, KT_UF_ENGINE_SIEVE);
        EXPECT_EQ(info.tHeader.iStatus, KT_OK);
        EXPECT_EQ(info.dwAvailable, 1u);
        EXPECT_EQ(info.qwExtra, 0u);
        EXPECT_EQ(info.dwProperty, KT_UF_PROPERTY_SIEVE);
        EXPECT_STREQ(name, "Dril");  // the engine's name cut to the buffer
    }
}

TEST_F(UsvOpenTest, CodesNotServedAnswer8300) {
    ASSERT_EQ(Open(0), KT_OK);
    // Code 0 and a bare 19 stand beside two named functions; with an engine open the refusal is
    // about the code and not about a missing instance.
    for (const uint32_t code : {19u, KT_UFE_GET_FORMATTED_RESULT, KT_UFE_SET_LAYOUT, 0u}) {
        SCOPED_TRACE(code);
        UFEngineRequest request = UsvoHeader(code, KT_REQUEST_HEADER_SIZE);
        EXPECT_EQ(engine_.Run(&request), KT_ERR_UFSV_NOT_SERVED);
    }
    // Without an open engine only a close passes.
    UFEngineRequest close = UsvoHeader(KT_UFE_CLOSE_ENGINE, KT_REQUEST_HEADER_SIZE);
    // Called directly and not through Run, which would put in the instance the test has open. The
    // header's null instance stands for no engine.
    EXPECT_EQ(KTUFSieveAPI(&close), KT_OK);
    UFEngineRequest step = UsvoHeader(KT_UFE_STEP_OUT, KT_REQUEST_HEADER_SIZE);
    EXPECT_EQ(KTUFSieveAPI(&step), KT_ERR_UF_NO_ENGINE);
    // With no header there is nowhere to leave a status, so the return value has to carry it.
    EXPECT_EQ(KTUFSieveAPI(nullptr), KT_ERR_UFSV_NOT_SERVED);
}

TEST_F(UsvOpenTest, StatusTextsOfTheClientsCodes) {
    ASSERT_EQ(Open(0), KT_OK);
    // Compared word for word: a change to one of these texts has to be made here too.
    EXPECT_STREQ(KTErrMsg(KT_ERR_UFSV_NOT_SERVED), "Function not supported by the drill-down engine");
    EXPECT_STREQ(KTErrMsg(KT_ERR_SIEVE_STOPPED), "The search was cut short at the server");
    EXPECT_STREQ(KTErrMsg(KT_ERR_SIEVE_NO_GLUE_INSTANCE), "No drill-down data set is open on this connection");
}

// The open on the real drill-down glue: GBR the small town (organisations,
// no PO box area), FRA places with streets only (no organisations).
class UsvOpenGlueTest : public kt::test::SieveGlueServerTest {
protected:
    void SetUp() override {
        SieveGlueServerTest::SetUp();
        // A fatal failure inside a helper returns from the helper alone; this macro makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(InstallTownAndGrid(4));
    }

    void TearDown() override {
        // The close has to come before the base class takes down the server and the connection the
        // engine talks over.
        if (instance_ != nullptr) {
            EXPECT_EQ(engine_.Close(), KT_OK);
        }
        SieveGlueServerTest::TearDown();
    }

    // Fewer fields than the scripted open: no country data, callbacks, PO boxes or level lists,
    // which stay null or 0 from the braces. A data set must have been selected on the connection
    // first.
    StatusCode Open(const char *country) {
        UFEngineOpenRequest open{};
        open.tHeader = UsvoHeader(KT_UFE_OPEN_ENGINE, sizeof open);
        open.tHeader.dwVersion = KT_UFE_OPEN_VERSION;
        open.ppvInstance = reinterpret_cast<void **>(&instance_);
        open.ptConnection = client_;
        open.psCountryCode = country;
        open.pvStepLevelHead = &levels_;
        KTUFTemplateAPI(&open.tHeader, KT_UF_ENGINE_SIEVE);
        return open.tHeader.iStatus;
    }

    StepLevelHead levels_{-1, 0, 0, nullptr, nullptr};
    SieveClientInstance *instance_ = nullptr;
    UsvEngineDriver engine_{&instance_};
};

TEST_F(UsvOpenGlueTest, OpenAnswersTheReadersCapabilities) {
    struct Case {
        const char *country;
        // The data set's file name, in small letters, as CapabilitiesOf wants it; the country code
        // goes to the selection and the open.
        const char *base;
        StatusCode orgMode;
    };
    for (const Case c : {Case{"GBR", "gbr", KT_OK}, Case{"FRA", "fra", KT_ERR_UF_OPTIONS_UNSUPPORTED}}) {
        SCOPED_TRACE(c.country);
        if (instance_ != nullptr) engine_.Close();
        ASSERT_EQ(SelectDataSet(c.country), KT_OK);
        ASSERT_EQ(Open(c.country), KT_OK);
        ASSERT_NE(instance_, nullptr);
        // Taken from the data set itself, so the test holds no fixed word: what the client keeps
        // must equal what the reader finds.
        const uint64_t capabilities = CapabilitiesOf(c.base);
        EXPECT_EQ(instance_->dwCountryFlags, capabilities);
        // Ties the row to its data: the organisation mode is refused exactly where the word has
        // the no-organisations bit.
        EXPECT_EQ((capabilities & KT_USV_COUNTRY_NO_ORGS) != 0, c.orgMode != KT_OK);
        EXPECT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_ORGS), c.orgMode);
    }
}

TEST_F(UsvOpenGlueTest, OpenWithoutADataSetIsRefused) {
    // No data set was selected. The check is on the sign, so it does not settle which error the
    // glue gives.
    EXPECT_LT(Open("GBR"), 0);
    EXPECT_EQ(instance_, nullptr);
}

}  // namespace usv_open_test
