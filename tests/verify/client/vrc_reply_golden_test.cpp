// The engine's search reply (messages 2857 and 2851 joined) of five
// answers, fixed as golden files in golden/: each body (reply_<case>.bin)
// written with the reply codec's record encoder, with a field dump (.dump) of
// those records. Each body is compared byte for byte and dump line for dump
// line, read by the client into an instance opened the way a host opens
// one (one byte less is refused), checked for what it is there to show,
// and, where the client keeps every field as sent, written again from what
// the client read to the same bytes. The bodies are also seeds of the reply
// reader's fuzz target.
//
// After a deliberate change of the body, KT_REWRITE_GOLDEN=1 rewrites the
// .bin, .dump and seed files (never set it in CI); read the new dumps
// before keeping them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_verify_client.h"
#include "support/file_io_support.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace vrc_reply_golden_test {

using kt::engine::ReplyMatch;
using kt::engine::ReplyRecord;
using kt::engine::ReplySuppression;
using kt::engine::ReplyUsaFields;

// One tag of a match's data: object code, level number, data position,
// tag number, text.
struct ReplyGoldenTag {
    uint32_t object;
    uint32_t level;
    uint64_t position;
    uint32_t tag;
    std::string text;
};
using ReplyGoldenData = std::vector<ReplyGoldenTag>;

struct ReplyGoldenCase {
    const char *name;        // file stem in golden/: reply_<name>
    const char *session;     // stem of the session files in golden/ (.country.ini, .settings.ini); "" the GBR model
    const char *dataId;
    std::vector<ReplyGoldenData> data;  // the data records, referred to by index
    std::function<ReplyRecord(const std::vector<const LLD *> &)> record;
    std::function<void(const VRCInstance &)> check;  // on what the client read
    bool keptAsSent;         // the client keeps every field as sent: written again, the same bytes
    uint64_t searchedSets;   // set the instance's searched sets to the first n of its suppression sets
};

// A reply header with no matches.
ReplyRecord ReplyGoldenHeader(const std::string &dataId, uint16_t verifyLevel = 0) {
    ReplyRecord r;
    r.dataId = dataId;
    r.verifyLevel = verifyLevel;
    return r;
}

// The body of the one-match reply worked out by hand: one unused part
// "FLAT 3" of component 2, premise suffix B of premise 70001, confidence 9,
// score 100, empty data.
const std::string &ReplyGoldenByHand() {
    static const std::string bytes = [] {
        const char *hex =
            "47425200" "01000000" "0000" "0000" "0000" "0100" "0100" "0200" "0110" "0000" "464C41542033" "00" "0100"
            "71110100" "42" "0100" "0000" "0100" "00000000" "0900" "000000000000000000000000" "6400" "000000";
        std::string out;
        for (const char *p = hex; p[0] != '\0'; p += 2) {
            const char pair[3] = {p[0], p[1], '\0'};
            out.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
        }
        return out;
    }();
    return bytes;
}

const std::vector<ReplyGoldenCase> &ReplyGoldenCases() {
    static const std::vector<ReplyGoldenCase> cases = {
        // One complete British match with unused input and its data.
        {"plain", "", "GBR",
         {{{6, 1, 11, 0, "LONDON"}, {3, 0, 12, 0, "HIGH STREET"}, {0, 0, 13, 0, "1"}, {4, 0, 14, 0, "SW1A 2AA"}}},
         [](const std::vector<const LLD *> &d) {
             ReplyRecord r = ReplyGoldenHeader("GBR", 1);
             ReplyMatch m;
             m.unused = {{0, 0x1001, 0, "FLAT 3"}, {3, 0x1002, 7, "REAR"}};
             m.info = {0x12, 0x400, 0x3};
             m.score = 96;
             m.data = d[0];
             r.matches = {m};
             return r;
         },
         [](const VRCInstance &in) {
             ASSERT_EQ(in.tSearch.qwMatchCount, 1u);
             const VRCMatch &m = in.tSearch.ptMatches[0];
             EXPECT_EQ(in.tSearch.dwVerifyLevel, 1u);
             ASSERT_EQ(m.dwUnusedCount, 2u);
             EXPECT_STREQ(m.ptUnusedComponents[1].sText, "REAR");
             EXPECT_EQ(m.ptUnusedComponents[1].dwValue, 7u);
             EXPECT_EQ(m.aqwInfo[1], 0x400u);
             EXPECT_EQ(m.dwWeightedScore, 96u);
             EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>('R')) << "complete, with a postcode";
             EXPECT_EQ(m.dwAddressAction, 3u);
         },
         true, 0},
        // A certified French match: the town-checked flag after the unused
        // input, the certified value after the data.
        {"frx_certified", "frx_certified", "FRX",
         {{{6, 1, 21, 0, "PARIS"}, {3, 0, 22, 0, "RUE DE RIVOLI"}, {4, 0, 23, 0, "75001"}}},
         [](const std::vector<const LLD *> &d) {
             ReplyRecord r = ReplyGoldenHeader("FRX", 1);
             ReplyMatch m;
             m.unused = {{1, 0x1001, 0, "BAT C"}};
             m.townChecked = 1;
             m.confidence = 8;
             m.data = d[0];
             m.frxCertified = 1;
             r.matches = {m};
             return r;
         },
         [](const VRCInstance &in) {
             ASSERT_EQ(in.tSearch.qwMatchCount, 1u);
             const VRCMatch &m = in.tSearch.ptMatches[0];
             EXPECT_EQ(m.dwFrxTownChecked, 1u);
             EXPECT_EQ(m.dwFrxCertified, 1u);
             EXPECT_EQ(m.dwConfidence, 8u);
             ASSERT_EQ(m.dwUnusedCount, 1u);
             EXPECT_STREQ(m.ptUnusedComponents[0].sText, "BAT C");
         },
         true, 0},
        // A certified USA match: no unused input, the certified fields after the
        // data with two data positions; type letter and action from them.
        {"usa_certified", "usa_certified", "USA",
         {{{6, 2, 31, 0, "NEW YORK"}, {3, 0, 32, 0, "MAIN ST"}, {4, 0, 33, 0, "10001"}, {4, 1, 34, 0, "1234"}}},
         [](const std::vector<const LLD *> &d) {
             ReplyRecord r = ReplyGoldenHeader("USA", 1);
             ReplyMatch m;
             m.data = d[0];
             ReplyUsaFields u;
             u.typeLetter = 'Q';
             u.addressAction = 3;
             u.matchCode = "AS01";
             u.barcodeDigits = "123";
             u.positions = {4242, 4243};
             u.codes = {"Y", "N", "", "D"};
             u.value = 7;
             u.text5 = "C001";
             u.text41 = "NEW YORK NY 10001-1234";
             u.text4 = "A1";
             u.flag = 1;
             m.usa = u;
             r.matches = {m};
             return r;
         },
         [](const VRCInstance &in) {
             ASSERT_EQ(in.tSearch.qwMatchCount, 1u);
             const VRCMatch &m = in.tSearch.ptMatches[0];
             EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>('Q'));
             EXPECT_EQ(m.dwAddressAction, 3u);
             EXPECT_STREQ(m.tUsa.sMatchCode, "AS01");
             EXPECT_STREQ(m.tUsa.sBarcodeDigits, "123");
             EXPECT_EQ(m.aqwDataPositions[0], 4242u);
             EXPECT_EQ(m.aqwDataPositions[1], 4243u);
             EXPECT_EQ(m.aqwDataPositions[2], 0u);
             EXPECT_STREQ(m.tUsa.asCodes[3], "D");
             EXPECT_EQ(m.tUsa.qwValue, 7u);
             EXPECT_STREQ(m.tUsa.sText41, "NEW YORK NY 10001-1234");
             EXPECT_EQ(m.tUsa.dwFlag, 1u);
         },
         false, 0},
        // Two searched suppression sets (one rule, then two): each set's
        // data, result data, rule results and value after the matches.
        {"two_sets", "aus_secinfo_suppression", "AUS",
         {{{6, 0, 41, 0, "SYDNEY"}, {3, 0, 42, 0, "GEORGE ST"}},
          {{3, 0, 51, 0, "GEORGE ST"}},
          {{10, 0, 52, 0, "ELSE"}},
          {{3, 0, 61, 0, "GEORGE ST"}, {0, 0, 62, 0, "5"}},
          {{10, 0, 63, 0, "GONE"}}},
         [](const std::vector<const LLD *> &d) {
             ReplyRecord r = ReplyGoldenHeader("AUS", 1);
             ReplyMatch m;
             m.confidence = 7;
             m.data = d[0];
             r.matches = {m};
             r.suppression = {ReplySuppression{d[1], d[2], {0}, 3}, ReplySuppression{d[3], d[4], {0, 1}, 9}};
             return r;
         },
         [](const VRCInstance &in) {
             ASSERT_EQ(in.tSearch.qwSuppressionMatchCount, 2u);
             const SuppressionMatch &first = in.tSearch.ptSuppressionMatches[0];
             const SuppressionMatch &second = in.tSearch.ptSuppressionMatches[1];
             EXPECT_EQ(first.ruleResults[0], 0u);
             EXPECT_EQ(first.wValue, 3u);
             EXPECT_EQ(second.ruleResults[1], 1u);
             EXPECT_EQ(second.wValue, 9u);
             EXPECT_NE(second.ptResultData, nullptr);
         },
         true, 2},
        // The body worked out by hand: the premise suffix, no data objects.
        {"flat_suffix", "", "GBR", {},
         [](const std::vector<const LLD *> &) {
             ReplyRecord r = ReplyGoldenHeader("GBR");
             ReplyMatch m;
             m.unused = {{2, 0x1001, 0, "FLAT 3"}};
             m.suffixes = {{70001, 'B', 1, 0, 1}};
             r.matches = {m};
             return r;
         },
         [](const VRCInstance &in) {
             ASSERT_EQ(in.tSearch.qwMatchCount, 1u);
             const VRCMatch &m = in.tSearch.ptMatches[0];
             ASSERT_EQ(m.dwPremiseSuffixCount, 1u);
             EXPECT_EQ(m.atPremiseSuffixes[0].dwPremise, 70001u);
             EXPECT_EQ(m.atPremiseSuffixes[0].byLetter, 'B');
             EXPECT_EQ(m.atPremiseSuffixes[0].wComponent, 1u);
             EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>('K'));
             EXPECT_EQ(m.dwAddressAction, 0u);
             EXPECT_EQ(kt::vrc::CheckMatchValidity(&m), 1);
         },
         true, 0},
    };
    return cases;
}

std::string ReplyGoldenQuoted(const std::string &text) { return "\"" + text + "\""; }

// The readable field dump of a reply record; data records are named by
// their index and listed first.
std::string DumpReplyGolden(const ReplyGoldenCase &c, const ReplyRecord &r, const std::vector<const LLD *> &data) {
    std::string out;
    auto line = [&out](const std::string &text) { out += text + "\n"; };
    auto dataName = [&data](const LLD *lld) {
        for (size_t i = 0; i < data.size(); ++i)
            if (data[i] == lld) return "data" + std::to_string(i);
        return std::string("empty");
    };
    for (size_t i = 0; i < c.data.size(); ++i) {
        for (const ReplyGoldenTag &t : c.data[i]) {
            line("data" + std::to_string(i) + " object " + std::to_string(t.object) + " level " +
                 std::to_string(t.level) + " position " + std::to_string(t.position) + " tag " +
                 std::to_string(t.tag) + " " + ReplyGoldenQuoted(t.text));
        }
    }
    line("header data_id " + ReplyGoldenQuoted(r.dataId));
    line("header match_count " + std::to_string(r.matches.size()));
    line("header verify_level " + std::to_string(r.verifyLevel));
    line("header maximum_reached " + std::to_string(r.maximumReached));
    line("header third_flag " + std::to_string(r.thirdFlag));
    char hex[32];
    for (size_t i = 0; i < r.matches.size(); ++i) {
        const ReplyMatch &m = r.matches[i];
        const std::string p = "match" + std::to_string(i) + " ";
        line(p + "reply_flag " + std::to_string(m.replyFlag));
        for (size_t u = 0; u < m.unused.size(); ++u) {
            std::snprintf(hex, sizeof hex, "0x%x", m.unused[u].flags);
            line(p + "unused" + std::to_string(u) + " component " + std::to_string(m.unused[u].component) + " flags " +
                 hex + " value " + std::to_string(m.unused[u].value) + " " + ReplyGoldenQuoted(m.unused[u].text));
        }
        if (m.townChecked) line(p + "town_checked " + std::to_string(*m.townChecked));
        for (size_t s = 0; s < m.suffixes.size(); ++s) {
            const auto &x = m.suffixes[s];
            line(p + "suffix" + std::to_string(s) + " premise " + std::to_string(x.premise) + " letter " +
                 std::string(1, x.letter) + " level " + std::to_string(x.level) + " tag " + std::to_string(x.tag) +
                 " component " + std::to_string(x.component));
        }
        std::snprintf(hex, sizeof hex, "0x%x", m.matchFlags);
        line(p + "match_flags " + hex);
        line(p + "confidence " + std::to_string(m.confidence));
        for (size_t w = 0; w < m.info.size(); ++w) {
            std::snprintf(hex, sizeof hex, "0x%x", m.info[w]);
            line(p + "info" + std::to_string(w) + " " + hex);
        }
        line(p + "weighted_score " + std::to_string(m.score));
        line(p + "data " + dataName(m.data));
        if (m.usa) {
            const ReplyUsaFields &u = *m.usa;
            line(p + "usa type_letter " + std::to_string(u.typeLetter) + " address_action " +
                 std::to_string(u.addressAction));
            line(p + "usa match_code " + ReplyGoldenQuoted(u.matchCode) + " barcode_digits " +
                 ReplyGoldenQuoted(u.barcodeDigits));
            std::string positions;
            for (uint32_t pos : u.positions) positions += " " + std::to_string(pos);
            line(p + "usa positions " + std::to_string(u.positions.size()) + positions);
            std::string codes;
            for (const std::string &code : u.codes) codes += " " + ReplyGoldenQuoted(code);
            line(p + "usa codes" + codes);
            line(p + "usa value " + std::to_string(u.value) + " text5 " + ReplyGoldenQuoted(u.text5) + " text41 " +
                 ReplyGoldenQuoted(u.text41) + " text4 " + ReplyGoldenQuoted(u.text4) + " flag " +
                 std::to_string(u.flag));
        }
        if (m.frxCertified) line(p + "frx_certified " + std::to_string(*m.frxCertified));
    }
    for (size_t i = 0; i < r.suppression.size(); ++i) {
        const ReplySuppression &s = r.suppression[i];
        const std::string p = "set" + std::to_string(i) + " ";
        std::string rules;
        for (uint16_t result : s.ruleResults) rules += " " + std::to_string(result);
        line(p + "set_data " + dataName(s.setData) + " result_data " + dataName(s.resultData));
        line(p + "rule_results " + std::to_string(s.ruleResults.size()) + rules);
        line(p + "value " + std::to_string(s.value));
    }
    return out;
}

// What the client read, as a record again (the client's fields are those
// of the reply; the LLDs are the client's).
ReplyRecord ReplyGoldenReadBack(const VRCInstance &in, const ReplyRecord &sent) {
    ReplyRecord r = ReplyGoldenHeader(in.tSearch.sReplyHeader, static_cast<uint16_t>(in.tSearch.dwVerifyLevel));
    r.maximumReached = static_cast<uint16_t>(in.tSearch.bMaximumReached);
    r.thirdFlag = static_cast<uint16_t>(in.tSearch.dwReplyFlag3);
    for (uint64_t i = 0; i < in.tSearch.qwMatchCount; ++i) {
        const VRCMatch &v = in.tSearch.ptMatches[i];
        ReplyMatch m;
        m.replyFlag = static_cast<uint16_t>(v.dwReplyFlag);
        for (uint32_t u = 0; u < v.dwUnusedCount; ++u) {
            const UnusedComponent &c = v.ptUnusedComponents[u];
            m.unused.push_back({static_cast<uint16_t>(c.dwComponent), static_cast<uint16_t>(c.dwFlags),
                                static_cast<uint16_t>(c.dwValue), c.sText});
        }
        if (i < sent.matches.size() && sent.matches[i].townChecked)
            m.townChecked = static_cast<uint16_t>(v.dwFrxTownChecked);
        for (uint32_t s = 0; s < v.dwPremiseSuffixCount; ++s) {
            const PremSuffix &x = v.atPremiseSuffixes[s];
            m.suffixes.push_back({x.dwPremise, static_cast<char>(x.byLetter), x.wLevel, x.wTag, x.wComponent});
        }
        m.matchFlags = static_cast<uint32_t>(v.qwMatchFlags);
        m.confidence = static_cast<uint16_t>(v.dwConfidence);
        for (size_t w = 0; w < 3; ++w) m.info[w] = static_cast<uint32_t>(v.aqwInfo[w]);
        m.score = static_cast<uint16_t>(v.dwWeightedScore);
        m.data = v.ptData;
        if (i < sent.matches.size() && sent.matches[i].frxCertified)
            m.frxCertified = static_cast<uint16_t>(v.dwFrxCertified);
        r.matches.push_back(m);
    }
    for (uint64_t i = 0; i < in.tSearch.qwSuppressionMatchCount; ++i) {
        const SuppressionMatch &s = in.tSearch.ptSuppressionMatches[i];
        const size_t rules = i < sent.suppression.size() ? sent.suppression[i].ruleResults.size() : 0;
        r.suppression.push_back({s.ptSetData, s.ptResultData,
                                 std::vector<uint16_t>(s.ruleResults, s.ruleResults + rules), s.wValue});
    }
    return r;
}

std::filesystem::path ReplyGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

std::filesystem::path ReplyGoldenSeedPath(const std::string &name) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "vrc_reply" /
           ("golden_reply_" + name + ".bin");
}



class VrcReplyGolden : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    // The instance of the case's session, opened as a host opens it.
    VRCInstance *OpenSession(const ReplyGoldenCase &c) {
        return OpenGoldenSession(c.dataId, c.session, c.searchedSets != 0);
    }
};

TEST_F(VrcReplyGolden, BodiesMatchTheirGoldenFilesAndReadBackExactly) {
    const bool rewrite = kt::test::RewriteGoldens();
    for (const ReplyGoldenCase &c : ReplyGoldenCases()) {
        SCOPED_TRACE(c.name);
        std::vector<kt::test::LLDPtr> owned;
        std::vector<const LLD *> data;
        for (const ReplyGoldenData &tags : c.data) {
            kt::test::LLDBuilder builder(c.dataId);
            for (const ReplyGoldenTag &t : tags) builder.Object(t.object).Level(t.level, t.position).Tag(t.tag, t.text);
            owned.push_back(builder.Build());
            data.push_back(owned.back().get());
        }
        const ReplyRecord record = c.record(data);
        const std::vector<uint8_t> written = kt::engine::EncodeSearchReply(record);
        const std::string body(written.begin(), written.end());
        const std::string dump = DumpReplyGolden(c, record, data);
        if (std::string(c.name) == "flat_suffix") {
            EXPECT_EQ(body, ReplyGoldenByHand()) << "the writer differs from the bytes worked out by hand";
        }

        VRCInstance *instance = OpenSession(c);
        ASSERT_NE(instance, nullptr);
        // The host path holds at most one searched set: the case's count
        // of the session's sets is searched for this reading only.
        VerifySettings &settings = instance->tSettings;
        const uint64_t keptCount = settings.qwSearchedSetCount;
        uint64_t *const keptSets = settings.pqwSearchedSets;
        std::array<uint64_t, 2> searched{0, 1};
        if (c.searchedSets != 0) {
            ASSERT_LE(c.searchedSets, settings.qwSuppressionSetCount);
            settings.qwSearchedSetCount = c.searchedSets;
            settings.pqwSearchedSets = searched.data();
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(body.data());
        EXPECT_EQ(kt::vrc::RebuildReturnableAddress(instance, bytes, body.size() - 1), KT_ERR_COMMS_BAD_VALUE)
            << "one byte short is refused";
        DestroyMatches(instance);
        ASSERT_EQ(kt::vrc::RebuildReturnableAddress(instance, bytes, body.size()), KT_OK);
        c.check(*instance);
        if (c.keptAsSent) {
            const std::vector<uint8_t> again = kt::engine::EncodeSearchReply(ReplyGoldenReadBack(*instance, record));
            EXPECT_EQ(std::string(again.begin(), again.end()), body) << "written again differently";
        }
        DestroyMatches(instance);
        settings.qwSearchedSetCount = keptCount;
        settings.pqwSearchedSets = keptSets;

        const std::filesystem::path bin = ReplyGoldenPath("reply_" + std::string(c.name) + ".bin");
        const std::filesystem::path dumpPath = ReplyGoldenPath("reply_" + std::string(c.name) + ".dump");
        const std::filesystem::path seed = ReplyGoldenSeedPath(c.name);
        if (rewrite) {
            kt::test::WriteGoldenFile(bin, body);
            kt::test::WriteGoldenFile(dumpPath, dump);
            kt::test::WriteGoldenFile(seed, body);
            continue;
        }
        EXPECT_EQ(kt::test::FileBytes(bin.string()), body) << "body differs from " << bin;
        EXPECT_EQ(kt::test::FileBytes(dumpPath.string()), dump) << "dump differs from " << dumpPath;
        EXPECT_EQ(kt::test::FileBytes(seed.string()), body) << "fuzz seed differs from " << bin;
    }
}

}  // namespace vrc_reply_golden_test
