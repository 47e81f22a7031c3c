// The session's layouts as a host reaches them through VODIZED: read from
// the layout configuration at SetCountry, described by Layout, chosen by
// index, named, grown past ten entries; the examples of the data set; the
// customer text; and the word to a verification engine of the layout chosen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/format/uf_layout.h"
#include "capture/uf_session_layouts.h"
#include "kt_capture.h"
#include "kt_status_countrydata.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/ini_text.h"

namespace {

using kt::test::BlockField;
using kt::test::FakeEngine;
using kt::test::IniText;

// The sections KTDefault, Label and KTFormatPreview, a section that makes
// no layout (no lines), and a section whose settings come with the key
// prefix of the data set.
constexpr const char *kLayoutListIni =
    "[KTDefault]\nComment=Standard view\nAddressLineCount=2\nAddressLine1=W30,S11\nAddressLine2=L11\n"
    "ReadOnlyAddress=1\nPaddingCharacter=42\n"
    "[Label]\nAddressLineCount=1\nAddressLine1=S11,L11\nAllowPartialAddress=0\nGBRAllowPartialAddress=1\n"
    "InvalidateAncillary=1\nCustomerInformation=CUST-7\n"
    "[KTFormatPreview]\nAddressLineCount=1\nAddressLine1=S11\n"
    "[Broken]\nComment=no lines\n";

template <typename Block>
Block LayoutListBlock(UFInstance *session, uint32_t code, uint64_t size, uint32_t version = 8) {
    Block block{};
    block.tHeader.qwSize = size;
    block.tHeader.dwVersion = version;
    block.tHeader.dwFunction = code;
    block.tHeader.pvInstance = session;
    return block;
}

class UFLayoutList : public kt::test::CaptureOpenTest {
protected:
    // Opens over the data set with the layout configuration given as a
    // host gives it to Open, and chooses the data set.
    void OpenWithLayouts(const std::string &layouts, const std::string &countryKeys = kt::test::CaptureCountryData()) {
        layouts_ = std::make_unique<IniText>(layouts);
        ASSERT_TRUE(layouts_->ok());
        InstallDataSet(countryKeys);
        ASSERT_EQ(Open(), KT_OK);
        Session()->hLayoutIni = layouts_->get();
        ASSERT_EQ(SetCountry("GBR"), KT_OK);
    }
    void TearDown() override {
        CloseSession();
        layouts_.reset();
        CaptureOpenTest::TearDown();
    }

    std::string Name(uint32_t index, std::string *comment = nullptr, uint32_t version = 8) {
        auto block = LayoutListBlock<UFLayoutNameRequest>(Session(), KT_UF_FN_LAYOUT_NAME,
                                                          version >= 8 ? KT_UF_LAYOUT_NAME_SIZE : KT_UF_LAYOUT_NAME_SIZE_V7,
                                                          version);
        char name[80] = "untouched";
        char text[256] = "untouched";
        block.dwIndex = index;
        block.psName = name;
        block.dwNameSize = sizeof name;
        block.psComment = text;
        block.dwCommentSize = sizeof text;
        if (VODIZED(&block.tHeader) != KT_OK) return "<failed>";
        if (comment != nullptr) *comment = text;
        return name;
    }
    StatusCode SetLayout(uint32_t index) {
        auto block = LayoutListBlock<UFSetLayoutRequest>(Session(), KT_UF_FN_SET_LAYOUT, KT_UF_SET_LAYOUT_SIZE);
        block.dwIndex = index;
        return VODIZED(&block.tHeader);
    }
    uint32_t Count() {
        auto block = LayoutListBlock<UFLayoutsRequest>(Session(), KT_UF_FN_LAYOUTS, KT_UF_LAYOUTS_SIZE);
        EXPECT_EQ(VODIZED(&block.tHeader), KT_OK);
        return block.dwCount;
    }

    std::unique_ptr<IniText> layouts_;
};

TEST_F(UFLayoutList, SectionsBecomeLayoutsAndKTDefaultIsCurrent) {
    OpenWithLayouts(kLayoutListIni);
    ASSERT_EQ(Count(), 3u);
    EXPECT_EQ(Name(0), "( Tessary standard layout )");
    std::string comment;
    EXPECT_EQ(Name(1, &comment), "< Default >");
    EXPECT_EQ(comment, "Standard view");
    EXPECT_EQ(Name(2), "Label");
    EXPECT_EQ(Session()->dwCurrentLayout, 1u);
    // The layout's customer text is the session's.
    ASSERT_NE(Session()->psCustomerInfo, nullptr);
    EXPECT_STREQ(Session()->psCustomerInfo, "CUST-7");
    // Choosing the data set again rebuilds the same list.
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(Name(2), "Label");
}

TEST_F(UFLayoutList, LayoutDescribesTheCurrentLayoutAndItsLines) {
    OpenWithLayouts(kLayoutListIni);
    auto block = LayoutListBlock<UFLayoutRequest>(Session(), KT_UF_FN_LAYOUT, KT_UF_LAYOUT_SIZE);
    char name[80] = "";
    block.psName = name;
    block.dwNameSize = sizeof name;
    ASSERT_EQ(VODIZED(&block.tHeader), KT_OK);
    EXPECT_STREQ(name, "< Default >");
    EXPECT_EQ(block.bEditable, 0u);  // ReadOnlyAddress=1
    EXPECT_EQ(block.bAllowPartialAddress, 1u);
    EXPECT_EQ(block.cPaddingCharacter, '*');
    ASSERT_EQ(block.dwLineCount, 2u);
    ASSERT_NE(block.ptLines, nullptr);
    EXPECT_EQ(block.ptLines[0].dwWidth, 30u);
    EXPECT_STREQ(block.ptLines[1].sLabel, "Town");
    EXPECT_EQ(block.ptLines[1].dwType, 0u);
    EXPECT_EQ(block.ptLines[1].bInvalidate, 0);

    // The next call replaces the array (ASan sees the old one freed once).
    ASSERT_EQ(SetLayout(2), KT_OK);
    ASSERT_EQ(VODIZED(&block.tHeader), KT_OK);
    EXPECT_STREQ(name, "Label");
    EXPECT_EQ(block.bEditable, 1u);
    // The prefixed key is read before the plain one.
    EXPECT_EQ(block.bAllowPartialAddress, 1u);
    EXPECT_EQ(block.dwLineCount, 1u);
}

TEST_F(UFLayoutList, IndexesOutsideTheListAreRefused) {
    OpenWithLayouts(kLayoutListIni);
    EXPECT_EQ(SetLayout(3), KT_ERR_UF_BAD_LAYOUT);  // equal to the count
    EXPECT_EQ(Session()->dwCurrentLayout, 1u);
    EXPECT_EQ(SetLayout(0), KT_OK);
    EXPECT_EQ(Session()->dwCurrentLayout, 0u);
    EXPECT_EQ(Name(3), "<failed>");
    // A block of version 7 has no comment: the buffer stays untouched.
    std::string comment;
    EXPECT_EQ(Name(1, &comment, 7), "< Default >");
    EXPECT_EQ(comment, "untouched");
}

TEST_F(UFLayoutList, TheListGrowsTenEntriesAtATime) {
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "[Layout" + std::to_string(i) + "]\nAddressLineCount=1\nAddressLine1=S11\n";
    OpenWithLayouts(many);
    ASSERT_EQ(Count(), 26u);
    for (uint32_t i = 1; i < 26; ++i) EXPECT_EQ(Name(i), "Layout" + std::to_string(i - 1));
    EXPECT_EQ(SetLayout(25), KT_OK);
}

TEST_F(UFLayoutList, LayoutsWithoutADataSetAreRefused) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    auto count = LayoutListBlock<UFLayoutsRequest>(Session(), KT_UF_FN_LAYOUTS, KT_UF_LAYOUTS_SIZE);
    EXPECT_EQ(VODIZED(&count.tHeader), KT_ERR_UF_FUNCTION_FORWARDED);
    auto layout = LayoutListBlock<UFLayoutRequest>(Session(), KT_UF_FN_LAYOUT, KT_UF_LAYOUT_SIZE);
    EXPECT_EQ(VODIZED(&layout.tHeader), KT_ERR_UF_FUNCTION_FORWARDED);
    // A name asked for before a data set reads the layouts, but the data
    // set's own entry has nothing to describe yet.
    auto name = LayoutListBlock<UFNameLayoutRequest>(Session(), KT_UF_FN_NAME_LAYOUT, KT_UF_NAME_LAYOUT_SIZE);
    name.psName = "";
    VODIZED(&name.tHeader);
    EXPECT_EQ(VODIZED(&layout.tHeader), KT_ERR_UF_FUNCTION_FORWARDED);
}

// SetLayout tells a verification engine the new layout, once per change;
// other engines are not told.
TEST_F(UFLayoutList, AVerificationEngineIsToldTheLayoutChosen) {
    OpenWithLayouts(kLayoutListIni);
    struct Case {
        uint64_t engine;
        uint32_t index;
        bool told;
    } cases[] = {{KT_UF_ENGINE_VERIFY_BATCH, 2, true},
                 {KT_UF_ENGINE_VERIFY_BATCH, 1, false},  // no change
                 {KT_UF_ENGINE_VERIFY, 2, true},
                 {1, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine);
        FakeEngine engine(c.engine);
        ASSERT_EQ(SetLayout(1), KT_OK);
        Session()->dwCurrentEngineID = c.engine;
        Session()->pvEngineInstance = engine.Instance();
        EXPECT_EQ(SetLayout(c.index), KT_OK);
        ASSERT_EQ(engine.Received().size(), c.told ? 1u : 0u);
        if (c.told) {
            const auto &block = engine.Received()[0];
            EXPECT_EQ(block.code, KT_UFE_SET_LAYOUT);
            EXPECT_EQ(block.bytes.size(), KT_UFE_LAYOUT_SIZE);
            EXPECT_EQ(BlockField<uint32_t>(block, 8), 6u);  // version
            EXPECT_EQ(block.instance, engine.Instance());
            EXPECT_EQ(BlockField<FormatSpec *>(block, 32), Session()->ptLayouts[c.index].ptSpec);
        }
        Session()->dwCurrentEngineID = 0;
        Session()->pvEngineInstance = nullptr;
    }
    // The engine's status is the answer.
    FakeEngine engine(KT_UF_ENGINE_VERIFY_BATCH);
    engine.Answer(KT_UFE_SET_LAYOUT, KT_ERR_UF_BAD_INDEX);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_VERIFY_BATCH;
    Session()->pvEngineInstance = engine.Instance();
    EXPECT_EQ(SetLayout(0), KT_ERR_UF_BAD_INDEX);
    Session()->dwCurrentEngineID = 0;
    Session()->pvEngineInstance = nullptr;
}

TEST_F(UFLayoutList, ExamplesComeFromTheDataSet) {
    OpenWithLayouts(kLayoutListIni, kt::test::CaptureCountryData() + "ExampleAddress1=Town house\n+S11:High Street\n");
    auto count = LayoutListBlock<UFExamplesRequest>(Session(), KT_UF_FN_EXAMPLES, KT_UF_EXAMPLES_SIZE);
    ASSERT_EQ(VODIZED(&count.tHeader), KT_OK);
    ASSERT_EQ(count.dwCount, 2u);  // the blank address and one example
    char description[40] = "";
    auto example = LayoutListBlock<UFExampleRequest>(Session(), KT_UF_FN_EXAMPLE, KT_UF_EXAMPLE_SIZE);
    example.psDescription = description;
    example.dwDescriptionSize = sizeof description;
    example.dwIndex = 1;
    Session()->dwAddressIndex = 4;
    ASSERT_EQ(VODIZED(&example.tHeader), KT_OK);
    EXPECT_STREQ(description, "Town house");
    ASSERT_NE(example.ptAddress, nullptr);
    EXPECT_NE(example.ptAddress->ptData, nullptr);
    EXPECT_EQ(Session()->dwAddressIndex, -1);
    example.dwIndex = 2;
    EXPECT_EQ(VODIZED(&example.tHeader), KT_ERR_CDF_NO_EXAMPLE);
}

TEST_F(UFLayoutList, CustomerTextIsCopiedAndReplaced) {
    OpenWithLayouts("[Plain]\nAddressLineCount=1\nAddressLine1=S11\n");
    EXPECT_EQ(Session()->psCustomerInfo, nullptr);
    auto block = LayoutListBlock<UFCustomerRequest>(Session(), KT_UF_FN_CUSTOMER, KT_UF_CUSTOMER_SIZE);
    std::string text = "ACME 42";
    block.psCustomerInfo = text.c_str();
    ASSERT_EQ(VODIZED(&block.tHeader), KT_OK);
    text = "changed";
    EXPECT_STREQ(Session()->psCustomerInfo, "ACME 42");
    block.psCustomerInfo = "";
    ASSERT_EQ(VODIZED(&block.tHeader), KT_OK);
    EXPECT_STREQ(Session()->psCustomerInfo, "");
}

}  // namespace
