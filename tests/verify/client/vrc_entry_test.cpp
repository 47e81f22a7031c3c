// The verification engine plugin as the capture framework drives it:
// every call refused before start-up; OpenEngine's country and cleaning
// action checks, the instance handed back also after a failure (and freed
// by CloseEngine), the initialise request sent once and only after every
// check passed; the codes that need no search (prompt, options, engine
// information, settings) and an unknown code answered without a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_status_verify.h"
#include "kt_verify_client.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/vrc_seams.h"

namespace vrc_entry_test {

using kt::test::VrcBlock;
using kt::test::kVrcMsgInitialise;

// One status covers several refusals: an unknown data id, a country that the engine lacks, a data
// set other than the session's, and country data beyond the engine's limits.
constexpr StatusCode kRefusedCountry = KT_ERR_VRC_COUNTRY_NOT_SUPPORTED;

// Number of entries in the calling thread's error history.
size_t EntryErrorCount() {
    // The count doubles as the index asked for next, so the first index without an entry equals
    // the number of entries.
    size_t count = 0;
    while (LowErrorLogGet(KT_ERRQUERY_ALL, static_cast<uint32_t>(count)) != nullptr) ++count;
    return count;
}

// Index 0 is the newest entry. An empty history gives an empty string, so a search in the result
// fails cleanly instead of reading a null pointer.
std::string EntryNewestError() {
    const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return text != nullptr ? text : "";
}

// Uses no fixture, because the fixture would start the client that has to be absent here.
TEST(VrcEntryNotStarted, EveryCodeFailsAndTheStatusIsWrittenIntoTheBlock) {
    ASSERT_EQ(gwLibCount, 0u);
    // Code 19 is unknown after start-up, yet here it gets the same status as the others: the check
    // for start-up comes before the code is looked at.
    for (uint32_t code : {KT_UFE_OPEN_ENGINE, KT_UFE_SEARCH, KT_UFE_ENGINE_INFO, 19u}) {
        // All codes travel in an engine information block, so that dwAvailable, which a served
        // information request sets to 1, can show that nothing was filled in.
        auto block = VrcBlock<UFEngineInfoRequest>(code);
        EXPECT_EQ(KTUFVireonAPI(&block.tHeader), KT_ERR_VRC_NOT_STARTED) << code;
        EXPECT_EQ(block.tHeader.iStatus, KT_ERR_VRC_NOT_STARTED) << code;
        EXPECT_EQ(block.dwAvailable, 0u) << "nothing else is written";
    }
}

class VrcEntryTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
};

// One OpenEngine call and its outcome. A null sessionCountry means that the session names no
// country, and engineId chooses between the batch and the interactive engine.
struct OpenCase {
    const char *name;
    const char *dataId;
    uint64_t engineId;
    const char *sessionCountry;
    const char *sessionKeys;
    StatusCode expected;
};

TEST_F(VrcEntryTest, OpenEngineChecksCountryAndCleaningActionAndAlwaysHandsBackTheInstance) {
    const OpenCase cases[] = {
        {"engine country 0 (unknown data id)", "XXX", KT_UF_ENGINE_VERIFY_BATCH, nullptr, "", kRefusedCountry},
        {"engine country 1", "NUL", KT_UF_ENGINE_VERIFY_BATCH, nullptr, "", kRefusedCountry},
        {"interactive, data set not the session's", "USA", KT_UF_ENGINE_VERIFY, "GBR", "", kRefusedCountry},
        {"interactive, same country in another case", "USA", KT_UF_ENGINE_VERIFY, "usa", "", KT_OK},
        {"batch does not compare the session's country", "USA", KT_UF_ENGINE_VERIFY_BATCH, "GBR", "", KT_OK},
        {"cleaning action U outside GBR", "USA", KT_UF_ENGINE_VERIFY_BATCH, nullptr, "CleaningAction=U\n",
         KT_ERR_VRC_CLEANING_ACTION},
        {"cleaning action U in GBR", "GBR", KT_UF_ENGINE_VERIFY_BATCH, nullptr, "CleaningAction=U\n", KT_OK},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The stub collects requests over the whole test, so they are cleared to make the count
        // below belong to this case alone.
        stub_.ClearRequests();
        // Starts as null in each round, so a value found afterwards must come from this very call.
        VRCInstance *instance = nullptr;
        EXPECT_EQ(Open(&instance, c.dataId, c.sessionKeys, c.engineId, c.sessionCountry), c.expected);
        // Handed back whatever the outcome; the fixture's CloseEngine frees it.
        EXPECT_NE(instance, nullptr);
        // A refused open must send nothing: the engine may not be initialised for a country or
        // cleaning action that the client turns down.
        EXPECT_EQ(stub_.Requests(kVrcMsgInitialise).size(), c.expected == KT_OK ? 1u : 0u);
    }
}

TEST_F(VrcEntryTest, InitialiseRequestCarriesTheCountryAndTheInstanceSettings) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "VerifyInputRetain=N\n", KT_UF_ENGINE_VERIFY, "GBR"), KT_OK);
    const auto sent = stub_.Requests(kVrcMsgInitialise);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].version, 0u);
    // Code text, engine country 9, cleaning action 3 (interactive without
    // input retention), EnhancePartSpent 0, interactive 1, no searched
    // suppression set; the whole body reads back as the engine reads it.
    const std::string expected("GBR\0" "\x09\x00" "\x03\x00" "\x00\x00" "\x01\x00" "\x00\x00", 14);
    // The first 14 bytes are compared literally: four for the code text with its zero, then five
    // numbers of two bytes, low byte first. The rest is checked through the decoder.
    EXPECT_EQ(sent[0].body.substr(0, 14), expected);
    kt::vrc::InitialiseRecord record;
    // Receives the section at which decoding failed, for the message of the assertion.
    uint32_t failed = 0;
    ASSERT_TRUE(kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(sent[0].body.data()),
                                              sent[0].body.size(), record, &failed))
        << "section " << failed;
    EXPECT_EQ(record.countryCode, "GBR");
    EXPECT_EQ(record.engineCountry, 9u);
    EXPECT_EQ(record.cleaningAction, 3u);
    EXPECT_EQ(record.interactive, 1u);
    EXPECT_TRUE(record.sets.empty());
    // Compared with the instance and not with a fixed number, so the check follows whatever flags
    // opening has worked out.
    EXPECT_EQ(record.searchFlags, instance->dwSearchFlags);
    EXPECT_EQ(Close(instance), KT_OK);
}

// Takes the place of the writer of the initialise body. It leaves the buffer alone and fails with
// the status that _ErrorSignal hands back, as if the country data had been too large.
StatusCode VrcEntryWriterBeyondLimits(VRCInstance *, kt::vrc::SendBuffer &) {
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, "VRC: Too many stages", 1);
}

TEST_F(VrcEntryTest, CountryDataBeyondTheEngineLimitsFailsOpenWithoutSending) {
    // The writer is a setting outside the instance, so it has to be in place before Open and would
    // go on to affect later opens.
    kt::vrc::SetInitialiseBufferWriter(&VrcEntryWriterBeyondLimits);
    VRCInstance *instance = nullptr;
    const StatusCode status = Open(&instance, "GBR");
    // Taken out straight after Open and before the first check, so that the replacement serves
    // this one call.
    kt::vrc::SetInitialiseBufferWriter(nullptr);
    EXPECT_EQ(status, kRefusedCountry);
    EXPECT_NE(instance, nullptr);
    // Asks for requests of all ids, not just initialise: a failing writer must stop the open
    // before anything is sent.
    EXPECT_TRUE(stub_.Requests().empty());
    EXPECT_EQ(Close(instance), KT_OK);
}

TEST_F(VrcEntryTest, FailedTransactionIsOpenEnginesStatus) {
    // No replies, just a failing final status: the transaction ends at once with
    // KT_ERR_VOV_NO_INSTANCE.
    stub_.Script(kVrcMsgInitialise, kt::test::VrcStubScript{{}, KT_ERR_VOV_NO_INSTANCE, KT_OK});
    VRCInstance *instance = nullptr;
    // The engine's own status comes through unchanged, not replaced by a general one, and the
    // instance is still handed back.
    EXPECT_EQ(Open(&instance, "GBR"), KT_ERR_VOV_NO_INSTANCE);
    EXPECT_NE(instance, nullptr);
}

TEST_F(VrcEntryTest, UnknownCodeAnswersWithoutMessageAndOptionsAreRefused) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    // Taken after Open, so that entries left by opening do not disturb the comparison.
    const size_t before = EntryErrorCount();
    for (uint32_t code : {19u, 18u, 22u, 27u, 43u}) {
        auto block = VrcBlock<UFEngineRequest>(code, instance);
        EXPECT_EQ(KTUFVireonAPI(&block), KT_ERR_UF_UNKNOWN_FUNCTION) << code;
        EXPECT_EQ(block.iStatus, KT_ERR_UF_UNKNOWN_FUNCTION) << code;
    }
    EXPECT_EQ(EntryErrorCount(), before) << "no message for an unknown code";

    // Unlike an unknown code, a known but refused one does leave a message in the error history.
    auto option = VrcBlock<UFEngineSetOptionRequest>(KT_UFE_SET_OPTION, instance);
    EXPECT_EQ(KTUFVireonAPI(&option.tHeader), KT_ERR_UF_OPTIONS_UNSUPPORTED);
    EXPECT_NE(EntryNewestError().find("VRC: Options are not supported"), std::string::npos) << EntryNewestError();

    auto options = VrcBlock<UFEngineOptionsRequest>(KT_UFE_GET_OPTIONS, instance);
    // The count and the pointer start out non-zero, so the zero and the null found afterwards
    // prove that the call wrote them. The pointer is just an address that is not null.
    options.qwOptionCount = 7;
    options.ptOptions = reinterpret_cast<UFEngineOption *>(&options);
    EXPECT_EQ(KTUFVireonAPI(&options.tHeader), KT_OK);
    EXPECT_EQ(options.qwOptionCount, 0u);
    EXPECT_EQ(options.ptOptions, nullptr);
}

TEST_F(VrcEntryTest, PromptIsTheClientsTextZero) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    auto prompt = VrcBlock<UFEnginePromptRequest>(KT_UFE_GET_PROMPT, instance);
    ASSERT_EQ(KTUFVireonAPI(&prompt.tHeader), KT_OK);
    // The pointer and size checks are fatal before the values are read, since a wrong count or a
    // null pointer would make the reads below invalid.
    ASSERT_EQ(prompt.qwLineCount, 1u);
    ASSERT_NE(prompt.ppsLines, nullptr);
    EXPECT_STREQ(prompt.ppsLines[0], "Enter the address to verify");
    ASSERT_NE(prompt.pqwLineSizes, nullptr);
    EXPECT_EQ(*prompt.pqwLineSizes, 256u);
}

TEST_F(VrcEntryTest, EngineInfoServesEveryCountryAndCutsTheName) {
    struct InfoCase {
        const char *country;
        char *buffer;
        uint32_t size;
        const char *name;
    };
    // The four bytes of the narrow buffer hold "Vir" and its terminating zero, so "Vireon" is cut
    // to size minus one. Both buffers start with other text, which must be overwritten.
    char wide[32] = "untouched";
    char narrow[4] = "xyz";
    const InfoCase cases[] = {
        {"ZZZ", wide, sizeof wide, "Vireon"},
        {"GBR", narrow, sizeof narrow, "Vir"},
        {nullptr, nullptr, 0, nullptr},
    };
    for (const InfoCase &c : cases) {
        // No instance is passed, so this code works without an open engine. The country "ZZZ" and
        // even a null country still get the full answer.
        auto info = VrcBlock<UFEngineInfoRequest>(KT_UFE_ENGINE_INFO);
        info.psCountryCode = c.country;
        info.psNameBuffer = c.buffer;
        info.dwNameSize = c.size;
        // A leftover value that the call must reset to 0.
        info.qwExtra = 99;
        EXPECT_EQ(KTUFVireonAPI(&info.tHeader), KT_OK);
        EXPECT_EQ(info.dwAvailable, 1u);
        EXPECT_EQ(info.qwExtra, 0u);
        EXPECT_EQ(info.dwProperty, KT_UF_PROPERTY_VERIFY);
        // The case with a null buffer of size 0 has no name to compare; it must still succeed and
        // fill in the other fields.
        if (c.name != nullptr) {
            EXPECT_STREQ(c.buffer, c.name);
        }
    }
}

TEST_F(VrcEntryTest, SettingsExchangeOnlySearchLevelsZeroToTwo) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    struct LevelCase {
        uint64_t set;
        uint32_t level;  // SearchLevel afterwards
    };
    // The cases share one instance, so their order matters: 3 is ignored and leaves the 2 set
    // before it, and the value of all ones leaves the 0. An ignored level is no error.
    const LevelCase cases[] = {{2, 2}, {3, 2}, {0, 0}, {0xffffffffffffffffull, 0}, {1, 1}};
    for (const LevelCase &c : cases) {
        // The level travels in the first member, qwThreshold.
        UFEngineSettings values{c.set, 0, 0, 0};
        auto set = VrcBlock<UFEngineSettingsRequest>(KT_UFE_SET_SETTINGS, instance);
        set.ptSettings = &values;
        EXPECT_EQ(KTUFVireonAPI(&set.tHeader), KT_OK);
        EXPECT_EQ(instance->tSettings.dwSearchLevel, c.level) << c.set;

        // Starts at 77, which is no level, so that reading the right level back proves that the
        // call wrote it.
        UFEngineSettings read{77, 0, 0, 0};
        auto get = VrcBlock<UFEngineSettingsRequest>(KT_UFE_GET_SETTINGS, instance);
        get.ptSettings = &read;
        EXPECT_EQ(KTUFVireonAPI(&get.tHeader), KT_OK);
        EXPECT_EQ(read.qwThreshold, c.level);
    }
    // A level outside 0 to 2 is not handed out.
    instance->tSettings.dwSearchLevel = 5;
    UFEngineSettings read{77, 0, 0, 0};
    auto get = VrcBlock<UFEngineSettingsRequest>(KT_UFE_GET_SETTINGS, instance);
    get.ptSettings = &read;
    EXPECT_EQ(KTUFVireonAPI(&get.tHeader), KT_OK);
    // The field keeps its 77 instead of being zeroed, although the call reports KT_OK.
    EXPECT_EQ(read.qwThreshold, 77u);
}

TEST_F(VrcEntryTest, CloseEngineOfAnInstanceFreesItOnce) {
    VRCInstance *instance = nullptr;
    // Fails on purpose: a refused open still leaves an instance that the caller has to close.
    ASSERT_EQ(Open(&instance, "XXX"), kRefusedCountry);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Close(instance), KT_OK);
    // Closing without an instance is accepted, while a search without one is refused.
    EXPECT_EQ(Close(nullptr), KT_OK);
    auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, nullptr);
    EXPECT_EQ(KTUFVireonAPI(&search.tHeader), KT_ERR_UF_NO_ENGINE);
}

}  // namespace vrc_entry_test
