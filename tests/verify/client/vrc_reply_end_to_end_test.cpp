// The reply side as a host meets it: an engine opened through
// KTUFVireonAPI searches against the engine stand-in, which replays a
// golden reply (golden/reply_*.bin) in one chunk and in three; everything
// GetResult and GetFormattedResult hand out must be the same both times.
// SetLayout then rebuilds the matches from the reply the instance holds,
// without asking the engine again: back on the first layout, the results
// are those of the search. A certified USA match without data positions,
// formatted through a layout that prints Overlay sets, has them from the
// engine's ZIP-to-DTS answer (2804, 2855) once per search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/file_io_support.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"

namespace vrc_reply_end_to_end_test {

using kt::test::VrcBlock;

// A six-line and a four-line layout over the elements of each model (the
// French one has no street levels).
constexpr const char *kE2eLayouts =
    "[Six]\nAddressLineCount=6\nAddressLine1=P11\nAddressLine2=S11\nAddressLine3=L31\nAddressLine4=L21\n"
    "AddressLine5=L11\nAddressLine6=C11\n"
    "[Four]\nAddressLineCount=4\nAddressLine1=P11,S11\nAddressLine2=L21\nAddressLine3=L11\nAddressLine4=C11\n"
    "[SixNoStreet]\nAddressLineCount=6\nAddressLine1=O11\nAddressLine2=P11\nAddressLine3=L31\nAddressLine4=L21\n"
    "AddressLine5=L11\nAddressLine6=C11\n"
    "[FourNoStreet]\nAddressLineCount=4\nAddressLine1=O11,P11\nAddressLine2=L21\nAddressLine3=L11\n"
    "AddressLine4=C11\n";

// One golden reply with what is needed to read it: the session to open, the search input, the
// match count to expect and the layouts that suit the country model. Only the stems are stored;
// the tests build the file and section names from them.
struct E2eCase {
    const char *golden;   // golden/reply_<golden>.bin
    const char *session;  // golden/<session>.country.ini and .settings.ini; "" the GBR model
    const char *dataId;
    const char *input;
    uint64_t matches;     // what the reply holds
    const char *layouts;  // suffix of the layout sections: "" or "NoStreet"
};

// The USA test further down takes its session and input from entry 3 by index, so a row added or
// moved ahead of usa_certified changes what that test opens.
const E2eCase kE2eCases[] = {
    {"plain", "", "GBR", "FLAT 3, 1 HIGH STREET, LONDON, SW1A 2AA, REAR", 1, ""},
    {"flat_suffix", "", "GBR", "1B HIGH STREET, FLAT 3", 1, ""},
    {"frx_certified", "frx_certified", "FRX", "BAT C, RUE DE RIVOLI, 75001 PARIS", 1, "NoStreet"},
    {"usa_certified", "usa_certified", "USA", "1 MAIN ST, NEW YORK NY 10001", 1, ""},
};

std::filesystem::path E2eGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

// Packs an LLD into bytes so that two of them compare by content, not by address. A null LLD and a
// failed pack each give a fixed word, so there is a string to compare in either case.
std::string E2eLLDBytes(const LLD *lld) {
    if (lld == nullptr) return "none";
    uint8_t *block = nullptr;
    uint64_t used = 0;
    const StatusCode status = PackLLDToString(&block, 0, &used, lld, 0);
    std::string bytes = status == KT_OK ? std::string(reinterpret_cast<const char *>(block), used) : "unpackable";
    // The string has its own copy by now. The block is released on the failed path as well.
    KTFreeFixed(block);
    return bytes;
}

class VrcReplyEndToEnd : public kt::test::VrcClientTest {
protected:
    // The stub is started here, ahead of the test body, because the bodies open their instances
    // straight away.
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    // Undoes the set-up in reverse: the layouts first, then the ini text they were created from,
    // then the base fixture. Doing it here also frees the layouts when an ASSERT leaves a test
    // early.
    void TearDown() override {
        for (FormatSpec *layout : layouts_) KTFormat_DeleteSpec(layout);
        layouts_.clear();
        layoutIni_.reset();
        VrcClientTest::TearDown();
    }

    // Opens the plain model when the session stem is empty; otherwise reads both session files and
    // hands their text to OpenCountry. A failure is recorded with EXPECT, since ASSERT needs a
    // void function, so callers must check the pointer for null themselves.
    VRCInstance *OpenSession(const E2eCase &c) {
        VRCInstance *instance = nullptr;
        if (c.session[0] == '\0') {
            EXPECT_EQ(Open(&instance, c.dataId), KT_OK);
            return instance;
        }
        const std::string stem = c.session;
        const std::string country = kt::test::FileBytes(E2eGoldenPath(stem + ".country.ini").string());
        const std::string settings = kt::test::FileBytes(E2eGoldenPath(stem + ".settings.ini").string());
        EXPECT_EQ(OpenCountry(&instance, c.dataId, country, settings), KT_OK);
        return instance;
    }

    // Creates a layout from one section of kE2eLayouts, using the country data of the instance.
    // The ini text is set up on the first call and shared by later ones. The fixture owns the
    // layout and deletes it in TearDown, so a test must not delete it.
    FormatSpec *Layout(VRCInstance *instance, const std::string &section) {
        if (layoutIni_ == nullptr) layoutIni_ = std::make_unique<kt::test::IniText>(kE2eLayouts);
        FormatSpec *layout = nullptr;
        const StatusCode status =
            KTFormat_CreateSpecEx(&layout, instance->ptCountryData, layoutIni_->get(), section.c_str(), "");
        EXPECT_EQ(status, KT_OK) << section;
        if (layout != nullptr) layouts_.push_back(layout);
        return layout;
    }

    // Used between Search and EndSearch, while the matches to rebuild are still there. The status
    // goes back to the caller, which asserts on it.
    StatusCode SetLayout(VRCInstance *instance, FormatSpec *layout) {
        auto set = VrcBlock<UFEngineLayoutRequest>(KT_UFE_SET_LAYOUT, instance);
        set.ptLayout = layout;
        return KTUFVireonAPI(&set.tHeader);
    }

    // Everything the host receives for the matches, one line per field.
    std::vector<std::string> Results(VRCInstance *instance) {
        std::vector<std::string> out;
        const uint64_t count = Count(instance).qwCount;
        // The count has to stay the first line, because the tests read it with at(0).
        out.push_back("count " + std::to_string(count));
        for (uint64_t i = 0; i < count; ++i) {
            const std::string p = "match" + std::to_string(i) + " ";
            const UFEngineResultReply r = Result(instance, i);
            out.push_back(p + "flags " + std::to_string(r.qwItemFlags) + " score " + std::to_string(r.dwScore));
            // A std::string must not be built from a null pointer, so missing text is written as a
            // word.
            out.push_back(p + "picklist " + (r.psPicklistText != nullptr ? r.psPicklistText : "none"));
            out.push_back(p + "data " + E2eLLDBytes(r.ptLLD));
            for (uint32_t k = 0; k < r.dwMatchInfoCount; ++k) {
                const MatchInfoValue &v = r.ptMatchInfo[k];
                // For the text kind qwValue carries a pointer to characters, otherwise the number
                // itself. Writing out the characters keeps addresses, which may differ between
                // runs, out of the comparison.
                const std::string value = v.qwKind == KT_UF_MATCH_INFO_TEXT
                                              ? std::string(reinterpret_cast<const char *>(v.qwValue))
                                              : std::to_string(v.qwValue);
                out.push_back(p + "info " + std::to_string(v.qwId) + " " + value);
            }
            const auto *unused = static_cast<const UnusedLine *>(r.pvUnmatched);
            // The null check stands in the loop condition, so a null list gives no lines whatever
            // the count says.
            for (uint32_t k = 0; unused != nullptr && k < r.dwUnmatchedCount; ++k) {
                const UnusedLine &u = unused[k];
                // The six numbers are run together: 1, 0, 2, 0, 0 and 0 give "102000". The line is
                // meant for comparing with another run, not for parsing.
                out.push_back(p + "unused " + std::to_string(u.qwPartFlag) + std::to_string(u.qwCompleteness) +
                              std::to_string(u.qwType) + std::to_string(u.qwPosition) + std::to_string(u.dwCareOf) +
                              std::to_string(u.dwPremiseSuffix) + " " + (u.psText != nullptr ? u.psText : "none"));
            }
            auto formatted =
                VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance, KT_UFE_FORMATTED_VERSION);
            formatted.qwIndex = i;
            EXPECT_EQ(KTUFVireonAPI(&formatted.tHeader), KT_OK);
            FormattedAddress *address = formatted.ptAddress;
            // A null address counts as zero lines, which also skips the loop below.
            const uint32_t lines = address != nullptr ? KTFAddr_LineCount(address) : 0;
            out.push_back(p + "lines " + std::to_string(lines));
            for (uint32_t l = 0; l < lines; ++l) {
                char text[512];
                KTFAddr_GetLine(address, l, text, sizeof text);
                out.push_back(p + "line" + std::to_string(l) + " " + text);
            }
        }
        return out;
    }

    // Adds an Overlay set code to the layout as if it printed an item of it
    // (the layout frees its codes).
    static void PrintOverlaySet(FormatSpec *layout, const char *code) {
        // The memcpy below leaves out the terminator, so it has to come from the zeroed
        // allocation: "USABAR" takes 7 bytes, of which 6 are copied.
        auto *copy = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, std::strlen(code) + 1));
        const size_t codes = layout->dwOverlaySetCount + 1;
        auto *grown = static_cast<char **>(_ReAllocFixed(layout->ppsOverlaySets, 0, sizeof(char *) * codes));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(grown, nullptr);
        std::memcpy(copy, code, std::strlen(code));
        layout->ppsOverlaySets = grown;
        // Writes at the old count, then raises it: with no codes yet, the new one goes to slot 0
        // and the count becomes 1.
        grown[layout->dwOverlaySetCount++] = copy;
    }

    // Null until the first call of Layout.
    std::unique_ptr<kt::test::IniText> layoutIni_;
    std::vector<FormatSpec *> layouts_;
};

// Each case runs in one session: a search with the reply in one chunk, ended, then one with three
// chunks, left open. SetLayout then goes to the four-line layout and back, and the text lines from
// Results are compared at each stop.
TEST_F(VrcReplyEndToEnd, ReplyInOneOrThreeChunksGivesTheSameResultsAndSetLayoutRebuildsThem) {
    for (const E2eCase &c : kE2eCases) {
        SCOPED_TRACE(c.golden);
        const std::string file = "reply_" + std::string(c.golden) + ".bin";
        const std::string reply = kt::test::FileBytes(E2eGoldenPath(file).string());
        ASSERT_FALSE(reply.empty());
        VRCInstance *instance = OpenSession(c);
        ASSERT_NE(instance, nullptr);
        // The suffix picks the section: "Six" with "NoStreet" gives SixNoStreet for the French
        // case.
        FormatSpec *six = Layout(instance, std::string("Six") + c.layouts);
        FormatSpec *four = Layout(instance, std::string("Four") + c.layouts);
        ASSERT_NE(six, nullptr);
        ASSERT_NE(four, nullptr);

        std::vector<std::vector<std::string>> runs;
        for (size_t chunks : {1u, 3u}) {
            stub_.ReplayReply(reply, chunks, {7001, 7002});
            ASSERT_EQ(Search(instance, c.input, 0, 100, six), KT_OK) << chunks << " chunks";
            runs.push_back(Results(instance));
            if (chunks == 3) break;  // the search stays for SetLayout
            ASSERT_EQ(EndSearch(instance), KT_OK);
        }
        // Without this, two runs that both came back empty would still pass as equal.
        ASSERT_EQ(runs[0].at(0), "count " + std::to_string(c.matches));
        EXPECT_EQ(runs[1], runs[0]) << "the reply in three chunks reads differently";

        // Taken before the first SetLayout and compared after the second. The stub's list also
        // holds the searches of earlier cases, so a fixed number would not do.
        const size_t searches = stub_.Requests(kt::test::kVrcMsgSearch).size();
        ASSERT_EQ(SetLayout(instance, four), KT_OK);
        const std::vector<std::string> onFour = Results(instance);
        // Only the count line can be compared here, since the formatted lines depend on the
        // layout.
        EXPECT_EQ(onFour.at(0), runs[0].at(0)) << "SetLayout keeps the matches of the reply";
        auto holds = [](const std::vector<std::string> &results, const std::string &line) {
            return std::find(results.begin(), results.end(), line) != results.end();
        };
        // Shows that the two layouts really give different output; otherwise the return to the
        // first one would prove little.
        EXPECT_TRUE(holds(runs[0], "match0 lines 6"));
        EXPECT_TRUE(holds(onFour, "match0 lines 4")) << "prepared again through the new layout";
        ASSERT_EQ(SetLayout(instance, six), KT_OK);
        EXPECT_EQ(Results(instance), runs[0]) << "back on the first layout, the results of the search";
        EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgSearch).size(), searches) << "SetLayout asks the engine nothing";
        EXPECT_EQ(EndSearch(instance), KT_OK);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// The record is built here because the usa_certified golden reply carries data positions of its
// own, and the engine is to be asked only when there are none. Only the session and input of that
// case are used.
TEST_F(VrcReplyEndToEnd, CertifiedUsaMatchTakesItsDataPositionsFromTheZipToDtsAnswerOncePerSearch) {
    const E2eCase &usa = kE2eCases[3];
    // No data objects: nothing is formatted, so no Overlay set is opened.
    kt::engine::ReplyRecord record;
    record.dataId = "USA";
    record.matches.resize(1);
    record.matches[0].usa = kt::engine::ReplyUsaFields{};
    record.matches[0].usa->typeLetter = 'R';  // no data positions of its own
    const std::vector<uint8_t> body = kt::engine::EncodeSearchReply(record);

    VRCInstance *instance = OpenSession(usa);
    ASSERT_NE(instance, nullptr);
    FormatSpec *six = Layout(instance, "Six");
    FormatSpec *four = Layout(instance, "Four");
    ASSERT_NE(six, nullptr);
    ASSERT_NE(four, nullptr);
    // Both layouts get the codes, so that neither SetLayout call below skips the request merely
    // because its layout prints no Overlay set.
    for (FormatSpec *layout : {six, four}) {
        PrintOverlaySet(layout, "USABAR");
        PrintOverlaySet(layout, "USADPV");
    }
    // Set once, this serves both searches. The last list is the stub's answer with the data
    // positions.
    stub_.ReplayReply(std::string(body.begin(), body.end()), 3, {7001, 7002, 9});
    for (int search = 1; search <= 2; ++search) {
        SCOPED_TRACE(search);
        ASSERT_EQ(Search(instance, usa.input, 0, 100, six), KT_OK);
        // Requests add up over the test, so 1 is expected after the first search and 2 after the
        // second. Checking before Results shows that the search itself asked.
        EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgMatchToDts).size(), static_cast<size_t>(search));
        const VRCMatch &match = instance->tSearch.ptMatches[0];
        EXPECT_EQ(match.aqwDataPositions[0], 7001u);
        EXPECT_EQ(match.aqwDataPositions[2], 9u);
        // The answer has three positions, so the entry after them stays 0.
        EXPECT_EQ(match.aqwDataPositions[3], 0u);
        const std::vector<std::string> onSix = Results(instance);
        // 7002 follows 7001 upwards, but 9 falls below it, so the run ends at 7002 and not at the
        // last entry.
        EXPECT_NE(std::find(onSix.begin(), onSix.end(), "match0 info 11 7002"), onSix.end())
            << "the last position of the ascending run";
        // Within the search the answer is kept: SetLayout asks for none.
        ASSERT_EQ(SetLayout(instance, four), KT_OK);
        ASSERT_EQ(SetLayout(instance, six), KT_OK);
        EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgMatchToDts).size(), static_cast<size_t>(search));
        EXPECT_EQ(Results(instance), onSix);
        // Ends the life of the kept answer: the next round expects one more request.
        ASSERT_EQ(EndSearch(instance), KT_OK);
    }
    EXPECT_EQ(Close(instance), KT_OK);
}

}  // namespace vrc_reply_end_to_end_test

namespace vrc_reply_end_to_end_test {

// An interactive search drops the match without data; a new layout
// rebuilds the same match set, never the dropped one, and going back to
// the first layout gives the search's results again.
TEST_F(VrcReplyEndToEnd, InteractiveSetLayoutKeepsTheMatchesTheSearchKept) {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(6).Level(1, 11).Tag(0, "LONDON");
    builder.Object(3).Level(0, 12).Tag(0, "HIGH STREET");
    builder.Object(4).Level(0, 14).Tag(0, "SW1A 2AA");
    // The record only points at this data, so it must live until the reply is encoded.
    const kt::test::LLDPtr data = builder.Build();
    kt::engine::ReplyRecord record("GBR");
    record.matches.resize(2);
    record.matches[0].data = data.get();  // complete, confidence 9
    // The second match has no data: the validity check rejects it.
    const std::vector<uint8_t> body = kt::engine::EncodeSearchReply(record);

    VRCInstance *instance = nullptr;
    // The engine is named here, unlike in OpenSession. There the flat_suffix reply keeps its one
    // match although it has no data either.
    ASSERT_EQ(Open(&instance, "GBR", "", KT_UF_ENGINE_VERIFY), KT_OK);
    FormatSpec *six = Layout(instance, "Six");
    FormatSpec *four = Layout(instance, "Four");
    ASSERT_NE(six, nullptr);
    ASSERT_NE(four, nullptr);
    stub_.ReplayReply(std::string(body.begin(), body.end()), 1, {});
    ASSERT_EQ(Search(instance, "HIGH STREET, LONDON, SW1A 2AA", 0, 100, six), KT_OK);
    const std::vector<std::string> searched = Results(instance);
    // The reply carries two matches, so 1 shows that the search did drop one, which the checks
    // below depend on.
    ASSERT_EQ(searched.at(0), "count 1");

    ASSERT_EQ(SetLayout(instance, four), KT_OK);
    const std::vector<std::string> onFour = Results(instance);
    // The reply still holds both matches, so a rebuild that skipped the validity check would give
    // 2 here.
    EXPECT_EQ(onFour.at(0), "count 1") << ::testing::PrintToString(onFour);
    ASSERT_EQ(SetLayout(instance, six), KT_OK);
    EXPECT_EQ(Results(instance), searched);
}

}  // namespace vrc_reply_end_to_end_test
