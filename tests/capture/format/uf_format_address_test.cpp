// VODIZED Format: the lines of an address through the current layout or on
// one line, the customer text added for the formatting only, the engine's
// own formatted address, and the session's line store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/format/uf_format.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session.h"
#include "kt_capture.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/writers/lld_builder.h"

namespace kt::test {
namespace {

// Each test fills a request, has FormatAddress format an address in the fixture's session, and
// compares the lines, line flags and line store that come back. The address records hold plain
// pointers to data that an LLDPtr in the test owns, so that data must live until the call returns.
// Two tests put a FakeEngine in place of the session's engine; its handlers hand out a formatted
// address and free it when the search ends. The last test works on the line store directly through
// AllocateLine and ClearAllocations.
constexpr uint64_t kAddressEngineId = KT_UF_ENGINE_VERIFY_BATCH;

// Builds a street and a place, and on request an object 15 that carries flags and merge values
// besides its text, so that the address has more to lose than a string. The caller owns the result
// and must keep it while a record points to it.
LLDPtr AddressSample(bool ownCustomerObject) {
    LLDBuilder b("GBR");
    // The \x11 between the two words comes out as a blank: the formatted line reads "High Street".
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "High\x11Street");
    b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, "Town");
    if (ownCustomerObject) b.Object(15).Level(0, 900).Tag(0, "Own text", 3).Flags(0x1000).Merged(77, 1, 2);
    return b.Build();
}

class FormatAddressTest : public CaptureOpenTest {
protected:
    // Clears the whole request first, so no line count or pointer of an earlier call can pass for
    // an answer of this one. Without withRecord the address pointer is null; with it, the test
    // must have set record_.ptData beforehand.
    StatusCode Format(uint32_t mode, bool withRecord = true, const char *premise = nullptr) {
        request_ = UFFormatRequest{};
        request_.tHeader.qwSize = KT_UF_FORMAT_SIZE;
        request_.tHeader.dwVersion = 6;
        request_.tHeader.dwFunction = KT_UF_FN_FORMAT;
        request_.tHeader.pvInstance = Session();
        request_.ptAddress = withRecord ? &record_ : nullptr;
        request_.dwMode = mode;
        request_.psPremise = premise;
        return kt::capture::FormatAddress(Session(), &request_.tHeader);
    }
    // Copies the texts out, because the request may point into the session's line store, which the
    // next Format call writes again. A count of 0, as after a refused call, gives an empty vector.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < request_.dwLineCount; ++i) lines.emplace_back(request_.ppsLines[i]);
        return lines;
    }
    UFFormatRequest request_{};
    AddressRecord record_{};
};

TEST_F(FormatAddressTest, LinesOfTheCurrentLayoutAndOneLine) {
    OpenSession();
    LLDPtr lld = AddressSample(false);
    record_.ptData = lld.get();
    ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT), KT_OK);
    ASSERT_EQ(request_.dwLineCount, 2u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"High Street", "Town"}));
    EXPECT_NE(request_.pqwLineFlags, nullptr);  // version 3 on: the flags go out
    // The caller gets the session's own array, not a copy, so the lines hold only until the store
    // is next written or cleared.
    EXPECT_EQ(request_.ppsLines, Session()->ppsUFAlloc);

    // Runs after the layout call on purpose: the store already has two lines, which shows that a
    // one-line answer does not shrink it.
    ASSERT_EQ(Format(KT_UF_FORMAT_ONE_LINE), KT_OK);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"High Street, Town"}));
    EXPECT_EQ(Session()->pdwUFAlloc[0], 0u);
    // The store keeps its two lines; only line 0 was written.
    EXPECT_EQ(Session()->dwUFAllocCount, 2u);
}

TEST_F(FormatAddressTest, WithoutAnAddressOneEmptyLinePerLayoutLine) {
    OpenSession();
    ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT, false), KT_OK);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", ""}));
    // The second way to have no address: a record is passed but its data pointer is null. It gives
    // the same two lines as a null record.
    record_.ptData = nullptr;
    ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT), KT_OK);
    EXPECT_EQ(request_.dwLineCount, 2u);
}

TEST_F(FormatAddressTest, ExtraTextIsUsedOnceAndCleared) {
    OpenSession();
    LLDPtr lld = AddressSample(false);
    record_.ptData = lld.get();
    Session()->psExtraText = "x";
    ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT), KT_OK);
    // Only the session's pointer is checked here, not where the text lands in the lines.
    EXPECT_EQ(Session()->psExtraText, nullptr);
}

// The customer text is added to the address for the formatting only: the
// address comes back as it was, whether or not it had an object 15 of its
// own, in every mode.
TEST_F(FormatAddressTest, CustomerTextLeavesTheAddressAsItCame) {
    OpenSession();
    char customer[] = "Customer 42";
    // The loops run 2 x 3 x 2 = 12 combinations: own object 15 or not, three modes, customer text
    // or not.
    for (bool own : {false, true}) {
        for (uint32_t mode : {KT_UF_FORMAT_ONE_LINE, KT_UF_FORMAT_LAYOUT, 0u}) {
            for (bool withCustomer : {false, true}) {
                Session()->psCustomerInfo = withCustomer ? customer : nullptr;
                // A new address for each round, so a change made in one round cannot slip into the
                // "before" text of the next.
                LLDPtr lld = AddressSample(own);
                const std::string before = Describe(lld.get());
                record_.ptData = lld.get();
                ASSERT_EQ(Format(mode), KT_OK);
                EXPECT_EQ(Describe(lld.get()), before) << own << " " << mode << " " << withCustomer;
            }
        }
    }
    // The text is an array local to this test, so the session must not keep a pointer to it once
    // the test returns.
    Session()->psCustomerInfo = nullptr;
}

// The engine's formatted address is read, never freed: the engine frees it
// when the search ends.
TEST_F(FormatAddressTest, EngineFormattedAddressStaysTheEngines) {
    OpenSession();
    FakeEngine engine(kAddressEngineId);
    // Comes from the library's allocator because the end-search handler below frees it with
    // KTFAddr_Delete.
    auto *formatted = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
    ASSERT_NE(formatted, nullptr);
    formatted->ptLines = static_cast<FormattedLine *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(FormattedLine)));
    // The size counts the closing null: 13 characters and 1 make 14.
    formatted->ptLines[0].psText = static_cast<char *>(KTStoreFixed("1 Engine Road", 14));
    formatted->ptLines[0].qwFlags = 5;
    formatted->ptLines[1].psText = static_cast<char *>(KTStoreFixed("Engineville", 12));
    formatted->dwLineCount = 2;
    // Holds a copy of the pointer, so the result may be asked for only until the end-search
    // handler has freed it.
    engine.OnCode(KT_UFE_GET_FORMATTED_RESULT, [formatted](UFEngineRequest *request) {
        reinterpret_cast<UFEngineFormattedRequest *>(request)->ptAddress = formatted;
        request->iStatus = 0;
    });
    // Captures by reference, so the test's own variable shows whether the engine has freed the
    // address.
    engine.OnCode(KT_UFE_END_SEARCH, [&formatted](UFEngineRequest *request) {
        formatted = KTFAddr_Delete(formatted);
        request->iStatus = 0;
    });
    Session()->dwCurrentEngineID = kAddressEngineId;
    void *savedInstance = Session()->pvEngineInstance;
    Session()->pvEngineInstance = engine.Instance();
    Session()->bEngineFormats = 1;
    // An index other than 0, so that its arrival in the engine request can be recognised below.
    Session()->dwAddressIndex = 3;
    LLDPtr lld = AddressSample(false);
    record_.ptData = lld.get();

    // Two rounds, because the second would read freed lines if Format released the engine's
    // address after the first.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT), KT_OK);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"1 Engine Road", "Engineville"}));
        EXPECT_EQ(request_.pqwLineFlags[0], 5u);
    }
    const ReceivedBlock &asked = engine.Received().back();
    EXPECT_EQ(asked.code, KT_UFE_GET_FORMATTED_RESULT);
    // The address index follows the 32-byte request header.
    EXPECT_EQ(BlockField<uint64_t>(asked, 32), 3u);

    UFEngineRequest end{};
    end.qwSize = 32;
    end.dwFunction = KT_UFE_END_SEARCH;
    kt::capture::SendEngineRequest(Session(), &end);
    EXPECT_EQ(formatted, nullptr);
    // The FakeEngine ends with this test while the session goes on to teardown, so the real
    // instance goes back first.
    Session()->pvEngineInstance = savedInstance;
    Session()->bEngineFormats = 0;
}

// The session's record keeps the engine's lines when the engine's search
// ends (EndSearch): Format then gives them as before; lines the engine no
// longer gives make the record stale, and Format refuses it.
TEST_F(FormatAddressTest, SessionRecordKeepsTheEngineLinesPastEndSearch) {
    OpenSession();
    // In the second case the engine has no formatted address and answers with an error, so the
    // record loses its lines and Format must refuse it.
    const struct {
        const char *name;
        bool engineGivesLines;
        StatusCode status;
        std::vector<std::string> lines;
    } cases[] = {{"lines kept", true, KT_OK, {"1 Engine Road"}}, {"lines lost", false, KT_ERR_UF_NO_ADDRESS, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine(kAddressEngineId);
        FormattedAddress *formatted = nullptr;
        if (c.engineGivesLines) {
            formatted = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
            ASSERT_NE(formatted, nullptr);
            formatted->ptLines = static_cast<FormattedLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedLine)));
            formatted->ptLines[0].psText = static_cast<char *>(KTStoreFixed("1 Engine Road", 14));
            formatted->dwLineCount = 1;
        }
        engine.OnCode(KT_UFE_GET_FORMATTED_RESULT, [formatted](UFEngineRequest *request) {
            reinterpret_cast<UFEngineFormattedRequest *>(request)->ptAddress = formatted;
            request->iStatus = formatted != nullptr ? KT_OK : KT_ERR_INDEX_PAST_END;
        });
        engine.OnCode(KT_UFE_END_SEARCH, [&formatted](UFEngineRequest *request) {
            formatted = KTFAddr_Delete(formatted);
            request->iStatus = 0;
        });
        Session()->dwCurrentEngineID = kAddressEngineId;
        void *savedInstance = Session()->pvEngineInstance;
        Session()->pvEngineInstance = engine.Instance();
        Session()->bEngineFormats = 1;
        Session()->dwAddressIndex = 0;
        LLDPtr lld = AddressSample(false);
        // Starts from an empty record, so nothing of the previous case remains in the session's
        // address.
        Session()->tAddress = AddressRecord{};
        Session()->tAddress.ptData = lld.get();

        UFRequest end{};
        end.qwSize = KT_REQUEST_HEADER_SIZE;
        end.dwFunction = KT_UF_FN_END_SEARCH;
        end.pvInstance = Session();
        // Must run while the fake engine is installed, since this call makes the engine free its
        // address.
        ASSERT_EQ(kt::capture::UFEndSearch(Session(), &end), KT_OK);
        // The engine's copy is gone from here on, so the lines expected below have to come from
        // what the session kept.
        EXPECT_EQ(formatted, nullptr);

        // Filled by hand because the Format helper passes record_, while this case is about the
        // session's own record.
        request_ = UFFormatRequest{};
        request_.tHeader.qwSize = KT_UF_FORMAT_SIZE;
        request_.tHeader.dwVersion = 6;
        request_.tHeader.dwFunction = KT_UF_FN_FORMAT;
        request_.tHeader.pvInstance = Session();
        request_.ptAddress = &Session()->tAddress;
        request_.dwMode = KT_UF_FORMAT_LAYOUT;
        EXPECT_EQ(kt::capture::FormatAddress(Session(), &request_.tHeader), c.status);
        EXPECT_EQ(Lines(), c.lines);

        // Drops the kept lines, so the case without lines cannot be answered with those of the
        // case before it.
        kt::capture::ReleaseKeptAddress(Session());
        Session()->pvEngineInstance = savedInstance;
        Session()->bEngineFormats = 0;
        Session()->dwAddressIndex = -1;
    }
}

// An unresolved range: mode 2 marks the unknown member, the other layout
// modes show the whole range.
TEST_F(FormatAddressTest, RangeSelectorOfTheMode) {
    InstallDataSet("CountryName=Britain\nComment=Standard\nDefaultItemOrder=P11 S11 L11\nPremiseLevels=1,1\n"
                   "+Number\nStreetLevels=1,1\n+Street\nPlaceLevels=1,1\n+Town\nAddressLineCount=2\n"
                   "AddressLine1=P11 S11\nAddressLine2=L11\n");
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "High\x11Street");
    b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, "Town");
    // Three members from 10 in steps of 2 are 10, 12 and 14, hence "10 ... 14" below. No member is
    // matched, which leaves the range unresolved.
    b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 3).Item().Numeric(10).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(
        0, "Flat");
    LLDPtr lld = b.Build();
    record_.ptData = lld.get();
    ASSERT_EQ(Format(KT_UF_FORMAT_LAYOUT), KT_OK);
    // Lines and flags are copied before the second Format call, which answers through the same
    // request.
    const std::vector<std::string> marked = Lines();
    const uint64_t markedFlags = request_.pqwLineFlags[0];
    ASSERT_EQ(Format(0), KT_OK);
    // The unknown member is marked and the line cut at the mark.
    EXPECT_EQ(marked, (std::vector<std::string>{"Flat", "Town"}));
    EXPECT_NE(markedFlags & KT_FADDR_LINE_UNKNOWN_RANGE, 0u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Flat10 ... 14", "Town"}));
    EXPECT_EQ(request_.pqwLineFlags[0] & KT_FADDR_LINE_UNKNOWN_RANGE, 0u);
}

TEST_F(FormatAddressTest, LineStoreGrowsAndClears) {
    OpenSession();
    UFInstance *s = Session();
    // Writing index 3 into an empty store makes four slots; the skipped slots 0 to 2 stay null
    // with flags 0.
    ASSERT_EQ(kt::capture::AllocateLine(s, 3, "four", 4), KT_OK);
    ASSERT_EQ(s->dwUFAllocCount, 4u);
    EXPECT_EQ(s->ppsUFAlloc[0], nullptr);
    EXPECT_EQ(s->pdwUFAlloc[0], 0u);
    // Writes the same slot again with a text longer than "four", so the slot needs more room, and
    // the flags go from 4 to 9.
    ASSERT_EQ(kt::capture::AllocateLine(s, 3, "a much longer line than before", 9), KT_OK);
    EXPECT_STREQ(s->ppsUFAlloc[3], "a much longer line than before");
    EXPECT_EQ(s->pdwUFAlloc[3], 9u);
    // Frees the array as well as the lines, so a ppsLines pointer from an earlier answer is dead
    // after this.
    kt::capture::ClearAllocations(s);
    EXPECT_EQ(s->dwUFAllocCount, 0u);
    EXPECT_EQ(s->ppsUFAlloc, nullptr);
}

}  // namespace
}  // namespace kt::test
