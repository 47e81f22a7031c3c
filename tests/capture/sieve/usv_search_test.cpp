// The drill-down client's search and navigation as the capture framework
// drives them through the engine switch, against a scripted glue: the
// requests it writes (the glue's worked 1201 bytes), the replies it reads
// into its result stack (dropped blocks, texts of keyless entries, the
// consumed text, malformed bodies), the stack under Refine, StepIn and
// StepOut, the list statuses, the take-over of stage-two results and the
// progress stop; then one road on the real drill-down glue, in process and
// over TCP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/sieve/usv_instance.h"
#include "datastore/lld/lld_next.h"
#include "datastore/store_instance.h"
#include "drilldown/sig_glue.h"
#include "drilldown/sig_messages.h"
#include "kt_dump.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_sieve_glue.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "kt_status_sieve.h"
#include "kt_uf_sieve.h"
#include "support/cdf_fixture.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/hex_bytes.h"
#include "support/ini_text.h"
#include "support/writers/lld_builder.h"
#include "support/hosts/scripted_glue_stub.h"
#include "support/datasets/sieve_dataset.h"
#include "support/capture/sig_glue_host.h"
#include "support/temp_dir.h"

namespace usv_search_test {

using kt::test::HexBytes;

// The glue's worked 1201 body: threshold 10, mode 0, stage-two word 0, new
// search, "LON".
const std::string kUsvsSearchGolden = HexBytes("0A00 00000000 00000000 0100 4C4F4E00");
// The glue's PO box refusal: no entries of 800.
const std::string kUsvsRefusalGolden = HexBytes("00000000 20030000 00000000 00000000 0000");

// ---- reply bodies ----------------------------------------------------------------

struct UsvsLink {
    // A link whose first number is 0 counts as empty: the client drops it, and a key with no other
    // link goes with it.
    uint32_t first = 0;
    uint32_t second = 0;
    std::string text;
};

struct UsvsKey {
    uint32_t flags = 0;
    std::string text;
    // One link that is not empty by default, so a key built from a name alone survives the
    // client's reading.
    std::vector<UsvsLink> links{{0x100, 0, ""}};
    // Written to the body as a 1 or 0 before the place where the address would follow.
    bool address = true;
};

struct UsvsEntry {
    uint32_t flags = 0;
    std::string text;
    // One position by default; a keyless entry may carry several.
    std::vector<uint32_t> positions{0x200};
    uint16_t score = 0;
};

std::string UsvsTake(kt::sig::SigReply &reply) {
    // Built from pointer and length, because a body is full of zero bytes and would end at the
    // first of them as a C string.
    return std::string(reinterpret_cast<const char *>(reply.bytes), reply.used);
}

// The pointer returned owns the record, so callers keep it alive until it has been packed.
kt::test::LLDPtr UsvsAddress(uint64_t position, const std::string &name) {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(KT_OBJ_STREET).Level(0, position).Tag(0, name);
    return builder.Build();
}

// A 1250 body: total, then the keys (each with an address unless told).
std::string UsvsSearchReply(uint32_t total, const std::vector<UsvsKey> &keys) {
    // Needed just by the packing of addresses; it has no data set behind it.
    kt::store::StoreInstance packing;
    kt::sig::SigReply reply;
    // The total is the caller's figure and need not match the number of keys: that is how a list
    // longer than what is held is made.
    kt::sig::PutU32(reply, total);
    kt::sig::PutU32(reply, 0);
    kt::sig::PutU32(reply, static_cast<uint32_t>(keys.size()));
    // Raised before use, so the first address lies at 0x120 and the next at 0x140. Distinct places
    // keep the addresses of two keys apart.
    uint64_t position = 0x100;
    for (const UsvsKey &key : keys) {
        // Counts come before what they count, links before flags and text. The order is the wire
        // format, and a field moved here shifts all that follows it.
        kt::sig::PutU32(reply, static_cast<uint32_t>(key.links.size()));
        for (const UsvsLink &link : key.links) {
            kt::sig::PutU32(reply, link.first);
            kt::sig::PutU32(reply, link.second);
            kt::sig::PutText(reply, link.text.c_str());
        }
        kt::sig::PutU32(reply, key.flags);
        kt::sig::PutText(reply, key.text.c_str());
        kt::sig::PutU16(reply, key.address ? 1 : 0);
        if (key.address) {
            kt::test::LLDPtr lld = UsvsAddress(position += 0x20, key.text);
            // Appends to the reply in place and may move or enlarge the buffer, hence the pointers
            // to bytes, used and capacity.
            EXPECT_EQ(kt::store::PackNextLLD(&packing, lld.get(), &reply.bytes, &reply.used, &reply.capacity, 0), KT_OK);
        }
    }
    return UsvsTake(reply);
}

// n keys "K0".."Kn-1" without addresses.
std::string UsvsKeysReply(uint32_t total, uint32_t n) {
    // The keys keep their default link. Without it the client would drop them and the counts in
    // the tests would not hold.
    std::vector<UsvsKey> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        keys[i].text = "K" + std::to_string(i);
        keys[i].address = false;
    }
    return UsvsSearchReply(total, keys);
}

// A 1254 body; entries flagged NOSTREET carry no address.
std::string UsvsStepReply(uint32_t total, uint32_t stage2, uint16_t consumed, const std::vector<UsvsEntry> &entries) {
    kt::store::StoreInstance packing;
    kt::sig::SigReply reply;
    // Entries first and the total second, the other way round from the search reply, which starts
    // with its total.
    kt::sig::PutU32(reply, static_cast<uint32_t>(entries.size()));
    kt::sig::PutU32(reply, total);
    kt::sig::PutU32(reply, 0);
    kt::sig::PutU32(reply, stage2);
    // How much of the typed text the glue says it used; the client cuts the text it keeps to this
    // length.
    kt::sig::PutU16(reply, consumed);
    kt::sig::PutU16(reply, 1);  // one matched element
    // One element of three numbers. The step test finds the 6 as its object code and the 2 as its
    // item.
    for (uint16_t v : {6, 1, 2}) kt::sig::PutU16(reply, v);
    // As in the search reply, raised before use: the first address lies at 0x220.
    uint64_t position = 0x200;
    for (const UsvsEntry &entry : entries) {
        kt::sig::PutU32(reply, entry.flags);
        kt::sig::PutText(reply, entry.text.c_str());
        kt::sig::PutU32(reply, static_cast<uint32_t>(entry.positions.size()));
        for (uint32_t p : entry.positions) kt::sig::PutU32(reply, p);
        kt::sig::PutU16(reply, entry.score);
        // No marker is written for the address here: the flag alone tells the reader whether one
        // follows, so flag and body must agree.
        if ((entry.flags & KT_UF_ITEM_NO_STREET) == 0) {
            kt::test::LLDPtr lld = UsvsAddress(position += 0x20, entry.text);
            EXPECT_EQ(kt::store::PackNextLLD(&packing, lld.get(), &reply.bytes, &reply.used, &reply.capacity, 0), KT_OK);
        }
    }
    return UsvsTake(reply);
}

// The shortest valid entries, told apart by their positions 0x300, 0x301 and on. A total above n
// makes a list of which a part is held.
std::string UsvsNoStreetEntries(uint32_t total, uint32_t n, uint32_t stage2 = 0) {
    std::vector<UsvsEntry> entries(n);
    for (uint32_t i = 0; i < n; ++i) entries[i] = UsvsEntry{KT_UF_ITEM_NO_STREET, "", {0x300 + i}, 0};
    return UsvsStepReply(total, stage2, 0, entries);
}

// ---- the framework's side ----------------------------------------------------------

struct UsvsCalls {
    std::vector<std::pair<uint32_t, uint32_t>> user;  // code, value
    // An answer of 0 asks for the stop; other codes get a 1 whatever stands here.
    int progressAnswer = 1;
    bool progressThrows = false;  // a host callback that throws instead of answering
};
UsvsCalls g_usvsCalls;

int UsvsUserCallback(void *, uint32_t code, const char *, uint32_t value) {
    // Recorded before the throw, so the call is on the list even when the callback does not
    // return.
    g_usvsCalls.user.emplace_back(code, value);
    if (code == KT_UF_CALLBACK_SERVER_PROGRESS && g_usvsCalls.progressThrows) throw std::runtime_error("host callback");
    return code == KT_UF_CALLBACK_SERVER_PROGRESS ? g_usvsCalls.progressAnswer : 1;
}

// Has to be there for the open, but the tests of this file do not look at what it is told.
int UsvsRelinquish(void *, const char *, int64_t) { return 0; }

UFEngineRequest UsvsHeader(uint32_t function, uint64_t size) {
    UFEngineRequest header{};
    header.qwSize = size;
    header.dwVersion = KT_UFE_VERSION;
    header.dwFunction = function;
    return header;
}

// Status and reply are kept together because a count can answer a list status other than KT_OK and
// still fill in its numbers.
struct UsvsCount {
    StatusCode status = KT_OK;
    UFEngineCountReply reply{};
};

// The engine as the framework drives it: every request through the switch.
class UsvsDriver {
public:
    explicit UsvsDriver(SieveClientInstance **instance) : instance_(instance) {}

    StatusCode Run(UFEngineRequest *header) {
        // Taken from the fixture at the time of the call, so a request built before an open or
        // after a close carries the right pointer.
        header->pvInstance = *instance_;
        KTUFTemplateAPI(header, KT_UF_ENGINE_SIEVE);
        return header->iStatus;
    }
    // The country may be null, as in the tests on the real glue. The level head stays the
    // caller's, who frees its array after the close.
    StatusCode Open(CommsConnection *connection, CountryData *country, StepLevelHead *levels) {
        UFEngineOpenRequest open{};
        open.tHeader = UsvsHeader(KT_UFE_OPEN_ENGINE, sizeof open);
        open.tHeader.dwVersion = KT_UFE_OPEN_VERSION;
        open.ppvInstance = reinterpret_cast<void **>(instance_);
        open.ptConnection = connection;
        open.ptCountryData = country;
        open.psCountryCode = "GBR";
        open.pfnCallUserCallback = reinterpret_cast<UFEngineHostFn>(&UsvsUserCallback);
        open.pfnRelinquishCallback = reinterpret_cast<UFEngineHostFn>(&UsvsRelinquish);
        open.pvStepLevelHead = levels;
        KTUFTemplateAPI(&open.tHeader, KT_UF_ENGINE_SIEVE);
        return open.tHeader.iStatus;
    }
    StatusCode Close() {
        UFEngineRequest close = UsvsHeader(KT_UFE_CLOSE_ENGINE, KT_REQUEST_HEADER_SIZE);
        const StatusCode status = Run(&close);
        *instance_ = nullptr;
        return status;
    }
    StatusCode SetOption(uint64_t option, uint64_t value) {
        UFEngineSetOptionRequest request{UsvsHeader(KT_UFE_SET_OPTION, sizeof request), option, value};
        return Run(&request.tHeader);
    }
    StatusCode SetThreshold(uint64_t value) {
        UFEngineThresholdRequest request{UsvsHeader(KT_UFE_SET_THRESHOLD, sizeof request), value};
        return Run(&request.tHeader);
    }
    StatusCode Search(uint64_t flags = 0) {
        UFEngineSearchRequest request{};
        request.tHeader = UsvsHeader(KT_UFE_SEARCH, sizeof request);
        // 0x80 is the flag under which a status such as no match is put into the list as an entry.
        request.qwSearchFlags = flags;
        return Run(&request.tHeader);
    }
    StatusCode EndSearch() {
        UFEngineRequest request = UsvsHeader(KT_UFE_END_SEARCH, KT_REQUEST_HEADER_SIZE);
        return Run(&request);
    }
    // The text is the whole search text so far and not the letters added: LOND follows LON.
    StatusCode Refine(const char *text) {
        UFEngineRefineRequest request{UsvsHeader(KT_UFE_REFINE, sizeof request), text};
        return Run(&request.tHeader);
    }
    StatusCode StepIn(uint64_t index, uint32_t *showAll = nullptr) {
        // The show-all answer starts as 99, a value the tests do not expect, so a 1 read
        // afterwards was written by the client.
        UFEngineStepInRequest request{UsvsHeader(KT_UFE_STEP_IN, sizeof request), index, 99};
        const StatusCode status = Run(&request.tHeader);
        // Filled in whatever the status, so look at the status first.
        if (showAll != nullptr) *showAll = request.dwShowAll;
        return status;
    }
    StatusCode StepOut() {
        UFEngineRequest request = UsvsHeader(KT_UFE_STEP_OUT, KT_REQUEST_HEADER_SIZE);
        return Run(&request);
    }
    UsvsCount Count() {
        UsvsCount count;
        count.reply.tHeader = UsvsHeader(KT_UFE_RESULT_COUNT, sizeof count.reply);
        count.status = Run(&count.reply.tHeader);
        return count;
    }
    // The reply is cleared first, so pointers from an earlier result cannot be taken for those of
    // a failed call.
    StatusCode Result(uint64_t index, UFEngineResultReply *reply) {
        *reply = UFEngineResultReply{};
        reply->tHeader = UsvsHeader(KT_UFE_GET_RESULT, sizeof *reply);
        reply->qwIndex = index;
        return Run(&reply->tHeader);
    }
    std::string Text(uint64_t index) {
        UFEngineResultReply reply;
        // A mark of its own for a failure, since an entry with an empty text is a valid result.
        return Result(index, &reply) == KT_OK ? reply.psPicklistText : "<none>";
    }
    // The LLD of the address record GetResultData hands out (nullptr on failure).
    StatusCode ResultData(int64_t index, const LLD **lld) {
        // Index -1 asks for the entry stepped into, 0 and up for those of the current list.
        UFEngineResultDataRequest request{UsvsHeader(KT_UFE_GET_RESULT_DATA, sizeof request), index, nullptr, 1};
        const StatusCode status = Run(&request.tHeader);
        const AddressRecord *record = request.ptAddressRecord;
        *lld = status == KT_OK && record != nullptr ? record->ptData : nullptr;
        return status;
    }

private:
    SieveClientInstance **instance_;
};

kt::test::ScriptedGlueConfig UsvsStubConfig() {
    kt::test::ScriptedGlueConfig config;
    config.firstId = KT_SIG_MSG_FIRST;
    config.lastId = KT_SIG_MSG_LAST;
    config.addressPrefix = "KTLOCAL:usvsearch";
    // Two bytes, the X and the zero that ends the literal.
    config.stopBody = std::string("X", 2);
    return config;
}

// One reply and no status set; tests that need a progress message or a refusal build their script
// themselves.
kt::test::ScriptedGlueScript UsvsReplyWith(uint32_t id, const std::string &body) {
    kt::test::ScriptedGlueScript script;
    script.replies.push_back(kt::test::ScriptedGlueReply{id, body, KT_SIG_MSG_VERSION});
    return script;
}

// The client on a scripted glue; the open is answered 0 (every mode).
class UsvSearchTest : public kt::test::CountryDataTest {
protected:
    // Leaves an open engine in merged mode, which is why the tests that step in choose the street
    // mode first.
    void SetUp() override {
        CountryDataTest::SetUp();
        g_usvsCalls = {};
        ASSERT_EQ(stub_.Start(serveInline_), KT_OK);
        cdf_ = std::make_unique<kt::test::IniText>(
            "[GBR]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n");
        CountryData *country = CreateLoaded(*cdf_, "GBR");
        ASSERT_EQ(engine_.Open(stub_.Connection(), country, &levels_), KT_OK);
        ASSERT_NE(instance_, nullptr);
        // Drops the open's own request, so counts in the tests start from the first search.
        stub_.ClearRequests();
    }
    void TearDown() override {
        if (instance_ != nullptr) {
            EXPECT_EQ(engine_.Close(), KT_OK);
        }
        // The array has grown in the client's hands but is the fixture's to free, and not before
        // the engine that uses it is closed.
        KTFreeFixed(levels_.ptStepLevels);
        stub_.Stop();
        cdf_.reset();
        CountryDataTest::TearDown();
    }

    // To be set before the call that makes the request, as an inline server answers during that
    // call.
    void Reply1250(const std::string &body) { stub_.Script(KT_SIG_MSG_SEARCH, UsvsReplyWith(KT_SIG_MSG_SEARCH_REPLY, body)); }
    void Reply1254(const std::string &body) { stub_.Script(KT_SIG_MSG_STEP, UsvsReplyWith(KT_SIG_MSG_STEP_REPLY, body)); }

    // Search, then Refine text answered by the keys.
    void SearchKeys(const char *text, const std::string &reply, uint64_t flags = 0) {
        // Starting a search sends nothing: the request leaves with the Refine, so there is time to
        // script its reply in between.
        ASSERT_EQ(engine_.Search(flags), KT_OK);
        Reply1250(reply);
        // Lets through statuses from KT_ERR_UF_CANCELLED upwards and not KT_OK alone; a test that
        // cares for the list status reads it with Count. A failure here ends the helper but not
        // the test that called it.
        ASSERT_GE(engine_.Refine(text), KT_ERR_UF_CANCELLED);
    }

    // Needs an entry on the stack: with nothing pushed iRefStack is -1, and this would read in
    // front of the array.
    const kt::capture::sieve::SieveResultEntry &Top() const { return instance_->ptResultStack[instance_->iRefStack]; }

    // Looked at in SetUp and not in the constructor, so a derived class can still turn it off.
    bool serveInline_ = true;
    kt::test::ScriptedGlueStub stub_{UsvsStubConfig()};
    std::unique_ptr<kt::test::IniText> cdf_;
    StepLevelHead levels_{-1, 0, 0, nullptr, nullptr};
    SieveClientInstance *instance_ = nullptr;
    UsvsDriver engine_{&instance_};
};


// ---- requests ----------------------------------------------------------------------

TEST_F(UsvSearchTest, SearchRequestReproducesTheGlueGoldenAndCapsTheThreshold) {
    // Streets are mode 0, as the worked body has it; the merged default of 3 would change the
    // second field.
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    // Threshold 10 is the 0A00 the body starts with. The 0100 further on marks a new search, and
    // 4C4F4E00 is LON with its end.
    ASSERT_EQ(engine_.SetThreshold(10), KT_OK);
    SearchKeys("LON", UsvsKeysReply(0, 0));
    // A threshold beyond the u16 field travels as its largest value.
    ASSERT_EQ(engine_.SetThreshold(70000), KT_OK);
    SearchKeys("LON", UsvsKeysReply(0, 0));
    const auto sent = stub_.Requests(KT_SIG_MSG_SEARCH);
    // The same text goes out twice because SearchKeys starts a new search each time and the
    // threshold differs.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].version, KT_SIG_MSG_VERSION);
    EXPECT_EQ(sent[0].body, kUsvsSearchGolden);
    kt::sig::SearchBody capped;
    ASSERT_EQ(kt::sig::DecodeSearch(reinterpret_cast<const uint8_t *>(sent[1].body.data()), sent[1].body.size(), &capped),
              KT_OK);
    // Held at 65535. Cutting 70000 to sixteen bits would have sent 70000 - 65536 = 4464 and asked
    // for far fewer results.
    EXPECT_EQ(capped.maxResults, 0xFFFF);
}

TEST_F(UsvSearchTest, LongRefineTextGoesWholeAndIsKeptCut) {
    // Longer than the stack entry's text field, which holds 159 characters and the end.
    const std::string text(200, 'L');
    SearchKeys(text.c_str(), UsvsKeysReply(1, 1));
    const auto sent = stub_.Requests(KT_SIG_MSG_SEARCH);
    ASSERT_EQ(sent.size(), 1u);
    kt::sig::SearchBody body;
    ASSERT_EQ(kt::sig::DecodeSearch(reinterpret_cast<const uint8_t *>(sent[0].body.data()), sent[0].body.size(), &body), KT_OK);
    EXPECT_EQ(body.text, text);
    // The copy on the stack is cut while the request was not, so the glue searched for more than
    // the entry shows.
    EXPECT_EQ(std::string(Top().sSearch), text.substr(0, 159));
}

// ---- replies -----------------------------------------------------------------------

TEST_F(UsvSearchTest, SearchReplyDropsKeysWithoutLinksAndKeepsTheRest) {
    // Three cases: both links good, both empty, and one of each.
    std::vector<UsvsKey> keys(3);
    keys[0] = UsvsKey{0, "HIGH", {{0x100, 7, ""}, {0x120, 8, "12-14"}}, true};
    // Has an address all the same: the client must read past it to find the next key, though it
    // keeps nothing of this one.
    keys[1] = UsvsKey{0, "GONE", {{0, 1, ""}, {0, 2, ""}}, true};
    keys[2] = UsvsKey{0, "HILL", {{0, 3, ""}, {0x140, 9, "RANGE-OF-MANY"}}, false};
    SearchKeys("H", UsvsSearchReply(5, keys));
    const UsvsCount count = engine_.Count();
    EXPECT_EQ(count.reply.qwCount, 2u);
    // The glue's total of 5 less the one key dropped. HILL lost a link but stays a key, so it does
    // not lower the figure.
    EXPECT_EQ(count.reply.qwTotal, 4u);
    UFEngineResultReply high;
    ASSERT_EQ(engine_.Result(0, &high), KT_OK);
    EXPECT_STREQ(high.psPicklistText, "HIGH");
    ASSERT_EQ(high.qwDataRefCount, 2u);
    EXPECT_EQ(high.pqwDataRefs[1], 0x120u);
    // The first link has no range text, so this one is the second link's.
    EXPECT_STREQ(high.psRangeText, "12-14");
    EXPECT_NE(high.ptLLD, nullptr);
    UFEngineResultReply hill;
    ASSERT_EQ(engine_.Result(1, &hill), KT_OK);
    EXPECT_STREQ(hill.psPicklistText, "HILL");
    ASSERT_EQ(hill.qwDataRefCount, 1u);
    // The empty link is gone and the good one has moved up to place 0.
    EXPECT_EQ(hill.pqwDataRefs[0], 0x140u);
    EXPECT_STREQ(hill.psRangeText, "RANGE-OF-MA");  // 11 characters
    // HILL was sent without an address, and a null pointer says so.
    EXPECT_EQ(hill.ptLLD, nullptr);
    // Index 2 would have been valid in the reply as sent, but two keys are left.
    EXPECT_EQ(engine_.Result(2, &hill), KT_ERR_UF_SIEVE_RESULT);
}

TEST_F(UsvSearchTest, StepReplyNamesKeylessEntriesAndKeepsOnlyTheTextItUsed) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
    // The second entry is sent with the text X to show that the client puts its own in its place.
    Reply1254(UsvsStepReply(2, 0, 0, {UsvsEntry{0, "ABBEY RD", {0x200}, 70}, UsvsEntry{KT_UF_ITEM_NO_STREET, "X", {0x220, 0x240}, 0}}));
    ASSERT_EQ(engine_.StepIn(0), KT_OK);
    EXPECT_EQ(engine_.Text(0), "ABBEY RD");
    EXPECT_EQ(engine_.Text(1), kt::capture::sieve::SieveText(kt::capture::sieve::kUsvTextNoStreet));
    // Without this the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(engine_.Text(1).empty());
    const UsvsCount count = engine_.Count();
    ASSERT_EQ(count.reply.dwMatchedElementCount, 1u);
    EXPECT_EQ(count.reply.ptMatchedElements[0].dwObjectCode, 6u);
    // The third of the numbers 6, 1, 2 that UsvsStepReply writes.
    EXPECT_EQ(count.reply.ptMatchedElements[0].dwItem, 2u);

    // The consumed length: never past the text, blanks cut.
    struct Case {
        const char *text;
        uint16_t consumed;
        const char *unused;
    };
    // AB CD with 3 used gives AB and a blank, and the blank is cut. Of AB at most 2 characters can
    // be used, whatever the 50 says. With 0 used nothing is left.
    for (const Case c : {Case{"AB CD", 3, "AB"}, Case{"AB", 50, "AB"}, Case{" AB", 0, ""}}) {
        SCOPED_TRACE(c.text);
        Reply1254(UsvsStepReply(1, 0, c.consumed, {UsvsEntry{0, "ABBEY RD"}}));
        ASSERT_EQ(engine_.Refine(c.text), KT_OK);
        EXPECT_STREQ(Top().sUnused, c.unused);
        // The text typed is kept whole beside the part used, since a later Refine is compared with
        // it.
        EXPECT_STREQ(Top().sSearch, c.text);
    }
}

TEST_F(UsvSearchTest, MalformedRepliesPushNothing) {
    // A valid body to cut from: without its last three bytes it ends inside the packed address.
    const std::string good = UsvsSearchReply(1, {UsvsKey{0, "HIGH"}});
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
    };
    // Counts too large for the bytes behind them, a text that has no end, and a record cut short.
    // The first two claims could not be met by a body this small, so a reader has to go by the
    // bytes left and not by the count.
    const Case cases[] = {
        {"search reply cut inside its address", KT_SIG_MSG_SEARCH_REPLY, good.substr(0, good.size() - 3)},
        {"search reply claiming 2^32-1 keys", KT_SIG_MSG_SEARCH_REPLY, HexBytes("01000000 00000000 FFFFFFFF 00000000")},
        {"search reply key text without its end", KT_SIG_MSG_SEARCH_REPLY,
         HexBytes("01000000 00000000 01000000 00000000 00000000 4142")},
        {"step reply with entries in a head-only body", KT_SIG_MSG_STEP_REPLY, HexBytes("01000000 01000000 00000000 00000000 0000")},
        {"step reply claiming 65535 matched elements", KT_SIG_MSG_STEP_REPLY,
         HexBytes("01000000 01000000 00000000 00000000 0000 FFFF 010002000300")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine_.Search(), KT_OK);
        // The answer to a search request may carry the id of a step reply: the row picks the
        // reader that gets the body.
        stub_.Script(KT_SIG_MSG_SEARCH, UsvsReplyWith(c.id, c.body));
        EXPECT_EQ(engine_.Refine("H"), KT_ERR_COMMS_BAD_VALUE);
        // Still empty: an entry is not left half read on the stack.
        EXPECT_EQ(instance_->iRefStack, -1);
        EXPECT_EQ(engine_.Count().reply.qwCount, 0u);
    }
}

TEST_F(UsvSearchTest, PoBoxRefusalGoldenReportsNoneShownOfALargeList) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
    // Little-endian 20030000 is 0x320, 800 matches, with an entry count of 0 in front.
    Reply1254(kUsvsRefusalGolden);
    ASSERT_EQ(engine_.StepIn(0), KT_OK);
    const UsvsCount count = engine_.Count();
    // 800 lies above the mark of 750 from which a list is told as large.
    EXPECT_EQ(count.status, KT_ERR_UF_NONE_HELD_LARGE);
    EXPECT_EQ(count.reply.qwTotal, 800u);
    // Stage two alone is not enough: with no entries there is nothing for the framework to take
    // over.
    EXPECT_EQ(count.reply.dwTakeOver, 0u);
}

// ---- stack -------------------------------------------------------------------------

TEST_F(UsvSearchTest, RefineSendsOnlyWhatTheStackCannotAnswer) {
    // Two keys at a total of 2, so the list is complete and the stack can answer the same text
    // again.
    SearchKeys("LON", UsvsKeysReply(2, 2));
    // Same text, threshold and mode: nothing sent.
    EXPECT_EQ(engine_.Refine("LON"), KT_OK);
    EXPECT_EQ(stub_.Requests(KT_SIG_MSG_SEARCH).size(), 1u);
    // Longer: extends the top entry.
    Reply1250(UsvsKeysReply(1, 1));
    ASSERT_EQ(engine_.Refine("LOND"), KT_OK);
    // LOND begins with LON, so its entry is put on top and the one for LON stays below for a way
    // back.
    EXPECT_EQ(instance_->iRefStack, 1);
    // Shorter: both entries popped, a new search.
    Reply1250(UsvsKeysReply(3, 3));
    ASSERT_EQ(engine_.Refine("LO"), KT_OK);
    // Neither LOND nor LON is a beginning of LO, so the stack ran empty and the new entry landed
    // at 0.
    EXPECT_EQ(instance_->iRefStack, 0);
    const auto sent = stub_.Requests(KT_SIG_MSG_SEARCH);
    ASSERT_EQ(sent.size(), 3u);
    kt::sig::SearchBody body;
    ASSERT_EQ(kt::sig::DecodeSearch(reinterpret_cast<const uint8_t *>(sent[2].body.data()), sent[2].body.size(), &body), KT_OK);
    EXPECT_EQ(body.text, "LO");
    // 1 tells the glue to start anew, because the results it was refining have been given up.
    EXPECT_EQ(body.restart, 1);
    kt::sig::SearchBody extended;
    ASSERT_EQ(kt::sig::DecodeSearch(reinterpret_cast<const uint8_t *>(sent[1].body.data()), sent[1].body.size(), &extended),
              KT_OK);
    // 0 for the longer text: the glue may go on from the search before.
    EXPECT_EQ(extended.restart, 0);
}

TEST_F(UsvSearchTest, ShorterRefineAtStageTwoLowersTheLevelsRefineCount) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
    Reply1254(UsvsNoStreetEntries(3, 3));
    ASSERT_EQ(engine_.StepIn(0), KT_OK);
    // Three texts that each extend the last, so three entries lie above the one StepIn made.
    for (const char *text : {"A", "AB", "ABC"}) {
        Reply1254(UsvsNoStreetEntries(1, 1));
        ASSERT_EQ(engine_.Refine(text), KT_OK);
    }
    // Counts the refines alone; the entry from the step itself is not among them.
    ASSERT_EQ(GetCurrentStepLevel(&levels_)->dwRefineLevelCount, 3u);
    Reply1254(UsvsNoStreetEntries(2, 2));
    ASSERT_EQ(engine_.Refine("AX"), KT_OK);
    // "ABC" and "AB" popped, "A" extended.
    EXPECT_EQ(GetCurrentStepLevel(&levels_)->dwRefineLevelCount, 2u);
    const auto steps = stub_.Requests(KT_SIG_MSG_STEP);
    // The last of several requests, the one for AX.
    kt::sig::StepBody body;
    ASSERT_EQ(kt::sig::DecodeStep(reinterpret_cast<const uint8_t *>(steps.back().body.data()), steps.back().body.size(), &body),
              KT_OK);
    EXPECT_EQ(body.text, "AX");
    // A restart although the entry for A was kept, since entries above it were popped.
    EXPECT_EQ(body.restart, 1);
    EXPECT_EQ(body.index, 0u);
    ASSERT_EQ(body.parents.size(), 1u);
    // The default link of the key HIGH: a refine at stage two still names the key it steps below.
    EXPECT_EQ(body.parents[0].first, 0x100u);
}

TEST_F(UsvSearchTest, KeyWithoutOrganisationsStepsLocallyAndTheNextRefineAsksBelowIt) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_ORGS), KT_OK);
    // HILL is flagged as having no organisations while the mode asks for them, so its list is
    // known to be empty without asking.
    SearchKeys("HIGH", UsvsSearchReply(2, {UsvsKey{0, "HIGH"}, UsvsKey{KT_UF_ITEM_NO_ORG, "HILL", {{0x150, 4, ""}}, true}}));
    ASSERT_EQ(engine_.StepIn(1), KT_OK);
    // The step was made on the client's side; the glue has not heard of it.
    EXPECT_TRUE(stub_.Requests(KT_SIG_MSG_STEP).empty());
    EXPECT_EQ(engine_.Count().reply.qwCount, 0u);
    // An entry was pushed all the same, empty and at stage two.
    EXPECT_EQ(Top().wStage, kt::capture::sieve::kUsvStageTwo);
    Reply1254(UsvsNoStreetEntries(1, 1));
    ASSERT_EQ(engine_.Refine("P"), KT_OK);
    const auto steps = stub_.Requests(KT_SIG_MSG_STEP);
    ASSERT_EQ(steps.size(), 1u);
    kt::sig::StepBody body;
    ASSERT_EQ(kt::sig::DecodeStep(reinterpret_cast<const uint8_t *>(steps[0].body.data()), steps[0].body.size(), &body), KT_OK);
    // The index of the key stepped into at first, remembered through the local step.
    EXPECT_EQ(body.index, 1u);
    EXPECT_EQ(body.flags, KT_USV_MODE_ORGS);
    ASSERT_EQ(body.parents.size(), 1u);
    // The link of HILL. It shows that the refine goes below this key and not below the first in
    // the list.
    EXPECT_EQ(body.parents[0], std::make_pair(0x150u, 4u));
}

// A failed step leaves stage two without an entry; the next Refine has no
// block to step from and searches again at stage one.
TEST_F(UsvSearchTest, RefineWithoutABlockToStepFromSearchesAgain) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
    kt::test::ScriptedGlueScript refused;
    refused.status = KT_ERR_SIEVE_8413;  // the glue failed the step
    stub_.Script(KT_SIG_MSG_STEP, refused);
    // The glue's status is passed on unchanged.
    EXPECT_EQ(engine_.StepIn(0), KT_ERR_SIEVE_8413);
    Reply1250(UsvsKeysReply(2, 2));
    // Longer than HIGH, but that does not make it an extension here: the stage had moved on while
    // the stack had not.
    ASSERT_EQ(engine_.Refine("HIGHX"), KT_OK);
    // The failed step is the one counted; the refine sent a search instead.
    EXPECT_EQ(stub_.Requests(KT_SIG_MSG_STEP).size(), 1u);
    EXPECT_EQ(stub_.Requests(KT_SIG_MSG_SEARCH).size(), 2u);
    EXPECT_EQ(instance_->wStage, kt::capture::sieve::kUsvStageOne);
    EXPECT_EQ(engine_.Count().reply.qwCount, 2u);
}

TEST_F(UsvSearchTest, StepsLeftToTheFrameworkAndSteppingBack) {
    // Merged mode: a key flagged exactly 0x70 goes to the framework.
    SearchKeys("HIGH", UsvsSearchReply(2, {UsvsKey{0x70, "HIGH"}, UsvsKey{KT_UF_ITEM_BOTTOM, "HILL"}}));
    // Nothing has been stepped into, so there is no way out, even with a list on show.
    EXPECT_EQ(engine_.StepOut(), KT_ERR_UF_NOTHING_TO_STEP_OUT);
    EXPECT_EQ(engine_.StepIn(1), KT_ERR_UF_NOTHING_TO_STEP);
    // Two keys make index 2 the first one outside.
    EXPECT_EQ(engine_.StepIn(2), KT_ERR_UF_BAD_INDEX);
    // Earlier calls may have reported; from here on one step is looked at.
    g_usvsCalls.user.clear();
    EXPECT_EQ(engine_.StepIn(0), KT_ERR_UF_FRAMEWORK_DOES_IT);
    ASSERT_EQ(g_usvsCalls.user.size(), 1u);
    // The callback comes before the framework gets the refusal, so it knows that the client has
    // let go.
    EXPECT_EQ(g_usvsCalls.user[0].first, KT_UF_CALLBACK_ABANDONED);
    // Holds for the refused steps above as well: the client decided on the key flags and the index
    // alone.
    EXPECT_TRUE(stub_.Requests(KT_SIG_MSG_STEP).empty());
    // GetResult looks through the abandoned entry.
    EXPECT_EQ(engine_.Text(0), "HIGH");
}

TEST_F(UsvSearchTest, ResultDataOfTheEntrySteppedIntoIsTheKeysAddress) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("H", UsvsSearchReply(2, {UsvsKey{0, "HIGH"}, UsvsKey{0, "HILL"}}));
    UFEngineResultReply hill;
    // Fetched before the step, while HILL is still in the list on show, to have its address for
    // comparison.
    ASSERT_EQ(engine_.Result(1, &hill), KT_OK);
    const LLD *lld = nullptr;
    EXPECT_EQ(engine_.ResultData(-1, &lld), KT_ERR_UF_BAD_INDEX);  // nothing stepped into yet
    Reply1254(UsvsStepReply(1, 0, 0, {UsvsEntry{0, "BANK ST"}}));
    ASSERT_EQ(engine_.StepIn(1), KT_OK);
    ASSERT_EQ(engine_.ResultData(-1, &lld), KT_OK);
    // The same pointer and not an equal record: the address stays with the key's entry lower on
    // the stack.
    EXPECT_EQ(lld, hill.ptLLD);
    UFEngineResultReply bank;
    ASSERT_EQ(engine_.Result(0, &bank), KT_OK);
    ASSERT_EQ(engine_.ResultData(0, &lld), KT_OK);
    EXPECT_EQ(lld, bank.ptLLD);
    // The list on show is now the one street, so index 1, valid a moment ago, is outside.
    EXPECT_EQ(engine_.ResultData(1, &lld), KT_ERR_UF_BAD_INDEX);
    // Out again: stage one with its keys, the level gone.
    ASSERT_EQ(engine_.StepOut(), KT_OK);
    EXPECT_EQ(instance_->wStage, kt::capture::sieve::kUsvStageOne);
    // The level pushed by StepIn must go with it, or the framework would still take itself to be
    // at stage two.
    EXPECT_EQ(GetCurrentStepLevel(&levels_), nullptr);
    // The key list was kept under the step and is back without a new request having been scripted.
    EXPECT_EQ(engine_.Text(1), "HILL");
    EXPECT_EQ(engine_.StepOut(), KT_ERR_UF_NOTHING_TO_STEP_OUT);
}

// ---- status ------------------------------------------------------------------------

TEST_F(UsvSearchTest, ListStatusByMatchesShownAndHeld) {
    struct Case {
        const char *name;
        bool stageTwo;
        uint32_t stage2;
        uint32_t total;
        uint32_t held;
        StatusCode status;
    };
    // The large mark lies at 750, so 749 and 750 are the two sides of it. A part held and none
    // held have statuses of their own, and bit 0x200 counts at merged stage two.
    const Case cases[] = {
        {"800 of 25", false, 0, 800, 25, KT_ERR_UF_SOME_HELD_LARGE},
        {"100 of 25", false, 0, 100, 25, KT_ERR_UF_SOME_HELD},
        {"100 of 25, merged stage two with 0x200", true, 0x200, 100, 25, KT_ERR_UF_SOME_HELD_STAGE2},
        {"100 of 25, merged stage two without 0x200", true, 0, 100, 25, KT_ERR_UF_SOME_HELD},
        {"749, none shown", false, 0, 749, 0, KT_ERR_UF_NONE_HELD},
        {"750, none shown", false, 0, 750, 0, KT_ERR_UF_NONE_HELD_LARGE},
        {"all shown", false, 0, 3, 3, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is still merged, the default. The key's flags are 0, so the step goes to the
        // glue and not to the framework.
        if (c.stageTwo) {
            SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
            // The row's totals belong to the step reply here; the key list before it is complete.
            Reply1254(UsvsNoStreetEntries(c.total, c.held, c.stage2));
            ASSERT_EQ(engine_.StepIn(0), KT_OK);
        } else {
            SearchKeys("K", UsvsKeysReply(c.total, c.held));
        }
        const UsvsCount count = engine_.Count();
        EXPECT_EQ(count.status, c.status);
        // The list status is told twice, as the status of the request and inside the reply, and
        // the two must agree.
        EXPECT_EQ(count.reply.iWarningStatus, c.status);
        // Ends the search so that the next row starts from an empty stack and at stage one.
        ASSERT_EQ(engine_.EndSearch(), KT_OK);
    }
}

TEST_F(UsvSearchTest, NoMatchAddsAnErrorEntryWhenStatusesGoIntoTheLists) {
    SearchKeys("ZZ", UsvsKeysReply(0, 0), 0x80);
    const UsvsCount count = engine_.Count();
    EXPECT_EQ(count.status, KT_ERR_UF_NO_MATCH);
    // A count of 1 with no match: a caller that goes by the count alone would take the message for
    // a result, hence the flags checked below.
    ASSERT_EQ(count.reply.qwCount, 1u);
    UFEngineResultReply entry;
    ASSERT_EQ(engine_.Result(0, &entry), KT_OK);
    EXPECT_EQ(entry.qwItemFlags, KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_CANT_SELECT);
    EXPECT_STREQ(entry.psPicklistText, KTErrMsg(KT_ERR_UF_NO_MATCH));
    // The entry is there to be read; the step is refused by the client.
    EXPECT_EQ(engine_.StepIn(0), KT_ERR_UF_NOTHING_TO_STEP);
    // Without the search flag the list stays empty.
    SearchKeys("ZZ", UsvsKeysReply(0, 0));
    // The flag belongs to one search and does not carry over to the next.
    EXPECT_EQ(engine_.Count().reply.qwCount, 0u);
}

// ---- take-over ---------------------------------------------------------------------

TEST_F(UsvSearchTest, StageTwoResultsAreTakenOverStageOneNever) {
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH"}}));
    UsvsCount count = engine_.Count();
    // Keys are a list to step into and not yet results, however complete the list is.
    EXPECT_EQ(count.reply.dwTakeOver, 0u);
    // While this is 1 the client handles the list itself.
    EXPECT_EQ(instance_->bHandling, 1u);
    Reply1254(UsvsNoStreetEntries(0, 0));
    ASSERT_EQ(engine_.StepIn(0), KT_OK);
    count = engine_.Count();
    EXPECT_EQ(count.status, KT_ERR_UF_NO_MATCH);
    // An empty list stays with the client, at stage two as well.
    EXPECT_EQ(count.reply.dwTakeOver, 0u);
    // A further refine turns the same level from empty to two entries, so the results alone make
    // the difference.
    Reply1254(UsvsNoStreetEntries(2, 2));
    ASSERT_EQ(engine_.Refine("B"), KT_OK);
    count = engine_.Count();
    EXPECT_EQ(count.status, KT_OK);
    EXPECT_EQ(count.reply.dwTakeOver, 1u);
    // Handed over: the flag falls together with the take-over told in the reply.
    EXPECT_EQ(instance_->bHandling, 0u);
}

// The trace dump at level 4: written for each navigation call, with the
// entries, their blocks and the blocks' addresses.
TEST_F(UsvSearchTest, TraceDumpShowsTheStackWhenTheTraceLevelAsks) {
    kt::test::TempDir home;
    // As large as the global itself, so the saved path cannot be cut.
    char savedHome[sizeof gsHomeDir];
    std::snprintf(savedHome, sizeof savedHome, "%s", gsHomeDir);
    std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", home.path().c_str());
    const uint32_t savedLevel = gwAppTraceLevel;
    // Raised before the option and the search, so the number of files below also shows that these
    // two write no dump.
    gwAppTraceLevel = 4;
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    // The text holds the three characters that would break an HTML page.
    SearchKeys("HIGH", UsvsSearchReply(1, {UsvsKey{0, "HIGH<&>"}}));
    Reply1254(UsvsStepReply(1, 0, 0, {UsvsEntry{0, "ABBEY RD"}}));
    const StatusCode stepped = engine_.StepIn(0);
    // Level and directory are put back before the step's status is asserted, because a failed
    // ASSERT leaves the test at once and later tests share these globals.
    gwAppTraceLevel = savedLevel;
    std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", savedHome);
    ASSERT_EQ(stepped, KT_OK);
    std::string stepDump;
    uint32_t files = 0;
    for (const auto &file : std::filesystem::directory_iterator(home.path())) {
        const std::string name = file.path().filename().string();
        // A search from the end held at position 0 tests for the beginning of the name and nothing
        // further on.
        if (name.rfind("DumpUSV", 0) != 0) continue;
        ++files;
        // Both dumps count, but the text is read from the StepIn one alone, as it shows two stack
        // entries.
        if (name.find("_StepIn") == std::string::npos) continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        stepDump = text.str();
    }
    EXPECT_EQ(files, 2u);  // Refine and StepIn
    // Index 1 is the entry pushed by the step, above the key list at 0.
    EXPECT_NE(stepDump.find("ptInst -> ptResultStack[1]:"), std::string::npos);
    EXPECT_NE(stepDump.find("sPicklist: 'HIGH&lt;&amp;&gt;'"), std::string::npos);
    // The level pushed by the step is marked as the client's own.
    EXPECT_NE(stepDump.find("wLibraryControl: 1, "), std::string::npos);
    EXPECT_NE(stepDump.find("ABBEY RD"), std::string::npos);
    EXPECT_NE(stepDump.find("</html>"), std::string::npos);
}

// Progress messages reach the caller; an answer of 0 stops the glue.
// A show-all repeats the top entry's text from a copy: the trace dump at
// the end of StepIn (and the next Count's) still reads the search text.
TEST_F(UsvSearchTest, ShowAllKeepsTheSearchTextReadableForTheDumps) {
    kt::test::TempDir home;
    char savedHome[sizeof gsHomeDir];
    std::snprintf(savedHome, sizeof savedHome, "%s", gsHomeDir);
    std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", home.path().c_str());
    const uint32_t savedLevel = gwAppTraceLevel;
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    // 100 matches with 3 held, so there is more to fetch when all are asked for.
    SearchKeys("A LONG SEARCH TEXT OF MANY CHARS", UsvsKeysReply(100, 3));
    Reply1250(UsvsKeysReply(100, 30));
    // Raised after the first search, so the dumps fall on the show-all and the count that follows.
    gwAppTraceLevel = 4;
    uint32_t all = 0;
    // The index 0xFFFFFFFF is not a key: it asks for the same search again with its results in
    // full.
    const StatusCode status = engine_.StepIn(0xFFFFFFFFull, &all);
    const UsvsCount count = engine_.Count();
    gwAppTraceLevel = savedLevel;
    std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", savedHome);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(all, 1u);
    // The list now on show is the second reply's, 30 entries in place of 3.
    EXPECT_EQ(count.reply.qwCount, 30u);
    // The entry that first held this text is replaced on the way, so a pointer into it would show
    // other bytes here.
    EXPECT_STREQ(instance_->psSearch, "A LONG SEARCH TEXT OF MANY CHARS");
}

class UsvSearchProgressTest : public UsvSearchTest {
protected:
    // In the constructor, because SetUp reads the flag when it starts the server.
    UsvSearchProgressTest() { serveInline_ = false; }
};

TEST_F(UsvSearchProgressTest, ProgressAnsweredZeroSendsTheStopMessage) {
    ASSERT_EQ(engine_.Search(), KT_OK);
    kt::test::ScriptedGlueScript script;
    // The number travels as decimal text, 42 in two characters, and reaches the callback as the
    // value 42.
    script.replies.push_back(kt::test::ScriptedGlueReply{KT_SIG_MSG_PROGRESS, std::string("42"), KT_SIG_MSG_VERSION,
                                                         0, true});
    // The result follows the progress message, so the request has a proper end even though a stop
    // was asked for.
    script.replies.push_back(kt::test::ScriptedGlueReply{KT_SIG_MSG_SEARCH_REPLY, UsvsKeysReply(1, 1), KT_SIG_MSG_VERSION});
    stub_.Script(KT_SIG_MSG_SEARCH, script);
    g_usvsCalls.progressAnswer = 0;
    // Leaves the progress call as the first on the list, where the test looks for it.
    g_usvsCalls.user.clear();
    // Asking for the stop is not a failure by itself: the reply that came in is still taken.
    EXPECT_EQ(engine_.Refine("K"), KT_OK);
    EXPECT_EQ(stub_.StopsSeen(), 1u);
    ASSERT_FALSE(g_usvsCalls.user.empty());
    EXPECT_EQ(g_usvsCalls.user[0], std::make_pair(KT_UF_CALLBACK_SERVER_PROGRESS, 42u));
}

// An exception out of the host's progress callback ends the reply as memory
// running out does (the request answers -1001), and the connection serves
// the next request.
TEST_F(UsvSearchTest, ProgressCallbackThatThrowsFailsTheRequestAndLeavesTheConnectionUsable) {
    ASSERT_EQ(engine_.Search(), KT_OK);
    kt::test::ScriptedGlueScript script;
    // The reply after it stays in the script: the connection must get past both before it can
    // serve again.
    script.replies.push_back(kt::test::ScriptedGlueReply{KT_SIG_MSG_PROGRESS, std::string("42"), KT_SIG_MSG_VERSION});
    script.replies.push_back(kt::test::ScriptedGlueReply{KT_SIG_MSG_SEARCH_REPLY, UsvsKeysReply(1, 1), KT_SIG_MSG_VERSION});
    stub_.Script(KT_SIG_MSG_SEARCH, script);
    g_usvsCalls.progressThrows = true;
    // The exception does not come out of the engine switch; the caller sees a status.
    EXPECT_EQ(engine_.Refine("K"), KT_ERR_NO_MEMORY);
    // Off again before the second search, which is there to show the connection and not the
    // callback.
    g_usvsCalls.progressThrows = false;
    ASSERT_EQ(engine_.Search(), KT_OK);
    Reply1250(UsvsKeysReply(100, 3));
    EXPECT_EQ(engine_.Refine("K"), KT_OK);
    // Three entries from the second reply, not the one of the failed request, which would show an
    // answer left over on the connection.
    EXPECT_EQ(engine_.Count().reply.qwCount, 3u);
}

// ---- the road on the real glue -------------------------------------------------------

class UsvSearchGlueTest : public kt::test::SigGlueHostTest,
                          public ::testing::WithParamInterface<kt::test::SigGlueTransport> {
protected:
    void SetUp() override {
        SigGlueHostTest::SetUp();
        // A fatal failure in the base's SetUp returns from that function alone, so it has to be
        // asked for before going on.
        if (HasFatalFailure()) return;
        kt::test::SieveDataSet town(DataDir(), "gbr");
        kt::test::WriteSieveTown(town);
        // Both files of the data set get the same dated block, and this comes before the host
        // starts on the directory.
        for (const char *file : {"gbr.dts", "gbr.tpx"})
            ASSERT_EQ(kt::test::SaveTailBlock(town.Directory() + file, "[GBR]\nDate=01/02/2024\n"), KT_OK) << file;
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
        // The engine's open expects a data set to be selected on the connection already.
        ASSERT_EQ(SelectDataSet(connection_, "GBR"), KT_OK);
    }
    // The engine closes first, over the connection that the base class then takes down.
    void TearDown() override {
        if (instance_ != nullptr) {
            EXPECT_EQ(engine_.Close(), KT_OK);
        }
        KTFreeFixed(levels_.ptStepLevels);
        SigGlueHostTest::TearDown();
    }

    StepLevelHead levels_{-1, 0, 0, nullptr, nullptr};
    SieveClientInstance *instance_ = nullptr;
    UsvsDriver engine_{&instance_};
};

// The same road in process and over TCP, so a difference between the two shows as one failing
// name.
INSTANTIATE_TEST_SUITE_P(Transports, UsvSearchGlueTest,
                         ::testing::Values(kt::test::SigGlueTransport::kInline, kt::test::SigGlueTransport::kTcp),
                         kt::test::SigGlueTransportName);

TEST_P(UsvSearchGlueTest, SearchStepInRefineAndStepOut) {
    // Without country data, which the client accepts; the bound takes a status of 0 or more.
    ASSERT_GE(engine_.Open(connection_, nullptr, &levels_), 0);
    ASSERT_EQ(engine_.SetOption(KT_USV_OPTION_MODE, KT_USV_MODE_STREETS), KT_OK);
    ASSERT_EQ(engine_.Search(), KT_OK);
    ASSERT_GE(engine_.Refine("HIG"), KT_OK);
    UsvsCount count = engine_.Count();
    ASSERT_GE(count.reply.qwCount, 1u);
    EXPECT_EQ(count.reply.dwTakeOver, 0u);
    // Starts at the count, one past the last index, as the mark for not found; the ASSERT after
    // the loop stops the test if it is still there.
    uint64_t high = count.reply.qwCount;
    for (uint64_t n = 0; n < count.reply.qwCount; ++n)
        if (engine_.Text(n) == "HIGH") high = n;
    ASSERT_LT(high, count.reply.qwCount);
    UFEngineResultReply key;
    ASSERT_EQ(engine_.Result(high, &key), KT_OK);
    // The address has to be there, or the comparison after the step would hold for two null
    // pointers.
    ASSERT_NE(key.ptLLD, nullptr);

    ASSERT_EQ(engine_.StepIn(high), KT_OK);
    count = engine_.Count();
    EXPECT_EQ(count.reply.qwCount, 2u);
    // Stage two with results: from here on the framework formats them.
    EXPECT_EQ(count.reply.dwTakeOver, 1u);
    const LLD *stepped = nullptr;
    ASSERT_EQ(engine_.ResultData(-1, &stepped), KT_OK);
    // The address stepped into is the very one the key list gave.
    EXPECT_EQ(stepped, key.ptLLD);

    ASSERT_EQ(engine_.Refine("BR"), KT_OK);
    count = engine_.Count();
    // One of the two streets is left; its entry is an address (the glue
    // sends no text for it: the framework formats it once it takes over).
    ASSERT_EQ(count.reply.qwCount, 1u);
    EXPECT_EQ(count.reply.dwTakeOver, 1u);
    const LLD *street = nullptr;
    ASSERT_EQ(engine_.ResultData(0, &street), KT_OK);
    EXPECT_NE(street, nullptr);
    // The street's own address and not that of the key above it.
    EXPECT_NE(street, key.ptLLD);

    // One step out undoes the refine and the step together.
    ASSERT_EQ(engine_.StepOut(), KT_OK);
    // The old index is valid again, because the key list was kept on the stack with its order.
    EXPECT_EQ(engine_.Text(high), "HIGH");
    EXPECT_EQ(engine_.EndSearch(), KT_OK);
}

}  // namespace usv_search_test
