// The search reply as the engine writes it into the ReturnBlock, read back
// by the verification client.
//
// Goldens: each case sets up an engine instance (tokens, best match, match
// list, certified fields, suppression results), writes the reply with
// WriteSearchReply and compares the body with golden/reply_<case>.bin and
// the client's reading of it with golden/reply_<case>.dump; the client
// (opened as a host opens it) reads each body to its exact length and
// refuses it one byte short. Four bodies are also fixed as bytes worked
// out by hand. KT_REWRITE_GOLDEN=1 rewrites the .bin and .dump files after
// a deliberate change (never in CI); read the new dumps before keeping them.
//
// Unmatched input: the prefix flags of the first mapped component, and the
// pieces after the street and after a premise in search mode 4 (written
// with 0x4000 and kept in the address).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_verify_client.h"
#include "support/file_io_support.h"
#include "support/kernel_fixture.h"
#include "support/datasets/engine_word_list.h"
#include "support/writers/lld_builder.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_search_reply.h"

namespace engine_search_reply_test {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;

// ---- Instance set-up -------------------------------------------------------

struct ReplyTokenSpec {
    const char *text;
    uint32_t component;
    uint64_t objectBits;
};

struct ReplyInstance {
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::vector<kt::test::LLDPtr> external;  // LLDs the instance only borrows
    ~ReplyInstance() {
        EngineInstance *in = instance.get();
        for (uint32_t i = 0; in->settings.suppressionResults != nullptr && i < in->settings.suppressionCount; ++i) {
            in->settings.suppressionResults[i].best.lld = nullptr;
            in->settings.suppressionResults[i].resultData = nullptr;
        }
        kt::engine::ReleaseEngineInstance(in);
    }
    EngineInstance *operator->() { return instance.get(); }
    EngineInstance *get() { return instance.get(); }
};

void ReplySetTokens(EngineInstance *in, const std::vector<ReplyTokenSpec> &specs) {
    const auto n = static_cast<uint32_t>(specs.size());
    auto *records = static_cast<kt::engine::EngineToken *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EngineToken) * n));
    ASSERT_NE(records, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        std::strncpy(records[i].text, specs[i].text, kt::engine::kEngineTextSize - 1);
        records[i].componentNumber = specs[i].component;
        records[i].objectBits = specs[i].objectBits;
        // Words start after blanks.
        int32_t words = 0;
        for (int32_t p = 0; specs[i].text[p] != '\0'; ++p)
            if (specs[i].text[p] != ' ' && (p == 0 || specs[i].text[p - 1] == ' ')) records[i].wordPositions[words++][0] = p;
        records[i].wordCount = words;
    }
    in->input.address.records = records;
    in->input.address.count = n;
    in->input.address.capacity = n;
}

MapEntry ReplyEntry(uint32_t token, int32_t first, int32_t last, uint32_t objectCode, uint32_t score = 100) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = objectCode;
    e.score = score;
    return e;
}

void ReplySetMap(EngineInstance *in, MatchRecord *match, const std::vector<MapEntry> &entries) {
    in->settings.maxMapEntries = 16;
    ASSERT_EQ(kt::engine::StoreMap(in, match, static_cast<uint32_t>(entries.size()), entries.data(), 0), KT_OK);
}

// The equivalence store with a form that takes a number ("FLAT 3": a
// number joined to a form, with the form's second class).
void ReplyEquivalences(EngineInstance *in) {
    std::strcpy(in->settings.baseRangeChars, "-");
    const std::string lines = std::string("#,FLAT #") + '\0' + "REAR" + '\0';
    ASSERT_EQ(kt::engine::AddAllEquivalences(in, lines.data(), lines.size()), KT_OK);
    ASSERT_EQ(kt::engine::CreateReuseEquivStore(&in->equiv.reuse), KT_OK);
}

void ReplyBest(MatchRecord &best, uint32_t confidence = 9, uint32_t score = 100) {
    best.confidence = confidence;
    best.weightedScore = score;
}

std::string ReplyBody(EngineInstance *in) {
    return std::string(reinterpret_cast<const char *>(in->reply.data), in->reply.used);
}

std::string ReplyHex(const char *hex) {
    std::string out;
    for (const char *p = hex; p[0] != '\0'; p += 2) {
        if (p[0] == ' ') {
            --p;
            continue;
        }
        const char pair[3] = {p[0], p[1], '\0'};
        out.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

// The tags of one data record: object code, level number, position, tag, text.
struct ReplyTag {
    uint32_t object, level;
    uint64_t position;
    uint32_t tag;
    const char *text;
};

kt::test::LLDPtr ReplyData(const char *dataId, const std::vector<ReplyTag> &tags) {
    kt::test::LLDBuilder builder(dataId);
    for (const ReplyTag &t : tags) builder.Object(t.object).Level(t.level, t.position).Tag(t.tag, t.text);
    return builder.Build();
}

// The text of the first tag of the element in data ("" none).
std::string ReplyTagText(const LLD *data, uint32_t object, uint32_t level) {
    for (uint32_t o = 0; data != nullptr && o < data->wObjCount; ++o) {
        const LLDObject *obj = data->pptObj[o];
        if (obj->wObjectCode != object) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l)
            if (obj->pptLevel[l]->wLevelNum == level && obj->pptLevel[l]->wTagCount > 0)
                return obj->pptLevel[l]->ptTag[0].sTagData != nullptr ? obj->pptLevel[l]->ptTag[0].sTagData : "";
    }
    return "";
}

// ---- Goldens ---------------------------------------------------------------

struct ReplyGolden {
    const char *name;        // golden/reply_<name>
    const char *session;     // client session files in tests/verify/client/golden/; "" the GBR model
    const char *dataId;
    const char *byHand;      // the body's bytes as hex, or null
    std::function<void(ReplyInstance &)> setUp;
    uint64_t searchedSets;
};

const std::vector<ReplyGolden> &ReplyGoldens() {
    static const std::vector<ReplyGolden> cases = {
        // One match: "FLAT 3" before the premise of component 2 is a number
        // joined to a form, followed only by a blank: 0x1001; premise suffix B.
        {"flat_suffix", "", "GBR",
         "47425200 01000000 0000 0000 0000 0100 0100 0200 0110 0000 464C41542033 00 0100"
         "71110100 42 0100 0000 0100 00000000 0900 000000000000000000000000 6400 000000",
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "GBR");
             ReplyEquivalences(r.get());
             ReplySetTokens(r.get(), {{"FLAT 3 10", 2, 0}});
             ReplyBest(r->matches.best);
             ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, 7, 8, KT_OBJ_PREMISE)});
             r->matches.best.suffixCount = 1;
             r->matches.best.suffixes[0] = {'B', 70001, 1, 0, 1};
         },
         0},
        // The search timed out: the best match emptied, 0x200000 in its generic word.
        {"timed_out", "", "GBR",
         "47425200 01000000 0000 0000 0000 0100 0000 0000 00000000 0000 00002000 00000000 00000000 0000 000000",
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "GBR");
             kt::engine::BlankMatch(&r->matches.best);
             r->search.timedOut = 1;
         },
         0},
        // Two equally good matches: no unused input in either.
        {"two_equal", "", "GBR",
         "47425200 02000000 0000 0000 0000"
         "0100 0000 0000 00000000 0900 000000000000000000000000 6400 000000"
         "0100 0000 0000 00000000 0900 000000000000000000000000 6400 000000",
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "GBR");
             ReplySetTokens(r.get(), {{"REAR 10 HIGH STREET", 0, 0}});
             ReplyBest(r->matches.best);
             ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, 5, 18, KT_OBJ_STREET)});
             r->matches.list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MatchRecord)));
             r->matches.count = 1;
             r->matches.capacity = 1;
             ReplyBest(r->matches.list[0]);
         },
         0},
        // Certified USA: the USPS fields after the data, with two positions.
        {"usa_certified", "usa_certified", "USA", nullptr,
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "USA");
             r->settings.country = kt::engine::kCountryUsa;
             r->settings.certified = 1;
             r->search.verifyLevel = 1;
             ReplyBest(r->matches.best);
             r->matches.best.lld = ReplyData("USA", {{6, 2, 31, 0, "NEW YORK"}, {3, 0, 32, 0, "MAIN ST"},
                                                     {4, 0, 33, 0, "10001"}, {4, 1, 34, 0, "1234"}})
                                       .release();
             kt::engine::UspsSearchResult &u = r->usps;
             u.present = 1;
             u.resultCode1 = 'Q';
             u.resultCode2 = 3;
             std::strcpy(u.text1, "AS01");
             std::strcpy(u.text2, "123");
             u.positionCount = 2;
             u.positions[0] = 4242;
             u.positions[1] = 0x100000000ull + 4243;  // the low 32 bits travel
             u.codes[0] = 'Y';
             u.codes[1] = 'N';
             u.codes[3] = 'D';
             u.valueB = 7;
             std::strcpy(u.text5, "C001");
             std::strcpy(u.text3, "NEW YORK NY 10001-1234");
             std::strcpy(u.text4, "A1");
             u.valueA = 1;
         },
         0},
        // Certified FRX: the town-checked flag after the unused input, the
        // certified value after the data.
        {"frx_certified", "frx_certified", "FRX", nullptr,
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "FRX");
             r->settings.country = kt::engine::kCountryFrx;
             r->settings.certified = 1;
             r->search.verifyLevel = 1;
             ReplyBest(r->matches.best, 8);
             r->matches.best.lld = ReplyData("FRX", {{6, 1, 21, 0, "PARIS"}, {3, 0, 22, 0, "RUE DE RIVOLI"},
                                                     {4, 0, 23, 0, "75001"}})
                                       .release();
         },
         0},
        // Certified FRX whose SpecialPostcode rule held: the certified value
        // 1 after the data; the town-checked flag 0 after the (empty) unused
        // input. The bytes: "FRX", one match, verify level 1, the flags 0;
        // the match: postcode-line flag 1, no unused input, town checked 0,
        // no suffixes, match flags 0, confidence 9, the three information
        // words 0, weighted score 100; its data: id "FRX", three objects of
        // one level each (level number, position, flags 0, the three merged
        // positions none, no ancillary bytes, one tag 0 unmatched, no range);
        // then the certified value.
        {"frx_certified_value", "frx_certified", "FRX",
         "46525800 01000000 0100 0000 0000"
         "0100 0000 0000 0000 00000000 0900 00000000 00000000 00000000 6400"
         "46525800 0300"
         "0600 0100 0100 15000000 0000 ffffffff ffffffff ffffffff 00000000 0100 0000 ffff 504152495300 00000000"
         "0300 0100 0000 16000000 0000 ffffffff ffffffff ffffffff 00000000 0100 0000 ffff "
         "52554520444520524956 4f4c4900 00000000"
         "0400 0100 0000 17000000 0000 ffffffff ffffffff ffffffff 00000000 0100 0000 ffff 373530303100 00000000"
         "0100",
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "FRX");
             r->settings.country = kt::engine::kCountryFrx;
             r->settings.certified = 1;
             r->search.verifyLevel = 1;
             ReplyBest(r->matches.best, 9);
             r->matches.best.lld = ReplyData("FRX", {{6, 1, 21, 0, "PARIS"}, {3, 0, 22, 0, "RUE DE RIVOLI"},
                                                     {4, 0, 23, 0, "75001"}})
                                       .release();
             r->matches.best.frx.specialPostcode = 1;
         },
         0},
        // Certified FRX with retained input: the two text items go out as
        // unused records (flags | 0x1000, the input-line and AFNOR-line
        // bits as value), the element item does not; town checked 1.
        {"frx_retained", "frx_certified", "FRX", nullptr,
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "FRX");
             r->settings.country = kt::engine::kCountryFrx;
             r->settings.certified = 1;
             r->search.verifyLevel = 1;
             ReplySetTokens(r.get(), {{"10 RUE DE RIVOLI", 1, 0}, {"ETAGE 2 PORTE B", 4, 0}});
             ReplyBest(r->matches.best, 9);
             ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, 3, 15, KT_OBJ_STREET)});
             r->matches.best.lld = ReplyData("FRX", {{6, 1, 21, 0, "PARIS"}, {3, 0, 22, 0, "RUE DE RIVOLI"},
                                                     {4, 0, 23, 0, "75001"}})
                                       .release();
             kt::engine::FRXMatchInfo &f = r->matches.best.frx;
             f.townChecked = 1;
             f.retainItems = static_cast<kt::engine::RetainItem *>(
                 _AllocFixed(KT_ALLOC_ZERO, 3 * sizeof(kt::engine::RetainItem)));
             f.retainCount = f.retainCapacity = 3;
             kt::engine::RetainItem *items = f.retainItems;
             items[0] = {{}, 1, 1, 4, {}, 1, 1, 0x402, 2};
             std::strcpy(items[0].text, "PORTE B");
             items[1] = {{}, 1, 0, 0, {}, 1, 6, 0x2, 3};
             std::strcpy(items[1].text, "ETAGE 2");
             items[2] = {{}, 0, 0, 0, {0, 0, 1, 255}, 0, 1, 0x1, 0};
             std::strcpy(items[2].text, "B");
         },
         0},
        // Two suppression sets (one rule, none held; two rules, the second
        // held): each set's data, result data, rule results and value.
        {"two_sets", "aus_secinfo_suppression", "AUS", nullptr,
         [](ReplyInstance &r) {
             std::strcpy(r->dataId, "AUS");
             r->settings.country = kt::engine::kCountryAus;
             ReplyBest(r->matches.best, 7);
             r->matches.best.lld = ReplyData("AUS", {{6, 0, 41, 0, "SYDNEY"}, {3, 0, 42, 0, "GEORGE ST"}}).release();
             auto &s = r->settings;
             s.suppressionCount = 2;
             s.suppressionSets = static_cast<kt::engine::SuppressionSetInfo *>(
                 _AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(kt::engine::SuppressionSetInfo)));
             s.suppressionResults = static_cast<kt::engine::SuppressionResult *>(
                 _AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(kt::engine::SuppressionResult)));
             const uint32_t ruleCounts[2] = {1, 2};
             for (uint32_t i = 0; i < 2; ++i) {
                 s.suppressionSets[i].ruleCount = ruleCounts[i];
                 s.suppressionSets[i].rules = static_cast<kt::engine::PriorityRule *>(
                     _AllocFixed(KT_ALLOC_ZERO, ruleCounts[i] * sizeof(kt::engine::PriorityRule)));
                 s.suppressionResults[i].set = &s.suppressionSets[i];
             }
             s.suppressionResults[0].value = 3;
             r.external.push_back(ReplyData("AUS", {{3, 0, 61, 0, "GEORGE ST"}, {0, 0, 62, 0, "5"}}));
             r.external.push_back(ReplyData("AUS", {{10, 0, 63, 0, "GONE"}}));
             s.suppressionResults[1].ruleResults[1] = 1;
             s.suppressionResults[1].value = 9;
             s.suppressionResults[1].best.lld = r.external[0].get();
             s.suppressionResults[1].resultData = r.external[1].get();
         },
         2},
    };
    return cases;
}

// A readable field dump of what the client read.
std::string ReplyDump(const VRCInstance &in) {
    std::ostringstream out;
    out << "verify level " << in.tSearch.dwVerifyLevel << "\nmatches " << in.tSearch.qwMatchCount << "\n";
    for (uint64_t i = 0; i < in.tSearch.qwMatchCount; ++i) {
        const VRCMatch &m = in.tSearch.ptMatches[i];
        out << "match " << i << ": reply flag " << m.dwReplyFlag << ", flags 0x" << std::hex << m.qwMatchFlags
            << ", info 0x" << m.aqwInfo[0] << " 0x" << m.aqwInfo[1] << " 0x" << m.aqwInfo[2] << std::dec
            << ", confidence " << m.dwConfidence << ", score " << m.dwWeightedScore << ", data objects "
            << (m.ptData != nullptr ? m.ptData->wObjCount : 0) << "\n";
        for (uint32_t u = 0; u < m.dwUnusedCount; ++u) {
            const UnusedComponent &c = m.ptUnusedComponents[u];
            out << "  unused component " << c.dwComponent << " flags 0x" << std::hex << c.dwFlags << std::dec
                << " value " << c.dwValue << " \"" << c.sText << "\"\n";
        }
        for (uint32_t s = 0; s < m.dwPremiseSuffixCount; ++s) {
            const PremSuffix &p = m.atPremiseSuffixes[s];
            out << "  suffix premise " << p.dwPremise << " letter " << static_cast<char>(p.byLetter) << " level "
                << p.wLevel << " tag " << p.wTag << " component " << p.wComponent << "\n";
        }
        out << "  frx town checked " << m.dwFrxTownChecked << ", frx certified " << m.dwFrxCertified << "\n";
        out << "  usa \"" << m.tUsa.sMatchCode << "\" \"" << m.tUsa.sBarcodeDigits << "\" codes";
        for (const auto &code : m.tUsa.asCodes) out << " \"" << code << "\"";
        out << " value " << m.tUsa.qwValue << " \"" << m.tUsa.sText5 << "\" \"" << m.tUsa.sText41 << "\" \""
            << m.tUsa.sText4 << "\" flag " << m.tUsa.dwFlag << " positions " << m.aqwDataPositions[0] << " "
            << m.aqwDataPositions[1] << "\n";
    }
    for (uint64_t i = 0; i < in.tSearch.qwSuppressionMatchCount; ++i) {
        const SuppressionMatch &s = in.tSearch.ptSuppressionMatches[i];
        out << "suppression " << i << ": set data " << (s.ptSetData != nullptr ? s.ptSetData->wObjCount : 0)
            << " objects, result data " << (s.ptResultData != nullptr ? s.ptResultData->wObjCount : 0)
            << " objects, rules " << s.ruleResults[0] << " " << s.ruleResults[1] << ", value " << s.wValue << "\n";
    }
    return out.str();
}

std::filesystem::path ReplyGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "engine" / "golden" / file;
}



class EngineSearchReplyGolden : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    VRCInstance *OpenSession(const ReplyGolden &c) {
        return OpenGoldenSession(c.dataId, c.session, c.searchedSets != 0);
    }
};

TEST_F(EngineSearchReplyGolden, BodiesMatchGoldensAndTheClientReadsThemExactly) {
    const bool rewrite = kt::test::RewriteGoldens();
    for (const ReplyGolden &c : ReplyGoldens()) {
        SCOPED_TRACE(c.name);
        ReplyInstance engine;
        c.setUp(engine);
        ASSERT_EQ(kt::engine::WriteSearchReply(engine.get()), KT_OK);
        const std::string body = ReplyBody(engine.get());
        if (c.byHand != nullptr) {
            EXPECT_EQ(body, ReplyHex(c.byHand)) << "differs from the bytes worked out by hand";
        }

        VRCInstance *client = OpenSession(c);
        ASSERT_NE(client, nullptr);
        VerifySettings &settings = client->tSettings;
        const uint64_t keptCount = settings.qwSearchedSetCount;
        uint64_t *const keptSets = settings.pqwSearchedSets;
        uint64_t searched[2] = {0, 1};
        if (c.searchedSets != 0) {
            ASSERT_LE(c.searchedSets, settings.qwSuppressionSetCount);
            settings.qwSearchedSetCount = c.searchedSets;
            settings.pqwSearchedSets = searched;
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(body.data());
        EXPECT_EQ(kt::vrc::RebuildReturnableAddress(client, bytes, body.size() - 1), KT_ERR_COMMS_BAD_VALUE)
            << "one byte short";
        DestroyMatches(client);
        ASSERT_EQ(kt::vrc::RebuildReturnableAddress(client, bytes, body.size()), KT_OK);
        const std::string dump = ReplyDump(*client);
        DestroyMatches(client);
        settings.qwSearchedSetCount = keptCount;
        settings.pqwSearchedSets = keptSets;

        const std::filesystem::path bin = ReplyGoldenPath("reply_" + std::string(c.name) + ".bin");
        const std::filesystem::path dumpPath = ReplyGoldenPath("reply_" + std::string(c.name) + ".dump");
        if (rewrite) {
            kt::test::WriteGoldenFile(bin, body);
            kt::test::WriteGoldenFile(dumpPath, dump);
            continue;
        }
        EXPECT_EQ(kt::test::FileBytes(bin.string()), body) << "body differs from " << bin;
        EXPECT_EQ(kt::test::FileBytes(dumpPath.string()), dump) << "dump differs from " << dumpPath;
    }
}

// ---- Unmatched input -------------------------------------------------------

class EngineSearchReply : public kt::test::KernelTest {};

// The first ReturnAddress's unused records, read from the body.
struct ReplyUnusedRead {
    uint16_t component, flags;
    std::string text;
};

std::vector<ReplyUnusedRead> ReplyReadUnused(const std::string &body) {
    size_t p = std::strlen(body.c_str()) + 1 + 4 + 6 + 2;  // header, postcode-line flag
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(body.at(at)) | static_cast<uint8_t>(body.at(at + 1)) << 8);
    };
    const uint16_t count = u16(p);
    p += 2;
    std::vector<ReplyUnusedRead> out;
    for (uint16_t i = 0; i < count; ++i) {
        ReplyUnusedRead r{u16(p), u16(p + 2), std::string(body.c_str() + p + 6)};
        p += 6 + r.text.size() + 1;
        out.push_back(r);
    }
    return out;
}

TEST_F(EngineSearchReply, PrefixOfTheFirstMappedComponent) {
    struct Case {
        const char *what;
        const char *text;
        int32_t first;            // the premise entry's first character
        uint32_t country;
        uint32_t stage;
        uint16_t flags;
        const char *written;
        uint16_t lostFlags;  // the same words listed again as lost input (0: not)
    };
    // A prefix written 0x2000 leaves the formatted result with the spent
    // input, so its words follow as lost input (part, before the premise).
    const Case cases[] = {
        {"number joined to a form, blanks after it, whole", "FLAT 3 10", 7, kt::engine::kCountryGbr, 0, 0x1001, "FLAT 3",
         0},
        {"number joined to a form, cut before the entry", "FLAT 3 10", 8, kt::engine::kCountryGbr, 0, 0x1002, "FLAT 3",
         0},
        {"a form with no number", "REAR 10", 5, kt::engine::kCountryGbr, 0, 0x2001, "REAR", 0x1802},
        {"another prefix, cut before the entry", "XQ 10", 4, kt::engine::kCountryGbr, 0, 0x2002, "XQ", 0x1802},
        {"Australian stage 5", "REAR 10", 5, kt::engine::kCountryAus, 5, 0x0001, "REAR", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = c.country;
        r->search.stage = c.stage;
        ReplyEquivalences(r.get());
        ReplySetTokens(r.get(), {{c.text, 4, 0}});
        ReplyBest(r->matches.best);
        const auto end = static_cast<int32_t>(std::strlen(c.text)) - 1;
        ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, c.first, end, KT_OBJ_PREMISE)});
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        const std::vector<ReplyUnusedRead> unused = ReplyReadUnused(ReplyBody(r.get()));
        ASSERT_EQ(unused.size(), c.lostFlags != 0 ? 2u : 1u);
        EXPECT_EQ(unused[0].component, 4u);
        EXPECT_EQ(unused[0].flags, c.flags);
        EXPECT_EQ(unused[0].text, c.written);
        if (c.lostFlags == 0) continue;
        EXPECT_EQ(unused[1].component, 4u);
        EXPECT_EQ(unused[1].flags, c.lostFlags);
        EXPECT_EQ(unused[1].text, c.written);
    }
}

// Each row of the unused-input flags around the street, read back from the
// body: whole components before a street-first map (directly before it
// with number association 2), pieces between premise and street (after the
// premise; before the street in French data), pieces after the street
// (0x100 with association 1, or with 2 when the street is not the map's
// last entry), a piece after a place (kept, 0x4000) and whole components
// between street and place as each country admits them; a component there
// that the country does not admit is no longer lost: it follows as a whole
// component after the entry before it.
TEST_F(EngineSearchReply, UnusedInputAroundTheStreetCarriesItsPlaceInTheFlags) {
    using kt::engine::kCountryEsp;
    using kt::engine::kCountryFrp;
    using kt::engine::kCountryGbr;
    struct Case {
        const char *what;
        uint32_t country;
        uint32_t numberAssociation;
        std::vector<ReplyTokenSpec> tokens;
        std::vector<MapEntry> map;
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;  // component, flags, text
    };
    const Case cases[] = {
        {"whole, directly before a street, association 2", kCountryGbr, 2, {{"XQ ZZ", 7, 0}, {"HIGH STREET", 1, 0}},
         {ReplyEntry(1, 0, 10, KT_OBJ_STREET)}, {{7, 0x1a01, ""}}},
        {"two whole, only the second directly before", kCountryGbr, 2,
         {{"AA BB", 6, 0}, {"XQ ZZ", 7, 0}, {"HIGH STREET", 1, 0}}, {ReplyEntry(2, 0, 10, KT_OBJ_STREET)},
         {{6, 0x1801, ""}, {7, 0x1a01, ""}}},
        {"whole, before a street, association 1", kCountryGbr, 1, {{"XQ ZZ", 7, 0}, {"HIGH STREET", 1, 0}},
         {ReplyEntry(1, 0, 10, KT_OBJ_STREET)}, {{7, 0x1801, ""}}},
        {"between premise and street", kCountryGbr, 0, {{"10 XQ HIGH STREET", 0, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 6, 16, KT_OBJ_STREET)}, {{0, 0x1402, "XQ"}}},
        {"between premise and street, French", kCountryFrp, 0, {{"10 XQ HIGH STREET", 0, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 6, 16, KT_OBJ_STREET)}, {{0, 0x1802, "XQ"}}},
        {"between premise and street, French, association 1", kCountryFrp, 1, {{"10 XQ HIGH STREET", 0, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 6, 16, KT_OBJ_STREET)}, {{0, 0x1902, "XQ"}}},
        {"after the street, association 1", kCountryGbr, 1, {{"10 HIGH STREET REAR", 0, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET)}, {{0, 0x1502, "REAR"}}},
        {"after the street, association 2, street last", kCountryGbr, 2, {{"10 HIGH STREET REAR", 0, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET)}, {{0, 0x1402, "REAR"}}},
        {"after the street, association 2, a place follows", kCountryGbr, 2,
         {{"10 HIGH STREET REAR", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         {{0, 0x1502, "REAR"}}},
        // The place keeps no text typed after it: reported, not marked as
        // retained (a retained record reaches neither a line nor the unused
        // input).
        {"after a place", kCountryGbr, 0, {{"HIGH STREET LONDON XQ", 0, 0}},
         {ReplyEntry(0, 0, 10, KT_OBJ_STREET), ReplyEntry(0, 12, 17, KT_OBJ_PLACE)}, {{0, 0x1402, "XQ"}}},
        {"between street and place: a digit first or a blank second", kCountryGbr, 0,
         {{"10 HIGH STREET", 0, 0}, {"ACME", 1, 0}, {"5 XQ", 2, 0}, {"XQ", 3, 0}, {"A B", 4, 0}, {"LONDON", 5, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET),
          ReplyEntry(1, 0, 3, KT_OBJ_ORGANISATION), ReplyEntry(5, 0, 5, KT_OBJ_PLACE)},
         {{2, 0x1401, "5 XQ"}, {4, 0x1401, "A B"}, {3, 0x1401, "XQ"}}},
        {"between street and place: Spain admits every component", kCountryEsp, 0,
         {{"10 HIGH STREET", 0, 0}, {"ACME", 1, 0}, {"XQ", 2, 0}, {"LONDON", 3, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET),
          ReplyEntry(1, 0, 3, KT_OBJ_ORGANISATION), ReplyEntry(3, 0, 5, KT_OBJ_PLACE)},
         {{2, 0x1401, "XQ"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = c.country;
        r->settings.numberAssociation = c.numberAssociation;
        ReplySetTokens(r.get(), c.tokens);
        ReplyBest(r->matches.best);
        ReplySetMap(r.get(), &r->matches.best, c.map);
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;
        for (const ReplyUnusedRead &u : ReplyReadUnused(ReplyBody(r.get()))) unused.emplace_back(u.component, u.flags, u.text);
        EXPECT_EQ(unused, c.unused);
    }
}

// Input that none of the steps around the first component and the street
// reaches is written after them, so that nothing the match left unused is
// lost: text beside a premise in a component without a street entry (in
// pieces of consecutive words, part, after the entry before it), a whole
// component after the last entry or before the first; never a word a map
// entry touches, a premise suffix letter the match keeps with its suffixes,
// or a component holding the postcode that the match's data took over
// (the completed postcode of a partial match). Australia too: there the
// words beside a premise that no street entry took come back, while a word
// of the match's street that no entry took (its type, held as a second form
// of the name) is the street's.
TEST_F(EngineSearchReply, InputNoStepReachesIsWrittenAfterTheSteps) {
    using kt::engine::kCountryAus;
    using kt::engine::kCountryGbr;
    constexpr uint64_t kPostcodeBits = 0x10;
    struct Case {
        const char *what;
        uint32_t country;
        std::vector<ReplyTokenSpec> tokens;
        std::vector<MapEntry> map;
        const char *dataPostcode;  // the match's postcode (nullptr: no data)
        char suffix;               // a premise suffix of component 0 (0: none)
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;  // component, flags, text
    };
    const Case cases[] = {
        {"beside a premise, no street entry", kCountryGbr,
         {{"10 BAKER STREET", 0, 0}, {"LONDON", 1, 0}, {"SW1A 2AA", 2, kPostcodeBits}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE), ReplyEntry(2, 0, 7, KT_OBJ_POSTCODE)},
         "SW1A 2AA", 0, {{0, 0x1402, "BAKER STREET"}}},
        // The prefix before the premise is the first step's (0x2001), which
        // the formatted result drops with the spent input: it follows again
        // as lost input, before the premise; then the rest.
        {"two pieces around a mapped word", kCountryGbr, {{"XQ 10 ZZ YY", 3, 0}, {"LONDON", 4, 0}},
         {ReplyEntry(0, 3, 4, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, nullptr, 0,
         {{3, 0x2001, "XQ"}, {3, 0x1802, "XQ"}, {3, 0x1402, "ZZ YY"}}},
        {"a whole component after the place", kCountryGbr, {{"10 HIGH STREET", 0, 0}, {"LONDON", 1, 0}, {"XQ", 2, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 13, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         nullptr, 0, {{2, 0x1401, "XQ"}}},
        {"a postcode before the first entry", kCountryGbr, {{"SW9A 9ZZ", 5, kPostcodeBits}, {"HIGH STREET", 6, 0}},
         {ReplyEntry(1, 0, 10, KT_OBJ_STREET)}, "SW1A 2AA", 0, {{5, 0x1801, "SW9A 9ZZ"}}},
        {"the data's postcode, taken from the input", kCountryGbr,
         {{"HIGH STREET", 0, 0}, {"LONDON", 1, 0}, {"sw1a  2aa", 2, kPostcodeBits}},
         {ReplyEntry(0, 0, 10, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, "SW1A 2AA", 0, {}},
        {"another postcode in the data", kCountryGbr,
         {{"HIGH STREET", 0, 0}, {"LONDON", 1, 0}, {"SW1A 2AA", 2, kPostcodeBits}},
         {ReplyEntry(0, 0, 10, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, "E1 1AA", 0,
         {{2, 0x1401, "SW1A 2AA"}}},
        {"a premise suffix letter", kCountryGbr, {{"12 B", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, nullptr, 'b', {}},
        {"the same letter, no suffix", kCountryGbr, {{"12 B", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, nullptr, 0, {{0, 0x1402, "B"}}},
        {"a word a map entry touches", kCountryGbr, {{"10 DOWNINGS", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 9, KT_OBJ_PLACE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         nullptr, 0, {}},
        {"Australia", kCountryAus, {{"10 BAKER STREET", 0, 0}, {"SYDNEY", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, nullptr, 0,
         {{0, 0x1402, "BAKER STREET"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = c.country;
        ReplySetTokens(r.get(), c.tokens);
        ReplyBest(r->matches.best);
        ReplySetMap(r.get(), &r->matches.best, c.map);
        if (c.dataPostcode != nullptr)
            r->matches.best.lld = ReplyData("GBR", {{KT_OBJ_POSTCODE, 0, 20, 0, c.dataPostcode}}).release();
        if (c.suffix != 0) {
            kt::engine::MatchSuffix &suffix = r->matches.best.suffixes[0];
            suffix.letter = static_cast<uint8_t>(c.suffix);
            suffix.premiseNumber = 12;
            suffix.component = 0;
            r->matches.best.suffixCount = 1;
        }
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;
        for (const ReplyUnusedRead &u : ReplyReadUnused(ReplyBody(r.get()))) unused.emplace_back(u.component, u.flags, u.text);
        EXPECT_EQ(unused, c.unused);
    }
}

// Input the returned address holds is never lost input, even where the map
// has no entry for it: a component whose words read as texts of elements of
// the match's data that the map does not address (its premise and street)
// is used; an element's text typed again beside its mapped input, or a run
// that only shares a word with one (BAKER STREET beside DOWNING STREET), is
// not. A letter joined
// to the premise number that the data's premise lacks ("10A" for 10) goes to
// the match's premise suffixes, which the reply reports; one the data holds
// does not.
TEST_F(EngineSearchReply, WordsTheDataHoldsAreUsedAndAJoinedLetterIsASuffix) {
    using kt::engine::kCountryGbr;
    struct Case {
        const char *what;
        std::vector<ReplyTokenSpec> tokens;
        std::vector<MapEntry> map;
        const char *premise;  // the data's premise text
        const char *street;   // the data's street text
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;  // component, flags, text
        std::vector<char> suffixes;                                        // the match's suffix letters after
    };
    const Case cases[] = {
        {"a component the map left out, held by the data", {{"LONDON", 0, 0}, {"5 DALSTON LANE", 1, 0}},
         {ReplyEntry(0, 0, 5, KT_OBJ_PLACE)}, "5", "DALSTON LANE", {}, {}},
        {"held in part: the rest is lost", {{"LONDON", 0, 0}, {"5 DALSTON LANE XQ", 1, 0}},
         {ReplyEntry(0, 0, 5, KT_OBJ_PLACE)}, "5", "DALSTON LANE", {{1, 0x1402, "XQ"}}, {}},
        {"the mapped town typed again stays unused", {{"5 DALSTON LANE", 0, 0}, {"LONDON", 1, 0}, {"LONDON", 2, 0}},
         {ReplyEntry(0, 0, 0, KT_OBJ_PREMISE), ReplyEntry(0, 2, 13, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         "5", "DALSTON LANE", {{2, 0x1401, "LONDON"}}, {}},
        {"one shared word is not the element", {{"10 BAKER STREET", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)}, "10", "DOWNING STREET",
         {{0, 0x1402, "BAKER STREET"}}, {}},
        {"a letter joined to the number, not in the data", {{"10A HIGH STREET", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 4, 14, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         "10", "HIGH STREET", {}, {'A'}},
        {"a letter joined to the number, in the data", {{"10A HIGH STREET", 0, 0}, {"LONDON", 1, 0}},
         {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 4, 14, KT_OBJ_STREET), ReplyEntry(1, 0, 5, KT_OBJ_PLACE)},
         "10A", "HIGH STREET", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = kCountryGbr;
        ReplySetTokens(r.get(), c.tokens);
        ReplyBest(r->matches.best);
        ReplySetMap(r.get(), &r->matches.best, c.map);
        r->matches.best.lld = ReplyData("GBR", {{KT_OBJ_PREMISE, 0, 20, 0, c.premise},
                                                {KT_OBJ_STREET, 0, 21, 0, c.street},
                                                {KT_OBJ_PLACE, 0, 22, 0, "LONDON"}})
                                  .release();
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;
        for (const ReplyUnusedRead &u : ReplyReadUnused(ReplyBody(r.get()))) unused.emplace_back(u.component, u.flags, u.text);
        EXPECT_EQ(unused, c.unused);
        std::vector<char> suffixes;
        for (uint32_t i = 0; i < r->matches.best.suffixCount; ++i) {
            suffixes.push_back(static_cast<char>(r->matches.best.suffixes[i].letter));
            EXPECT_EQ(r->matches.best.suffixes[i].premiseNumber, 10u);
            EXPECT_EQ(r->matches.best.suffixes[i].component, 0u);
        }
        EXPECT_EQ(suffixes, c.suffixes);
    }
}

// A care-of form before the premise (number association 2): with a name
// after it the name is significant, so the whole prefix is reported; the
// form alone is reported bare when care-of forms are not formatted, and is
// otherwise kept in front of the premise's text.
TEST_F(EngineSearchReply, CareOfPrefixIsReportedWithTheNameAfterItOrKeptInThePremise) {
    struct Case {
        const char *what;
        const char *text;
        int32_t premiseFirst;
        uint32_t formatCareOf;
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;
        const char *premise;
    };
    const Case cases[] = {
        {"a name after the form", "C/O JOHN SMITH 10", 15, 1, {{4, 0x1001, "C/O JOHN SMITH"}}, "10"},
        {"the form alone, not formatted", "C/O 10", 4, 0, {{4, 0x1021, "C/O"}}, "10"},
        {"the form alone, formatted", "C/O 10", 4, 1, {}, "C/O 10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = kt::engine::kCountryGbr;
        r->settings.numberAssociation = 2;
        r->settings.formatCareOf = c.formatCareOf;
        r->words.careOfPrefixes = kt::test::MakeResourceWordList({"C/O"}, kt::test::WordListOrder::Sorted);
        ReplyEquivalences(r.get());
        ReplySetTokens(r.get(), {{c.text, 4, 0}});
        r->input.address.records[0].batchBits = 0x1;  // the tokeniser saw a premise in it
        ReplyBest(r->matches.best);
        const auto end = static_cast<int32_t>(std::strlen(c.text)) - 1;
        ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, c.premiseFirst, end, KT_OBJ_PREMISE)});
        kt::test::LLDBuilder builder("GBR");
        builder.Object(KT_OBJ_PREMISE).Level(0, 13).Tag(0, "10");
        r->matches.best.lld = builder.Build().release();
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> unused;
        for (const ReplyUnusedRead &u : ReplyReadUnused(ReplyBody(r.get()))) unused.emplace_back(u.component, u.flags, u.text);
        EXPECT_EQ(unused, c.unused);
        EXPECT_STREQ(r->matches.best.lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, c.premise);
    }
}

TEST_F(EngineSearchReply, PiecesAfterStreetAndPremiseAreKeptInTheAddressInMode4) {
    struct Case {
        const char *what;
        uint32_t searchMode;
        const char *text;
        std::vector<MapEntry> map;
        uint16_t flags;
        const char *written;
        uint32_t object;          // the element that keeps the piece in mode 4
        const char *elementText;  // its text afterwards
    };
    const MapEntry street = ReplyEntry(0, 3, 13, KT_OBJ_STREET);
    const Case cases[] = {
        {"after the street, mode 4", 4, "10 HIGH STREET REAR", {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), street}, 0x4402,
         "REAR", KT_OBJ_STREET, "HIGH STREET REAR"},
        {"after the street, mode 0", 0, "10 HIGH STREET REAR", {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), street}, 0x1402,
         "REAR", KT_OBJ_STREET, "HIGH STREET"},
        {"range end after the premise, mode 4", 4, "HIGH STREET 12 -14",
         {ReplyEntry(0, 0, 10, KT_OBJ_STREET), ReplyEntry(0, 12, 13, KT_OBJ_PREMISE)}, 0x4402, "-14", KT_OBJ_PREMISE,
         "12-14"},
        {"range end after the premise, mode 0", 0, "HIGH STREET 12 -14",
         {ReplyEntry(0, 0, 10, KT_OBJ_STREET), ReplyEntry(0, 12, 13, KT_OBJ_PREMISE)}, 0x1402, "14", KT_OBJ_PREMISE,
         "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.country = kt::engine::kCountryGbr;
        r->settings.searchMode = c.searchMode;
        ReplySetTokens(r.get(), {{c.text, 0, 0}});
        ReplyBest(r->matches.best);
        ReplySetMap(r.get(), &r->matches.best, c.map);
        r->matches.best.lld =
            ReplyData("GBR", {{KT_OBJ_STREET, 0, 12, 0, "HIGH STREET"}, {KT_OBJ_PREMISE, 0, 13, 0, "12"}}).release();
        if (c.object == KT_OBJ_STREET) {
            // The premise "10" of the street case.
            LLDLevel *premise = r->matches.best.lld->pptObj[1]->pptLevel[0];
            KTFreeFixed(premise->ptTag[0].sTagData);
            premise->ptTag[0].sTagData = static_cast<char *>(_AllocFixed(0, 3));
            std::strcpy(premise->ptTag[0].sTagData, "10");
        }
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        const std::vector<ReplyUnusedRead> unused = ReplyReadUnused(ReplyBody(r.get()));
        ASSERT_EQ(unused.size(), 1u);
        EXPECT_EQ(unused[0].component, 0u) << "pieces carry their token index";
        EXPECT_EQ(unused[0].flags, c.flags);
        EXPECT_EQ(unused[0].text, c.written);
        EXPECT_EQ(ReplyTagText(r->matches.best.lld, c.object, 0), c.elementText);
    }
}

TEST_F(EngineSearchReply, RetentionInARangeNodeAndPastASecondKindAlias) {
    // A premise that a range node stands for keeps the piece in the node.
    kt::test::LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 12).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_RANGE).Level(0, 14).Range().Item().Numeric(12).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "12");
    kt::test::LLDPtr data = b.Build();
    ASSERT_EQ(kt::engine::RetainTextInElement(data.get(), KT_OBJ_PREMISE, 0, 0, "-14", false), KT_OK);
    const RangeItem &node = data->pptObj[1]->pptLevel[0]->ptRange->tFirst;
    ASSERT_NE(node.ptTag, nullptr);
    EXPECT_STREQ(node.ptTag[0].sTagData, "12\x07-14");
    EXPECT_EQ(ReplyTagText(data.get(), KT_OBJ_PREMISE, 0), "") << "no plain premise element made";

    // A street tag matched through an alias of the second kind is left
    // alone; a main-text match is cut to its first form and takes the piece.
    struct Case {
        uint32_t matchNum;
        const char *after;
    };
    for (const Case &c : {Case{1, "HIGH ST\x0bHIGH STREET"}, Case{0, "HIGH ST REAR"}}) {
        kt::test::LLDBuilder street("GBR");
        street.Object(KT_OBJ_STREET).Level(0, 12).Tag(0, "HIGH ST\x0bHIGH STREET", c.matchNum);
        kt::test::LLDPtr d = street.Build();
        ASSERT_EQ(kt::engine::RetainTextInElement(d.get(), KT_OBJ_STREET, 0, 0, "REAR", false), KT_OK);
        EXPECT_EQ(ReplyTagText(d.get(), KT_OBJ_STREET, 0), c.after) << c.matchNum;
    }
}

// A match list leaves the best without unused input; a best without a map
// (nothing found) has every input word unused: each component whole, before
// any element (0x1000 | 0x800 | 0x1), in the order typed.
TEST_F(EngineSearchReply, NoUnusedInputWithAMatchListEveryWordWithoutAMap) {
    struct Case {
        const char *what;
        bool list;
        bool map;
    };
    const Case cases[] = {{"match list", true, true}, {"no map", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        ReplySetTokens(r.get(), {{"FLAT 3", 0, 0}, {"HIGH STREET", 1, 0}});
        ReplyBest(r->matches.best);
        if (c.map) ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(1, 0, 10, KT_OBJ_STREET)});
        if (c.list) {
            r->matches.list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MatchRecord)));
            r->matches.count = r->matches.capacity = 1;
        }
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        const std::vector<ReplyUnusedRead> unused = ReplyReadUnused(ReplyBody(r.get()));
        if (c.list) {
            EXPECT_TRUE(unused.empty());
            continue;
        }
        ASSERT_EQ(unused.size(), 2u);
        EXPECT_EQ(unused[0].component, 0u);
        EXPECT_EQ(unused[0].flags, 0x1801u);
        EXPECT_EQ(unused[0].text, "FLAT 3");
        EXPECT_EQ(unused[1].component, 1u);
        EXPECT_EQ(unused[1].flags, 0x1801u);
        EXPECT_EQ(unused[1].text, "HIGH STREET");
    }
    // With a map and no list the whole first component is reported.
    ReplyInstance r;
    std::strcpy(r->dataId, "GBR");
    ReplySetTokens(r.get(), {{"FLAT 3", 7, 0}, {"HIGH STREET", 1, 0}});
    ReplyBest(r->matches.best);
    ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(1, 0, 10, KT_OBJ_STREET)});
    ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
    const std::vector<ReplyUnusedRead> unused = ReplyReadUnused(ReplyBody(r.get()));
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].component, 7u);
    EXPECT_EQ(unused[0].flags, 0x1801) << "whole, before a map holding a street";
    EXPECT_EQ(unused[0].text, "");
}

TEST_F(EngineSearchReply, NameTextAroundTheNameElementAndUnmatchedNames) {
    ReplyInstance r;
    std::strcpy(r->dataId, "GBR");
    ReplySetTokens(r.get(), {{"HIGH STREET", 0, 0}});
    ReplyBest(r->matches.best);
    ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, 0, 10, KT_OBJ_STREET)});
    // Name components: the first with its name element on "JOHN SMITH".
    kt::engine::EngineTokenArray addresses = r->input.address;
    r->input.address = {};
    ReplySetTokens(r.get(), {{"MR JOHN SMITH ESQ", 5, 0}, {"ACME", 6, 0}});
    r->input.names = r->input.address;
    r->input.address = addresses;
    r->input.namesPresent = 1;
    const MapEntry name = ReplyEntry(0, 3, 12, KT_OBJ_PERSON);
    ASSERT_EQ(kt::engine::StoreMap(r.get(), &r->matches.best, 1, &name, 1), KT_OK);
    ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
    const std::vector<ReplyUnusedRead> unused = ReplyReadUnused(ReplyBody(r.get()));
    ASSERT_EQ(unused.size(), 3u);
    const ReplyUnusedRead expected[] = {{5, 0x1042, "MR"}, {5, 0x1042, "ESQ"}, {6, 0x1041, "ACME"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(unused[i].component, expected[i].component) << i;
        EXPECT_EQ(unused[i].flags, expected[i].flags) << i;
        EXPECT_EQ(unused[i].text, expected[i].text) << i;
    }
}

TEST_F(EngineSearchReply, MapEntriesOutsideTheInputWriteNoPieces) {
    const std::vector<std::vector<MapEntry>> maps = {
        {ReplyEntry(0, 90, 95, KT_OBJ_PREMISE), ReplyEntry(0, -7, 120, KT_OBJ_STREET)},
        {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE), ReplyEntry(0, 3, 200, KT_OBJ_STREET), ReplyEntry(0, 300, 2, KT_OBJ_PLACE)},
        {ReplyEntry(5, 0, 3, KT_OBJ_STREET), ReplyEntry(9, 0, 3, KT_OBJ_PLACE)},
    };
    for (size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(i);
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        r->settings.searchMode = 4;
        ReplySetTokens(r.get(), {{"10 HIGH STREET", 0, 0}});
        ReplySetMap(r.get(), &r->matches.best, maps[i]);
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        for (const ReplyUnusedRead &u : ReplyReadUnused(ReplyBody(r.get())))
            EXPECT_NE(std::string("10 HIGH STREET").find(u.text), std::string::npos) << u.text;
    }
}

TEST_F(EngineSearchReply, PostcodeLineFlagAndVerifyLevel) {
    // A map entry of a non-postcode element in a component marked as a
    // postcode line clears the flag.
    struct Case {
        uint32_t object;
        uint8_t flag;
    };
    for (const Case &c : {Case{KT_OBJ_POSTCODE, 1}, Case{KT_OBJ_PLACE, 0}}) {
        ReplyInstance r;
        std::strcpy(r->dataId, "GBR");
        ReplySetTokens(r.get(), {{"SW1A 2AA", 0, 0}});
        r->input.address.records[0].lineMark = 1;
        r->settings.searchMode = 2;  // no unused input
        ReplySetMap(r.get(), &r->matches.best, {ReplyEntry(0, 0, 7, c.object)});
        ASSERT_EQ(kt::engine::WriteSearchReply(r.get()), KT_OK);
        EXPECT_EQ(static_cast<uint8_t>(ReplyBody(r.get()).at(14)), c.flag) << c.object;
    }
    // Verify level and weighted score: "10 HIGH STREET XYZ", premise 100 and
    // street 80 cover three words of four: (100 + 80 * 2) / 4.
    ReplyInstance r;
    r->settings.interactive = 1;
    ReplySetTokens(r.get(), {{"10 HIGH STREET XYZ", 0, 0}});
    r->matches.best.genericInfo = 0x4;
    ReplySetMap(r.get(), &r->matches.best,
                {ReplyEntry(0, 0, 1, KT_OBJ_PREMISE, 100), ReplyEntry(0, 3, 13, KT_OBJ_STREET, 80)});
    kt::engine::SetVerifyLevel(r.get());
    EXPECT_EQ(r->search.verifyLevel, 4u);
    EXPECT_EQ(r->matches.best.wordTotal, 4u);
    EXPECT_EQ(r->matches.best.weightedScore, 65u);
}

TEST_F(EngineSearchReply, PartialDataMatchMarksPlaceOnlyData) {
    struct Case {
        const char *what;
        uint32_t flagWord;
        std::vector<ReplyTag> tags;
        uint64_t flags;
    };
    const Case cases[] = {
        {"place only", 0x100000, {{KT_OBJ_PLACE, 1, 5, 0, "LONDON"}}, 0x1},
        {"with a street", 0x100000, {{KT_OBJ_PLACE, 1, 5, 0, "LONDON"}, {KT_OBJ_STREET, 0, 6, 0, "HIGH ST"}}, 0},
        {"coverage not partial", 0, {{KT_OBJ_PLACE, 1, 5, 0, "LONDON"}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyInstance r;
        r->settings.flagWord = c.flagWord;
        r->matches.best.lld = ReplyData("GBR", c.tags).release();
        ASSERT_EQ(kt::engine::UpdatePartialDataMatch(r.get()), KT_OK);
        EXPECT_EQ(r->matches.best.matchFlags, c.flags);
        EXPECT_EQ(r->matches.best.genericInfo, c.flags != 0 ? 0x8u : 0u);
    }
}

}  // namespace engine_search_reply_test
