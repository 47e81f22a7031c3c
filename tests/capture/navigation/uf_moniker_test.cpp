// Monikers written from a session's pick list and read back: the text
// form, the bodies of each type, the buffer limits and the reader's guards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_moniker.h"
#include "kt_status_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/moniker_writer.h"
#include "support/writers/picklist_builder.h"

namespace kt::test {
namespace {

// The six bytes that open the body of a moniker written with the fixture's session values: day 15
// (0x0F), month 3, year 2004 with the low byte first (0xD4 0x07 is 0x07D4), engine 3 and a flags
// byte of 0. Change it together with SetUp. A test that sets search flags can need another last
// byte.
const std::vector<uint8_t> kMonikerHeader2004 = {0x0F, 0x03, 0xD4, 0x07, 0x03, 0x00};

// What one call left behind: its status, the buffer read up to the first NUL, and the length as
// the call set it. Where a moniker was written the length counts the closing NUL, so 25 characters
// give 26.
struct Written {
    StatusCode status;
    std::string text;
    uint64_t length;
};

// A decoded record freed at the end of the test.
struct Decoded {
    // Starts zeroed because the destructor also runs after a refused text, when decoding may have
    // filled in nothing.
    DecodedMoniker record{};
    ~Decoded() { DestroyMoniker(&record); }
};

// Writing tests fill the session's root list through List, call Write and compare the text, or the
// bytes that Body takes out of it. Reading tests decode a written moniker or one put together with
// MonikerText and MonikerBody. The date, engine, country and search text come from the session, so
// a test that needs other values changes the session after SetUp and before Write.
class MonikerTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        UFInstance *s = Session();
        s->tDataDate[0] = 15;
        s->tDataDate[1] = 3;
        s->tDataDate[2] = 2004;
        s->dwCurrentEngineID = 3;
        std::strcpy(s->sCountryCode, "GBR");
        std::strcpy(s->sSearch, "abc");
    }
    // Builds directly on the session's root list, so the entries stay there when the temporary
    // builder is gone.
    PicklistBuilder List() { return PicklistBuilder(&Session()->tBase); }

    // Index -1 asks for the moniker of the whole list, 0 and up for that of one entry. The length
    // goes in as the room offered and comes back as the call leaves it. The buffer has one
    // character more than the call is told of, so the NUL stored afterwards lies outside the
    // offered room and a size of 0 still has a valid array.
    Written Write(int index, uint64_t size) {
        std::vector<char> buffer(size + 1, 'z');
        uint64_t length = size;
        const StatusCode status = MonikerFromAddress(buffer.data(), &length, Session(), index);
        buffer[size] = '\0';  // a buffer left untouched reads as its filling
        return {status, std::string(buffer.data()), length};
    }
    // The body bytes of a written moniker text.
    static std::vector<uint8_t> Body(const std::string &text) { return MonikerBytes(text.substr(5)); }
};

// The first vector is taken by value, so the shared header constant can be extended without being
// changed.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Worked examples ------------------------------------------------------------

TEST_F(MonikerTest, SearchMonikerWhenThePicklistDoesNotFit) {
    List().Entry().Score(95).Refs({1010, 1000});
    // The search body has 14 bytes, which encode to 20 characters; with the five in front and the
    // NUL that is 26. The list body would have 17 bytes (six of header, two of entry count, nine
    // of reference), so 24 characters and 30 in all.
    const Written w = Write(-1, 26);  // the search moniker just fits, the pick-list one does not
    ASSERT_EQ(w.status, KT_OK);
    EXPECT_EQ(w.text, "bSGBRDwPUBwMAYWJjAAAAAAA-");
    EXPECT_EQ(w.length, 26u);
    EXPECT_EQ(Body(w.text), (std::vector<uint8_t>{0x0F, 0x03, 0xD4, 0x07, 0x03, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00,
                                                  0x00, 0x00, 0x00}));
}

TEST_F(MonikerTest, EntryMonikerOfTwoReferences) {
    // The references are given high to low on purpose: the moniker holds them in ascending order.
    List().Entry().Score(95).Refs({1010, 1000});
    const Written w = Write(0, 64);
    ASSERT_EQ(w.status, KT_OK);
    EXPECT_EQ(w.text, "UOGBRDwPUBwMAAgCA_iAAoABfAA--");
    EXPECT_EQ(w.length, w.text.size() + 1);
    // After the count of 2 come the bits 10 and sixteen bits holding 1000, then 10 and sixteen
    // bits holding 10, the distance from 1000 to 1010. The 36 bits are filled up with zeros to
    // five bytes. The last three bytes are the empty range text, the score 95 (0x5F) and the empty
    // extra text.
    EXPECT_EQ(Body(w.text), Join(kMonikerHeader2004, {0x02, 0x00, 0x80, 0xFA, 0x20, 0x00, 0xA0, 0x00, 0x5F, 0x00}));
}

TEST_F(MonikerTest, ReferenceWithAliasAndRangeText) {
    LLDBuilder b("GBR");
    b.Object(3).Level(0, 700).Tag(1, "MAIN", 2).Tag(2, "OTHER");  // only matched tags become aliases
    b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1).Item().Numeric(2).Match("12");
    // With the range flag set, the matched text of the range item, 12, is stored as the range text
    // 0x31 0x32 0x00.
    List().Entry().Flags(KT_UF_ITEM_RANGE).Score(100).Refs({5}).Data(b.Build());
    const Written w = Write(0, 64);
    ASSERT_EQ(w.status, KT_OK);
    // The alias bits follow the reference bits without starting a new byte: in 0x66 the top two
    // bits finish the 5 and the other six already belong to the alias. The final 0x64 is the score
    // 100.
    const std::vector<uint8_t> reference = {0x01, 0x00, 0x80, 0x01, 0x66, 0x01, 0x90, 0x31, 0x32, 0x00, 0x64};
    // The added zero is the entry's empty extra text, which is not part of the reference itself.
    EXPECT_EQ(Body(w.text), Join(Join(kMonikerHeader2004, reference), {0x00}));
    // The test's own writer agrees with the format's bytes.
    EXPECT_EQ(MonikerBody(15, 3, 2004, 3, 0).Reference({5}, {{3, 0, 1, 2}}, "12", 100).Bytes(),
              Join(kMonikerHeader2004, reference));
}

TEST_F(MonikerTest, CountryMonikerReadsAsTypeD) {
    Decoded d;
    // This form has no type letter and no body, just the check character and the country; the
    // reader supplies the D and leaves date and engine at zero.
    ASSERT_EQ(MonikerDecode(&d.record, "3GBR"), KT_OK);
    EXPECT_EQ(d.record.cType, 'D');
    EXPECT_STREQ(d.record.sCountry, "GBR");
    EXPECT_EQ(d.record.tDate.dwYear, 0u);
    EXPECT_EQ(d.record.tDate.dwDay, 0u);
    EXPECT_EQ(d.record.dwEngineID, 0u);
}

// ---- Writing ---------------------------------------------------------------------

TEST_F(MonikerTest, SieveWritesAnEmptyMoniker) {
    // Replaces the fixture's engine 3. The empty text shows that a NUL was stored over the
    // filling, although the returned length of 0 does not count it.
    Session()->dwCurrentEngineID = 2;
    List().Entry().Refs({1});
    const Written w = Write(-1, 64);
    EXPECT_EQ(w.status, KT_OK);
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.length, 0u);
}

TEST_F(MonikerTest, NothingIsWrittenForAlteredDataOrAnEmptyList) {
    // The filling is still there, so not even a NUL was stored. For the altered entry the status
    // is KT_OK as well and the length keeps the 8 passed in, so neither tells a caller that there
    // is no moniker.
    EXPECT_EQ(Write(-1, 8).text, "zzzzzzzz") << "empty list";
    List().Entry().Flags(KT_UF_ITEM_ALTERED_DATA).Refs({1});
    for (int index : {-1, 0}) {
        SCOPED_TRACE(index);
        const Written w = Write(index, 8);
        EXPECT_EQ(w.status, KT_OK);
        EXPECT_EQ(w.text, "zzzzzzzz");
        EXPECT_EQ(w.length, 8u);
    }
}

TEST_F(MonikerTest, PicklistTooLongFallsBackToTheSearchUnlessRestricted) {
    List().Entry().Refs({1000, 1010});
    // Both cases use the size at which the search moniker just fits. With the restriction set
    // there is no fallback, and the caller gets the status and an empty text.
    const struct {
        uint32_t restrict;
        StatusCode status;
        const char *text;
    } cases[] = {{0, KT_OK, "bSGBRDwPUBwMAYWJjAAAAAAA-"}, {1, KT_ERR_UF_TOO_MANY, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.restrict);
        Session()->bRestrictInitialPicklist = c.restrict;
        const Written w = Write(-1, 26);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.text, c.text);
    }
}

// Sizes below the smallest moniker: an empty text where there is room for
// one, nothing at all for a size of 0; never a wrapped limit.
TEST_F(MonikerTest, BuffersTooSmallGiveAnEmptyText) {
    List().Entry().Refs({1000, 1010});
    // 25 is one short of the 26 that the search moniker needs, so for index -1 the fallback fails
    // too.
    const struct {
        uint64_t size;
        const char *text;
    } cases[] = {{25, ""}, {10, ""}, {3, ""}, {1, ""}, {0, ""}};
    for (int index : {-1, 0}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << index << " size " << c.size);
            const Written w = Write(index, c.size);
            EXPECT_EQ(w.status, KT_ERR_UF_MONIKER_TOO_LONG);
            EXPECT_EQ(w.text, c.text);
            EXPECT_EQ(w.length, 0u);
        }
    }
    // A size of 0: the buffer is not touched, not even by a NUL.
    char one[2] = "q";
    // Write stores a NUL behind the offered room, which for a size of 0 is the first character, so
    // it would hide a stray write. The direct call leaves the q visible.
    uint64_t length = 0;
    EXPECT_EQ(MonikerFromAddress(one, &length, Session(), -1), KT_ERR_UF_MONIKER_TOO_LONG);
    EXPECT_STREQ(one, "q");
}

// References travel as 31 bits: an entry naming a larger one has no entry
// moniker, and its pick list falls back to the search moniker.
TEST_F(MonikerTest, ReferenceBeyond31BitsIsNotWritten) {
    // 0x80000000 is one more than 0x7FFFFFFF, the largest value of 31 bits. With room for 200
    // characters, the too-long status for the entry comes from the reference and not from the
    // buffer.
    List().Entry().Refs({0x80000000ull});
    EXPECT_EQ(Write(0, 200).status, KT_ERR_UF_MONIKER_TOO_LONG);
    const Written w = Write(-1, 200);
    EXPECT_EQ(w.status, KT_OK);
    EXPECT_EQ(w.text[1], 'S');
}

TEST_F(MonikerTest, LongSearchTextsAreCutTo79) {
    List().Entry().Refs({0x80000000ull});  // forces the search moniker
    // The longest term gives way and gets a star in place of what it lost. In the second case 50 +
    // 1 + 29 is 80, one too many, so the 50 letters become 48 and a star: 49 + 1 + 29 is 79. In
    // the fourth, the 100 letters become 72 and a star between the three characters on either
    // side. In the last one the lone A disappears and 79 commas remain.
    const struct {
        std::string search;
        std::string stored;
    } cases[] = {
        {std::string(79, 'X'), std::string(79, 'X')},
        {std::string(50, 'A') + "," + std::string(29, 'B'), std::string(48, 'A') + "*," + std::string(29, 'B')},
        {std::string(90, 'A'), std::string(78, 'A') + "*"},
        {"AB," + std::string(100, 'C') + ",DE", "AB," + std::string(72, 'C') + "*,DE"},
        // Only commas: no term can give way, the text is cut.
        {std::string(120, ','), std::string(79, ',')},
        {"A" + std::string(119, ','), std::string(79, ',')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        std::snprintf(Session()->sSearch, sizeof Session()->sSearch, "%s", c.search.c_str());
        const Written w = Write(-1, 400);
        ASSERT_EQ(w.status, KT_OK);
        Decoded d;
        ASSERT_EQ(MonikerDecode(&d.record, w.text.c_str()), KT_OK);
        EXPECT_EQ(d.record.cType, 'S');
        EXPECT_EQ(std::string(d.record.u.tSearch.sText), c.stored);
    }
}

// A whole list read back: references in all three code rows, aliases of
// both value widths, a range text cut to 19 and each score.
TEST_F(MonikerTest, PicklistMonikerReadsBack) {
    // This search flag is what sets the flags byte to 1, both in the expected body and in the
    // record read back.
    Session()->dwSearchFlags = KT_UF_SEARCH_NO_PREMISE;
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_POSTCODE).Level(1, 900).Tag(3, "AB1", 300);
    // The first range item has an empty match; the range text comes from the second, whose 23
    // digits are cut to 19.
    b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1).Item().Numeric(2).Match("").Next().Numeric(4).Match(
        "12345678901234567890123");
    auto list = List();
    list.Entry().Flags(KT_UF_ITEM_EXP_RANGE).Score(40).Refs({3000000, 5, 200000}).Data(b.Build());
    list.Entry().Score(7).Refs({7});
    // 300 is 0x12C, so 0x2C, or 44, is what gets stored.
    list.Entry().Score(300);  // no references; scores keep their low eight bits
    const Written w = Write(-1, 400);
    ASSERT_EQ(w.status, KT_OK);
    ASSERT_EQ(w.text[1], 'M');
    MonikerBody expected(15, 3, 2004, 3, 1);
    // The list body carries its entry count before the references, which are expected in ascending
    // order within each entry but with the entries in list order.
    expected.U16(3)
        .Reference({5, 200000, 3000000}, {{4, 1, 3, 300}}, "1234567890123456789", 40)
        .Reference({7}, {}, "", 7)
        .Reference({}, {}, "", 300 & 0xff);
    // Compared with independently built bytes before decoding, so a mistake that writer and reader
    // share cannot cancel out.
    EXPECT_EQ(Body(w.text), expected.Bytes());

    Decoded d;
    ASSERT_EQ(MonikerDecode(&d.record, w.text.c_str()), KT_OK);
    EXPECT_EQ(d.record.byFlags, 1u);
    ASSERT_EQ(d.record.u.tList.dwCount, 3u);
    const MonikerReference &first = d.record.u.tList.ptReferences[0];
    ASSERT_EQ(first.dwCount, 3u);
    EXPECT_EQ(std::vector<uint64_t>(first.pdwDataObjects, first.pdwDataObjects + 3),
              (std::vector<uint64_t>{5, 200000, 3000000}));
    ASSERT_EQ(first.dwAliasCount, 1u);
    EXPECT_EQ(first.ptAliases[0].dwObjectCode, 4u);
    EXPECT_EQ(first.ptAliases[0].dwLevel, 1u);
    EXPECT_EQ(first.ptAliases[0].dwTag, 3u);
    EXPECT_EQ(first.ptAliases[0].dwMatchNum, 300u);
    EXPECT_STREQ(first.sRangeText, "1234567890123456789");
    EXPECT_EQ(first.dwScore, 40u);
    EXPECT_EQ(d.record.u.tList.ptReferences[1].pdwDataObjects[0], 7u);
    EXPECT_EQ(d.record.u.tList.ptReferences[2].dwCount, 0u);
    EXPECT_EQ(d.record.u.tList.ptReferences[2].dwScore, 300u & 0xff);
}

TEST_F(MonikerTest, InformationalEntryNamesTheEntrySteppedInto) {
    auto root = List();
    auto parent = root.Entry().Refs({42});
    PicklistBuilder children(parent.Children());
    children.Entry().Flags(KT_UF_ITEM_INFORMATIONAL);
    Picklist *child = parent.Children();
    // The link back to the parent entry is what gives the moniker its reference: 42 belongs to the
    // parent, while the informational entry has none.
    child->ptStepFrom = parent.get();
    // Differs from the session's own search text abc, so HIGH in the result must come from the
    // child list.
    std::strcpy(child->sSearch, "HIGH");
    Session()->ptCurrent = child;
    const Written w = Write(0, 200);
    ASSERT_EQ(w.status, KT_OK);
    Decoded d;
    ASSERT_EQ(MonikerDecode(&d.record, w.text.c_str()), KT_OK);
    EXPECT_EQ(d.record.cType, 'I');
    EXPECT_STREQ(d.record.u.tInformation.sText, "HIGH");
    ASSERT_EQ(d.record.u.tInformation.tReference.dwCount, 1u);
    EXPECT_EQ(d.record.u.tInformation.tReference.pdwDataObjects[0], 42u);
}

// ---- Reading ---------------------------------------------------------------------

TEST_F(MonikerTest, BadTextsAreRefused) {
    // The table below holds pointers into this string and unknownType, so both must outlive it and
    // stay unchanged.
    std::string wrongCheck = "bSGBRDwPUBwMAYWJjAAAAAAA-";
    wrongCheck[0] = 'c';
    const std::string unknownType = MonikerText('X', "GBR", MonikerBody(0, 0, 0, 0, 0).Bytes());
    const struct {
        const char *text;
        StatusCode decode;
        StatusCode header;
    } cases[] = {
        {nullptr, KT_ERR_UF_MONIKER_BLANK, KT_ERR_UF_MONIKER_BLANK},
        {"", KT_ERR_UF_MONIKER_BLANK, KT_ERR_UF_MONIKER_BLANK},
        {wrongCheck.c_str(), KT_ERR_UF_MONIKER_CHECK, KT_ERR_UF_MONIKER_CHECK},
        {"4GBR", KT_ERR_UF_MONIKER_CHECK, KT_ERR_UF_MONIKER_CHECK},
        {unknownType.c_str(), KT_ERR_UF_MONIKER_TYPE, KT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        Decoded d;
        EXPECT_EQ(MonikerDecode(&d.record, c.text), c.decode);
        DecodedMoniker header;
        // The header reader accepts the unknown letter X, while decoding refuses it: a good header
        // does not promise a readable body.
        EXPECT_EQ(MonikerHeaderInfo(&header, c.text), c.header);
    }
}

TEST_F(MonikerTest, HeaderInfoFillsTheHeadOnly) {
    DecodedMoniker header;
    // Without this the null check at the end would read an indeterminate pointer.
    std::memset(&header, 0, sizeof header);
    ASSERT_EQ(MonikerHeaderInfo(&header, "UOGBRDwPUBwMAAgCA_iAAoABfAA--"), KT_OK);
    EXPECT_EQ(header.cType, 'O');
    EXPECT_STREQ(header.sCountry, "GBR");
    EXPECT_EQ(header.tDate.dwDay, 15u);
    EXPECT_EQ(header.tDate.dwMonth, 3u);
    EXPECT_EQ(header.tDate.dwYear, 2004u);
    EXPECT_EQ(header.dwEngineID, 3u);
    EXPECT_EQ(header.u.tObject.tReference.pdwDataObjects, nullptr);  // nothing allocated
}

// Short bodies read as zeros and empty texts; long texts are cut to the
// record's fields.
TEST_F(MonikerTest, ShortAndLongBodiesAreRead) {
    Decoded shortBody;
    // The two bytes are day 1 and month 2; the year and all that follows are missing from the
    // body.
    ASSERT_EQ(MonikerDecode(&shortBody.record, MonikerText('S', "GBR", {0x01, 0x02}).c_str()), KT_OK);
    EXPECT_EQ(shortBody.record.tDate.dwDay, 1u);
    EXPECT_EQ(shortBody.record.tDate.dwYear, 0u);
    EXPECT_STREQ(shortBody.record.u.tSearch.sText, "");

    MonikerBody body(1, 1, 2000, 0, 0);
    body.Reference({9}, {}, std::string(30, 'R'), 1).Text(std::string(100, 'E'));
    Decoded longTexts;
    ASSERT_EQ(MonikerDecode(&longTexts.record, MonikerText('O', "GBR", body.Bytes()).c_str()), KT_OK);
    EXPECT_EQ(std::string(longTexts.record.u.tObject.tReference.sRangeText), std::string(19, 'R'));
    EXPECT_EQ(std::string(longTexts.record.u.tObject.sExtraText), std::string(79, 'E'));
}

// Counts are cut to what the bytes left can hold: a short moniker never
// asks for 65535 entries or references.
TEST_F(MonikerTest, CountsAreCutToTheBytesLeft) {
    MonikerBody list(0, 0, 0, 0, 0);
    // Ten bytes give two entries, reckoned at five bytes for the smallest entry.
    list.U16(0xffff).Raw(std::vector<uint8_t>(10, 0));
    Decoded m;
    ASSERT_EQ(MonikerDecode(&m.record, MonikerText('M', "GBR", list.Bytes()).c_str()), KT_OK);
    EXPECT_EQ(m.record.u.tList.dwCount, 2u);
    // 13 bytes after the count hold two entries, not three: the count's own
    // two bytes give no room.
    MonikerBody thirteen(0, 0, 0, 0, 0);
    // At five bytes an entry 13 gives two; counting the count's own two bytes as room would make
    // 15 and wrongly admit a third.
    thirteen.U16(0xffff).Raw(std::vector<uint8_t>(13, 0));
    Decoded t;
    ASSERT_EQ(MonikerDecode(&t.record, MonikerText('M', "GBR", thirteen.Bytes()).c_str()), KT_OK);
    EXPECT_EQ(t.record.u.tList.dwCount, 2u);

    MonikerBody object(0, 0, 0, 0, 0);
    // Five bytes are 40 bits, room for two references of 18 bits, the form in the two-reference
    // example, but not for three.
    object.U16(0xffff).Raw({0xff, 0xff, 0xff, 0xff, 0xff});
    Decoded o;
    ASSERT_EQ(MonikerDecode(&o.record, MonikerText('O', "GBR", object.Bytes()).c_str()), KT_OK);
    EXPECT_EQ(o.record.u.tObject.tReference.dwCount, 2u);
}

}  // namespace
}  // namespace kt::test
