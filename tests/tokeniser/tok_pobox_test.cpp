// PO box settings and splitting as a host drives them: the specifiers
// built from the country data's PO box formats, then code 16 after a
// tokenising: descriptors with optional blanks and dots, the word-end
// test, any-word descriptors, optional numbers, empty descriptors, the
// PO box types, the marks of a PO box token and a full token table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "countrydata/scoring/cdf_scoring.h"
#include "tests/tokeniser/tok_core_fixture.h"

namespace tok_pobox_test {

using kt::test::IniText;

class TokPOBox : public kt::test::TokHostTest {
protected:
    // Loads the PO box formats (ini lines of the country's section) into
    // the country data and opens a GBR instance.
    void *OpenWithFormats(const std::string &formats) {
        IniText recognition("[TST]\n" + formats);
        EXPECT_TRUE(recognition.ok());
        EXPECT_EQ(kt::cdf::LoadRecognitionSettings(cd_, recognition.get(), ""), KT_OK);
        return OpenOk();
    }
    TokSplitPOBoxRequest SplitPOBoxCode(void *handle) {
        TokSplitPOBoxRequest request{};
        request.tHeader.dwFunction = KT_TOK_SPLIT_PO_BOX;
        request.tHeader.pvInstance = handle;
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        return request;
    }
    // The normalised texts of the tokens, a PO box token's with a leading "#".
    std::string Texts(void *handle) {
        const TokTokenArraysRequest arrays = Arrays(handle);
        std::string out;
        for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) {
            const Token &t = arrays.ptTokens[n];
            out += (n ? "|" : "") + std::string(t.iPoBoxFlag ? "#" : "") + t.sNormalised;
        }
        return out;
    }
    static const PostcodeSetting &Settings(void *handle) {
        return static_cast<TokeniserInstance *>(handle)->atSettings[9];
    }
};

struct SplitCase {
    const char *name;
    const char *formats;
    const char *address;
    const char *texts;
    uint32_t types;
};

constexpr const char *kPoBoxDigits = "POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:B12\n";

TEST_F(TokPOBox, SplitCasesAsOneTable) {
    const SplitCase cases[] = {
        {"OptionalBlankPresent", kPoBoxDigits, "PO BOX 12", "#12", 2},
        {"OptionalBlankAbsent", kPoBoxDigits, "POBOX 12", "#12", 2},
        {"DotsSkipped", kPoBoxDigits, "P.O. BOX 12", "#12", 2},
        {"RequiredBlankAbsent", "POBoxFormats=1\nPOBoxFormat1=DES:PO BOX\n+PAT:+d\n+OLT:B12\n", "POBOX 12",
         "POBOX 12", 0},
        {"LetterFollowsAtOnce", "POBoxFormats=1\nPOBoxFormat1=DES:POBOX\n+PAT:+d\n+OLT:B12\n", "POBOXES 3",
         "POBOXES 3", 0},
        {"PunctuationBeforeNumber", "POBoxFormats=1\nPOBoxFormat1=DES:POBOX\n+PAT:+d\n+OLT:B12\n", "POBOX-3", "#3",
         2},
        {"StartOnlyWord", "POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:B12\n+ALL:NO\n",
         "MAIN ST PO BOX 4", "MAIN ST PO BOX 4", 0},
        {"AnyWord", kPoBoxDigits, "MAIN ST PO BOX 4", "MAIN ST|#4", 2},
        {"AnyWordWithTextAfter", kPoBoxDigits, "MAIN ST PO BOX 4 NORTH", "MAIN ST|#4|NORTH", 2},
        {"NumberRequired", kPoBoxDigits, "PO BOX", "PO BOX", 0},
        {"NumberNotDigits", kPoBoxDigits, "PO BOX X1", "PO BOX X1", 0},
        {"NumberOptional", "POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:B12\n+OPT:YES\n", "PO BOX",
         "#", 2},
        {"NoPattern", "POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+OLT:B12\n", "PO BOX 7", "#|7", 2},
        {"EmptyDescriptor", "POBoxFormats=1\nPOBoxFormat1=PAT:+d\n+OLT:B12\n", "12 HIGH ST", "#12|HIGH ST", 2},
        {"SecondDescriptorVariant",
         "POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX,LOCKED?BAG\n+PAT:+d\n+OLT:B12\n", "LOCKED BAG 9", "#9", 2},
        {"TwoKinds",
         "POBoxFormats=2\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:B12\nPOBoxFormat2=DES:PRIVATE?BAG\n+PAT:+d\n"
         "+OLT:B14\n",
         "PO BOX 5,PRIVATE BAG 7", "#5|#7", 10},
    };
    for (const SplitCase &c : cases) {
        void *handle = OpenWithFormats(c.formats);
        ASSERT_EQ(Tokenise(handle, c.address), KT_OK) << c.name;
        const TokSplitPOBoxRequest result = SplitPOBoxCode(handle);
        EXPECT_EQ(Texts(handle), c.texts) << c.name;
        EXPECT_EQ(result.dwPoBoxTypes, c.types) << c.name;
        EXPECT_EQ(result.dwTokenCount, Arrays(handle).dwTokenCount) << c.name;
        Close(handle);
    }
}

TEST_F(TokPOBox, PoBoxTokenCarriesTheFormatsElementsAndMarks) {
    void *handle = OpenWithFormats("POBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:S11,B12\n");
    ASSERT_EQ(Tokenise(handle, "MAIN ST PO BOX 4"), KT_OK);
    SplitPOBoxCode(handle);
    const TokTokenArraysRequest arrays = Arrays(handle);
    ASSERT_EQ(arrays.dwTokenCount, 2u);
    const Token &before = arrays.ptTokens[0];
    const Token &box = arrays.ptTokens[1];
    EXPECT_EQ(before.iPoBoxFlag, 0);
    EXPECT_EQ(before.dwPreFlags & 1u, 0u);
    EXPECT_EQ(before.qwEngineMask, KT_TOK_ANY_ELEMENT);   // the first half keeps its elements (any)
    ASSERT_EQ(box.dwEngineCount, 2u);
    // Sorted: the street element (object 3) before the PO box (object 5);
    // the marks take the item of the format's first element (S11: item 0).
    EXPECT_EQ(box.atEngineElements[0].wObjectCode, 3u);
    EXPECT_EQ(box.atEngineElements[1].wObjectCode, 5u);
    EXPECT_EQ(box.atEngineElements[1].wTag, 1u);
    EXPECT_EQ(box.dwPreFlags, 1u);
    EXPECT_STREQ(box.sNormalised, "4");
}

TEST_F(TokPOBox, SpecifiersFollowTheFormats) {
    std::string olt33 = "+OLT:B11";
    for (int n = 0; n < 32; ++n) olt33 += ",S11";
    void *handle = OpenWithFormats("POBoxFormats=3\nPOBoxFormat1=DES:PO?BOX,BOX\n+PAT:+d\n+OLT:B12,S21\n+CTS:YES\n"
                                   "+ALL:NO\n+OPT:YES\nPOBoxFormat2=PAT:d\nPOBoxFormat3=DES:BAG\n" +
                                   olt33 + "\n");
    ASSERT_EQ(Tokenise(handle, "X"), KT_OK);
    const POBoxSetting &box = Settings(handle).tPOBox;
    ASSERT_EQ(box.qwSpecifierCount, 4u);
    uint64_t entries = 0;
    ASSERT_EQ(KTListEntries(box.hSpecifiers, &entries), KT_OK);
    ASSERT_EQ(entries, 4u);
    POBoxSpecifier s{};
    ASSERT_EQ(KTListGet(box.hSpecifiers, 1, &s), KT_OK);
    EXPECT_STREQ(s.sDescriptor, "BOX");
    EXPECT_STREQ(s.sPattern, "+d");
    EXPECT_EQ(s.dwLastElement, 1u);
    EXPECT_EQ(s.atElements[0].wObjectCode, 5u);
    EXPECT_EQ(s.atElements[0].wTag, 1u);
    EXPECT_EQ(s.atElements[1].wObjectCode, 3u);
    EXPECT_EQ(s.atElements[1].wLevel, 1u);
    EXPECT_EQ(s.dwAnyWord + s.dwCts * 2 + s.dwOptionalNumber * 4, 6u);
    // No descriptors and no elements: one empty specifier with one element
    // that names nothing.
    ASSERT_EQ(KTListGet(box.hSpecifiers, 2, &s), KT_OK);
    EXPECT_STREQ(s.sDescriptor, "");
    EXPECT_EQ(s.dwLastElement, 0u);
    EXPECT_EQ(s.atElements[0].wObjectCode, 0xffffu);
    EXPECT_EQ(s.atElements[0].wLevel, 0xffffu);
    EXPECT_EQ(s.atElements[0].wTag, 0xffffu);
    EXPECT_EQ(s.dwAnyWord, 1u);
    // More than 32 elements: the first 32 are kept.
    ASSERT_EQ(KTListGet(box.hSpecifiers, 3, &s), KT_OK);
    EXPECT_EQ(s.dwLastElement, 31u);
    EXPECT_EQ(s.atElements[31].wObjectCode, 3u);
}

TEST_F(TokPOBox, NoFormatsLeaveTheTokensAlone) {
    void *handle = OpenWithFormats("POBoxFormats=0\n");
    ASSERT_EQ(Tokenise(handle, "PO BOX 12"), KT_OK);
    EXPECT_EQ(Settings(handle).tPOBox.qwSpecifierCount, 0u);
    EXPECT_EQ(SplitPOBoxCode(handle).dwPoBoxTypes, 0u);
    EXPECT_EQ(Texts(handle), "PO BOX 12");
}

// With 32 tokens no split can be made: the token that holds the PO box
// among other words gets the marks and keeps its text.
TEST_F(TokPOBox, FullTokenTableMarksTheUnsplitToken) {
    for (const char *last : {"MAIN ST PO BOX 4", "PO BOX 4 MAIN ST"}) {
        void *handle = OpenWithFormats(kPoBoxDigits);
        std::string address;
        for (int n = 1; n <= 31; ++n) address += "X" + std::to_string(n) + ",";
        address += last;
        ASSERT_EQ(Tokenise(handle, address.c_str()), KT_OK);
        ASSERT_EQ(Arrays(handle).dwTokenCount, KT_TOK_MAX_TOKENS);
        const TokSplitPOBoxRequest result = SplitPOBoxCode(handle);
        EXPECT_EQ(result.dwTokenCount, KT_TOK_MAX_TOKENS) << last;
        EXPECT_EQ(result.dwPoBoxTypes, 2u) << last;
        const Token &t = Arrays(handle).ptTokens[31];
        EXPECT_STREQ(t.sNormalised, last);
        EXPECT_EQ(t.iPoBoxFlag, 1) << last;
        EXPECT_EQ(t.dwPreFlags & 0xf001u, 0x1001u) << last;
        Close(handle);
    }
}

}  // namespace tok_pobox_test
