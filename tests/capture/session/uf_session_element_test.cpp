// Elements and Element over a small data set's address model: the count of
// the model's items, each item's name with its sub-items, and its value in
// an address record made readable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture/uf_session.h"
#include "kt_capture.h"
#include "kt_countrydata.h"
#include "support/capture/capture_fixture.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"

namespace kt::test {
namespace {

// Premise number, street name (two sub-items) and type, town.
constexpr const char *kElementCountry =
    "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 S11 S12 L11\nAddressLineCount=1\n"
    "PremiseLevels=1,1\n+Number\n"
    "StreetLevels=1,2\n+Name[a]Main[b]Second,Type\n"
    "PlaceLevels=1,1\n+Town\n";

// Element numbers of the model above, in the order Elements counts them.
constexpr uint32_t kElementPremise = 0;
// The sub-items Main and Second take no number of their own, so Type follows directly at 2 and
// Town at 3.
constexpr uint32_t kElementStreetName = 1;
constexpr uint32_t kElementStreetType = 2;
constexpr uint32_t kElementTown = 3;

// Runs the capture functions directly on a session built here, without VODIZED or Open, so SetUp
// itself has to put the loaded country data into the session's hCDF.
class UFSessionElementTest : public CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        session_ = std::make_unique<CaptureSession>();
        text_ = std::make_unique<IniText>(kElementCountry);
        (*session_)->hCDF = CreateLoaded(*text_, "TST");
        // A fatal failure in SetUp keeps the test body from running, so no test starts without
        // country data.
        ASSERT_NE((*session_)->hCDF, nullptr);
    }
    // The order matters: the handle slot is emptied before the session is destroyed, and the text
    // and the base fixture go only after the session.
    void TearDown() override {
        (*session_)->hCDF = nullptr;
        session_.reset();
        text_.reset();
        CountryDataTest::TearDown();
    }
    UFInstance *Session() { return session_->get(); }

    struct Answer {
        StatusCode status;
        std::string name;
        std::string value;
    };
    // Asks for one element and copies both buffers into strings, which outlive the locals.
    // valueSize is the size the request claims and must not exceed the 64 bytes of value; with 5,
    // four characters and the terminator fit.
    Answer Element(const AddressRecord *record, uint32_t element, uint32_t valueSize = 64) {
        // Both buffers start with a marker, so a test can tell a buffer that was emptied from one
        // that was never written.
        char name[64] = "untouched";
        char value[64] = "untouched";
        UFElementRequest request{};
        request.tHeader.qwSize = KT_UF_ELEMENT_SIZE;
        request.tHeader.dwFunction = KT_UF_FN_ELEMENT;
        request.tHeader.pvInstance = Session();
        request.ptAddress = const_cast<AddressRecord *>(record);
        request.dwElement = element;
        request.psName = name;
        request.dwNameSize = sizeof name;
        request.psValue = value;
        request.dwValueSize = valueSize;
        const StatusCode status = capture::UFGetElement(Session(), &request);
        // Holds for every call made through this helper, refused ones included: the block's status
        // and the return value must agree.
        EXPECT_EQ(request.tHeader.iStatus, status);
        return {status, name, value};
    }

    std::unique_ptr<IniText> text_;
    std::unique_ptr<CaptureSession> session_;
};

TEST_F(UFSessionElementTest, ElementsCountsEveryItemOfTheModel) {
    UFValueRequest request{};
    request.tHeader.qwSize = KT_UF_VALUE_SIZE;
    EXPECT_EQ(capture::UFCountElements(Session(), &request), KT_OK);
    // Premise number, street name and type, town.
    EXPECT_EQ(request.dwValue, 4u);

    // The block still holds 4 from the first call, so the 0 below shows that the count is written
    // even without country data.
    Session()->hCDF = nullptr;
    EXPECT_EQ(capture::UFCountElements(Session(), &request), KT_OK);
    EXPECT_EQ(request.dwValue, 0u);
}

TEST_F(UFSessionElementTest, NamesAndReadableValues) {
    LLDBuilder builder("TST");
    builder.Object(KT_OBJ_PREMISE).Level(0, 100).Tag(0, "12");
    // The literal is split because B, C, D and E are hex digits and would otherwise join the
    // escape before them. In the readable value the first \x05 opens the bracket, the second
    // becomes a comma, \x0b a slash and \x11 an underscore, and the bracket is closed at the end.
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "A\x05" "B\x05" "C\x0b" "D\x11" "E").Tag(1, "ROAD");
    LLDPtr address = builder.Build();
    AddressRecord record{};
    // The record only borrows the address, so the builder's result must stay alive for as long as
    // Element is called with it.
    record.ptData = address.get();

    const struct {
        uint32_t element;
        const char *name;
        const char *value;
    } cases[] = {
        {kElementPremise, "Number", "12"},
        {kElementStreetName, "Name (Main, Second)", "A(B,C/D_E)"},
        {kElementStreetType, "Type", "ROAD"},
        {kElementTown, "Town", ""},  // not in the address: emptied
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const Answer answer = Element(&record, c.element);
        EXPECT_EQ(answer.status, KT_OK);
        EXPECT_EQ(answer.name, c.name);
        EXPECT_EQ(answer.value, c.value);
    }
    // Cut to the caller's buffer, the closing bracket with it.
    EXPECT_EQ(Element(&record, kElementStreetName, 5).value, "A(B,");
}

TEST_F(UFSessionElementTest, RangeItemsGiveTheirMember) {
    LLDBuilder builder("TST");
    auto range = builder.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1);
    range.Item().Numeric(12).Element(KT_OBJ_PREMISE, 0, 0);
    LLDPtr address = builder.Build();
    AddressRecord record{};
    record.ptData = address.get();
    char expected[64] = "";
    const RangeObject *object = address->pptObj[0]->pptLevel[0]->ptRange;
    // The expected text comes from the range formatter itself, so the test checks that Element
    // gives the same text and not how a member is written.
    ASSERT_EQ(KTCDF_FormatRangeItem(Session()->hCDF, &object->tFirst, object, expected, sizeof expected), KT_OK);
    // Without this, an empty text on both sides would pass the comparison below.
    ASSERT_STRNE(expected, "");
    EXPECT_EQ(Element(&record, kElementPremise).value, expected);
    // The range stands for the premise only.
    EXPECT_EQ(Element(&record, kElementStreetName).value, "");
}

TEST_F(UFSessionElementTest, WithoutAnAddressOrPastTheLast) {
    // A record without data is refused just like a null record, and the name buffer is not written
    // either.
    AddressRecord empty{};
    EXPECT_EQ(Element(nullptr, kElementPremise).status, KT_ERR_UF_NO_ADDRESS);
    const Answer none = Element(&empty, kElementPremise);
    EXPECT_EQ(none.status, KT_ERR_UF_NO_ADDRESS);
    EXPECT_EQ(none.name, "untouched");

    LLDBuilder builder("TST");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
    LLDPtr address = builder.Build();
    AddressRecord record{};
    record.ptData = address.get();
    // The address is real here, so only the number is out of range. The status is still KT_OK and
    // neither buffer is written, unlike an element of the model that the address lacks, whose
    // value is emptied.
    const Answer past = Element(&record, 1000);
    EXPECT_EQ(past.status, KT_OK);
    EXPECT_EQ(past.name, "untouched");
    EXPECT_EQ(past.value, "untouched");
}

}  // namespace
}  // namespace kt::test
