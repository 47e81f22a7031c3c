// Rebuilding the input lines (code 9) after tokenising (code 4) on an
// instance opened as a host opens it: blank lines, quoted groups, the line
// limit, and the located postcode written in place of its token or at the
// end; and every memory failure of the rebuild, the user texts and the
// resolution.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kt_format.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/plain_memory_fixture.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_recreate_test {

using Lines = std::vector<std::string>;

class TokRecreate : public kt::test::LinespecHostTest {
protected:
    // Code 9 with the arguments; the lines of the address it gives (the
    // address is freed), or {"<null>"} when it gives none.
    Lines Recreate(uint32_t usePostcode, const char *postcode, uint32_t writePostcode,
                   StatusCode expected = KT_OK) {
        auto request = Make<TokRecreateRequest>(KT_TOK_RECREATE_ADDRESS);
        request.psPostcode = postcode;
        request.dwUsePostcode = usePostcode;
        request.dwWritePostcode = writePostcode;
        request.ptAddress = reinterpret_cast<FormattedAddress *>(&request);  // must be overwritten
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, expected);
        if (request.ptAddress == nullptr) return {"<null>"};
        Lines lines;
        for (uint32_t i = 0; i < KTFAddr_LineCount(request.ptAddress); ++i) {
            const FormattedLine &line = request.ptAddress->ptLines[i];
            EXPECT_EQ(line.qwFlags, 0u);
            lines.emplace_back(line.psText);
        }
        EXPECT_EQ(KTFAddr_VisibleElementCount(request.ptAddress), 0u);
        KTFAddr_Delete(request.ptAddress);
        return lines;
    }
};

TEST_F(TokRecreate, InputLinesComeBack) {
    const std::string a60(60, 'A');
    const std::string b60(60, 'B');
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"12,,34", {"12", "", "34"}},
        {"12", {"12"}},
        {",12", {"", "12"}},
        {"12,", {"12", ""}},
        {"12,,,34", {"12", "", "", "34"}},
        {",,", {"", "", ""}},
        // A quoted group stays on one line, its comma kept; quotes go.
        {"\"HIGH,LOW\",TOWN", {"HIGH,LOW", "TOWN"}},
        // A line keeps 95 characters (the opening quote counted).
        {"\"" + a60 + "," + b60 + "\"", {a60 + "," + std::string(33, 'B')}},
    };
    ASSERT_EQ(Open({}), KT_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Tokenise(c.text.c_str()), KT_OK);
        EXPECT_EQ(Recreate(0, nullptr, 0), c.lines);
    }
    // No input lines: no address, status 0.
    ASSERT_EQ(Tokenise(""), KT_OK);
    EXPECT_EQ(Recreate(0, nullptr, 0), Lines{"<null>"});
}

TEST_F(TokRecreate, PostcodeInPlaceOfItsToken) {
    ASSERT_EQ(Open({}), KT_OK);
    TokenisedAddress &address = Instance()->tAddress;
    const struct {
        const char *name;
        const char *prefix;
        const char *postcode;
        uint32_t use;
        uint32_t write;
        Lines lines;
    } cases[] = {
        {"written", "D", "12345", 1, 1, {"BERLIN", "D-12345"}},
        {"left out", "D", "12345", 1, 0, {"BERLIN", ""}},
        {"not used", "D", "12345", 0, 1, {"BERLIN", "10115"}},
        // No text given: the stored one; no prefix: no dash.
        {"stored text", "", nullptr, 1, 1, {"BERLIN", "10115"}},
        {"empty text", "", "", 1, 1, {"BERLIN", "10115"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Tokenise("BERLIN,10115"), KT_OK);
        ASSERT_EQ(address.dwTokenCount, 2u);
        address.dwPostcodeToken = 1;
        std::snprintf(address.sEuroPrefix, sizeof address.sEuroPrefix, "%s", c.prefix);
        std::snprintf(address.sPostcodeText, sizeof address.sPostcodeText, "10115");
        EXPECT_EQ(Recreate(c.use, c.postcode, c.write), c.lines);
    }
    // A text given replaces the stored one; an empty one keeps it.
    ASSERT_EQ(Tokenise("BERLIN,10115"), KT_OK);
    address.dwPostcodeToken = 1;
    EXPECT_EQ(Recreate(1, "12345", 0), (Lines{"BERLIN", ""}));
    EXPECT_STREQ(address.sPostcodeText, "12345");
    ASSERT_EQ(Tokenise("BERLIN,10115"), KT_OK);
    address.dwPostcodeToken = 1;
    std::snprintf(address.sPostcodeText, sizeof address.sPostcodeText, "99999");
    EXPECT_EQ(Recreate(1, "", 1), (Lines{"BERLIN", "99999"}));
}

// A postcode that no token stands for goes after the last line with text,
// or onto it when it is the last line.
TEST_F(TokRecreate, PostcodeNotWrittenByATokenGoesAtTheEnd) {
    ASSERT_EQ(Open({"", "S12"}), KT_OK);
    TokenisedAddress &address = Instance()->tAddress;
    ASSERT_EQ(Tokenise("BERLIN,,"), KT_OK);
    address.dwPostcodeToken = KT_TOK_NO_TOKEN;
    EXPECT_EQ(Recreate(1, "12345", 1), (Lines{"BERLIN", "12345", ""}));
    // The postcode token's masks lack the postcode bit (its line allows
    // only the street): its text stays, and the postcode ends the last line.
    ASSERT_EQ(Tokenise("BERLIN,10115"), KT_OK);
    address.dwPostcodeToken = 1;
    ASSERT_EQ(address.atTokens[1].qwFixedMask & KT_TOK_BIT_POSTCODE, 0u);
    ASSERT_EQ(address.atTokens[1].qwEngineMask & KT_TOK_BIT_POSTCODE, 0u);
    EXPECT_EQ(Recreate(1, "12345", 1), (Lines{"BERLIN", "10115 12345"}));
}

}  // namespace tok_recreate_test

namespace tok_recreate_test {

// Running out of memory at every step of the rebuild, the user texts and
// the resolution: -1001, nothing left allocated, the out pointer as it was
// and the slot unresolved.
class TokLinespecMemory : public kt::test::PlainAllocatorTest<kt::test::LinespecHostTest> {
protected:
    // Calls run with ever larger budgets above what is in use until it
    // succeeds; each failure must be -1001 and give back all it took.
    template <typename Run>
    void EveryBudget(Run run) {
        int failures = 0;
        for (uint64_t extra = 0;; extra += 8) {
            const uint64_t before = gdwUsedMemBytes;
            gdwMaxMemBytes = before + extra;
            const StatusCode status = run();
            gdwMaxMemBytes = 0xFFFFFFFFu;
            if (status == KT_OK) break;
            ++failures;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY) << extra;
            ASSERT_EQ(gdwUsedMemBytes, before) << extra;
            ASSERT_LT(extra, 1u << 16);
        }
        EXPECT_GT(failures, 2);
    }
};

TEST_F(TokLinespecMemory, RecreateTextsAndResolveGiveBackWhatTheyTook) {
    ASSERT_EQ(Open({"L11,O11", "#Street", "S12"}), KT_OK);
    ASSERT_EQ(Tokenise("LONDON,HIGH ST,,12"), KT_OK);
    FormattedAddress *kept = nullptr;
    EveryBudget([&] {
        auto request = Make<TokRecreateRequest>(KT_TOK_RECREATE_ADDRESS);
        FormattedAddress sentinel{};
        request.ptAddress = &sentinel;
        KTTOKAccess(&request.tHeader);
        if (request.tHeader.iStatus != KT_OK) {
            EXPECT_EQ(request.ptAddress, &sentinel);
        } else {
            kept = request.ptAddress;
        }
        return static_cast<StatusCode>(request.tHeader.iStatus);
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(KTFAddr_LineCount(kept), 4u);
    KTFAddr_Delete(kept);

    EveryBudget([&] {
        auto request = Make<TokInputTextsRequest>(KT_TOK_INPUT_LINE_TEXTS);
        KTTOKAccess(&request.tHeader);
        if (request.tHeader.iStatus != KT_OK) {
            EXPECT_EQ(request.ppsTexts, nullptr);
            EXPECT_EQ(request.dwLineCount, 0u);
        }
        TOKDestroyInputSpec(&request);
        return static_cast<StatusCode>(request.tHeader.iStatus);
    });

    DestroySpec(&Instance()->atLineSpecs[9]);
    EveryBudget([&] {
        const StatusCode status = TOKResolveInputSpec(Instance(), 9);
        if (status != KT_OK) {
            EXPECT_EQ(Instance()->atLineSpecs[9].ptLines, nullptr);
        }
        return status;
    });
    EXPECT_EQ(Instance()->atLineSpecs[9].dwResolved, 1u);
}

}  // namespace tok_recreate_test
