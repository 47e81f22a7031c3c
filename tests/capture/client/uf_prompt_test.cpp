// Prompts below the root (the levels offered by country group, the range
// prompts, the 100-character cut), the step-level element bytes of message
// 2005, and Prompt at the root as a host asks for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/client/uf_prompt.h"
#include "capture/format/uf_format.h"
#include "capture/uf_session.h"
#include "capture/uf_session_hooks.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_status_comms.h"
#include "support/capture/capture_engine_fixture.h"
#include "support/writers/hex_bytes.h"
#include "support/ini_text.h"
#include "support/writers/picklist_builder.h"

namespace kt::test {
namespace {

using capture::PromptCountryKey;

// One street level, two premise levels, two organisation levels, one PO
// box level; no place, person or postcode levels.
constexpr const char *kPromptCountry =
    "[XYZ]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 S11\nAddressLineCount=1\n"
    "StreetLevels=1,1\n+Street\nPremiseLevels=2,1,1\n+Number\n+Flat\n"
    "OrganisationLevels=2,1,1\n+Name\n+Department\nPOBoxLevels=1,1\n+Box\n";

// Loads a small made-up country into the session, steps into an entry with known address data and
// checks the prompt and element bytes that follow from it. The prompt is read in two ways: from
// the session after the elements are built, and from a prompt request as a host sends it. Both
// share the session's sPrompt, and a text left there is reused, so loops blank it between cases.
// The current list decides whether a prompt is made for the root or for a level below it.
class UFPromptTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        capture::RegisterCaptureFramework();
        text_ = std::make_unique<IniText>(kPromptCountry);
        // The text is held in a member so that it outlives the country data made from it; the
        // teardown deletes the data first.
        ASSERT_EQ(kt::cdf::CreateCountryData(&Session()->hCDF, text_->get(), "XYZ", nullptr, 0, nullptr), KT_OK);
        Session()->bHandling = 1;
    }
    void TearDown() override {
        Session()->ptCurrent = &Session()->tBase;
        KTCDF_Delete(Session()->hCDF);
        // Set to null after the delete, so that the base teardown does not meet a handle that is
        // already gone.
        Session()->hCDF = nullptr;
        capture::ClearAllocations(Session());
        text_.reset();
        CaptureEngineTest::TearDown();
    }

    // Makes the current list the child list of a root entry holding lld.
    PicklistItem *StepInto(LLDPtr lld, uint64_t flags = 0) {
        PicklistBuilder root(&Session()->tBase);
        PicklistItem *from = root.Entry("from").Flags(flags).Data(std::move(lld)).get();
        // The child list has no entries of its own. What is known comes from the data of the entry
        // it was stepped from, and that data may be null, in which case the list's matched
        // elements are used.
        from->tChild.ptStepFrom = from;
        from->tChild.ptParent = &Session()->tBase;
        Session()->ptCurrent = &from->tChild;
        return from;
    }

    // Prompt as a host asks for it: the line handed out, or "(none)".
    std::string HostPrompt() {
        auto prompt = Block<UFEnginePromptRequest>(KT_UF_FN_PROMPT, sizeof(UFEnginePromptRequest));
        // Checked with EXPECT because ASSERT returns without a value and so cannot be used in a
        // function that returns a string.
        EXPECT_EQ(capture::UFPrompt(Session(), &prompt.tHeader), KT_OK);
        if (prompt.qwLineCount == 0) return "(none)";
        EXPECT_EQ(prompt.qwLineCount, 1u);
        // The size handed out leaves out the terminating zero.
        EXPECT_EQ(prompt.pqwLineSizes[0], std::strlen(prompt.ppsLines[0]));
        return prompt.ppsLines[0];
    }

    std::unique_ptr<IniText> text_;
};

// ---- Levels offered and their prompt ------------------------------------------

struct LevelsCase {
    const char *name;
    // Chooses only the wording group. The levels come from the loaded test country in every case,
    // so DEU and USA are offered from the same set.
    uint64_t country;
    uint32_t picklistConfig;
    void (*data)(LLDBuilder &);
    const char *prompt;
    // A two-byte count, low byte first, then six bytes for each element. With only the street
    // known the count is 5: two premise levels, two organisation levels and one PO box level.
    const char *body;  // hex of the elements written
};

void PromptStreetOnly(LLDBuilder &b) { b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH"); }
// The second tag is what turns the USA prompt into the one for a box number; the elements offered
// stay the same as for a plain street.
void PromptStreetTag1(LLDBuilder &b) { b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "MAIN").Tag(1, "ST"); }
void PromptStreetAndPremise(LLDBuilder &b) {
    PromptStreetOnly(b);
    b.Object(KT_OBJ_PREMISE).Level(0, 200).Tag(0, "1");
}
// The organisation is known only at level 1, yet level 0 is not offered either: levels above a
// known one count as settled.
void PromptEverythingKnown(LLDBuilder &b) {
    PromptStreetOnly(b);
    b.Object(KT_OBJ_PREMISE).Level(0, 200).Tag(0, "1");
    b.Object(KT_OBJ_PREMISE).Level(1, 210).Tag(0, "A");
    b.Object(KT_OBJ_ORGANISATION).Level(1, 220).Tag(0, "SALES");
    b.Object(KT_OBJ_POBOX).Level(0, 230).Tag(0, "7");
}

TEST_F(UFPromptTest, LevelsBelowTheKnownDataGiveElementsAndPrompt) {
    const LevelsCase cases[] = {
        {"default group: PO box offered, not named", PromptCountryKey("XYZ"), 0, PromptStreetOnly,
         "Enter building number/name or organisation",
         "0500 0000 0000 FFFF 0000 0100 FFFF 0200 0000 FFFF 0200 0100 FFFF 0500 0000 FFFF"},
        {"USA with street tag 1", PromptCountryKey("USA"), 0, PromptStreetTag1, "Enter box number",
         "0500 0000 0000 FFFF 0000 0100 FFFF 0200 0000 FFFF 0200 0100 FFFF 0500 0000 FFFF"},
        {"nothing left to offer", PromptCountryKey("XYZ"), 0, PromptEverythingKnown, "Enter selection", "0000"},
        {"Europe names no second premise level", PromptCountryKey("DEU"), 0, PromptStreetAndPremise,
         "Enter organisation",
         "0400 0000 0100 FFFF 0200 0000 FFFF 0200 0100 FFFF 0500 0000 FFFF"},
        {"FRA names the PO box: three joined", PromptCountryKey("FRA"), 0, PromptStreetOnly,
         "Enter building number, organisation or PO Box",
         "0500 0000 0000 FFFF 0000 0100 FFFF 0200 0000 FFFF 0200 0100 FFFF 0500 0000 FFFF"},
        {"configuration 1 offers one level each", PromptCountryKey("GBR"), 1, PromptStreetOnly,
         "Enter building number/name or organisation", "0300 0000 0000 FFFF 0200 0000 FFFF 0500 0000 FFFF"},
    };
    for (const LevelsCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session()->dwCountryKey = c.country;
        Session()->wPicklistConfig = c.picklistConfig;
        LLDBuilder builder;
        c.data(builder);
        StepInto(builder.Build());

        // The count is an upper bound, so the buffer may be larger than what is written. The 3
        // extra bytes are for the offset at which writing starts, and the 0xEE filling shows which
        // bytes were touched.
        std::vector<uint8_t> body(2 + 6 * capture::CountStepLevelElements(Session()) + 3, 0xEE);
        size_t position = 3;  // elements follow what the caller wrote before
        ASSERT_EQ(capture::BuildStepLevelElements(Session(), body.data(), body.size(), &position, nullptr, 0), KT_OK);
        const std::string written(body.begin() + 3, body.begin() + static_cast<long>(position));
        EXPECT_EQ(written, HexBytes(c.body));
        // The bytes before the starting position belong to the caller and must be left as they
        // were.
        EXPECT_EQ(body[0], 0xEE);
        EXPECT_STREQ(Session()->sPrompt, c.prompt);
        EXPECT_EQ(Session()->dwPromptLen, std::strlen(c.prompt));
        // Prompt reuses the prompt the elements left.
        EXPECT_EQ(HostPrompt(), c.prompt);

        ClearMatchHead(&Session()->tBase);
        // Clearing the root list removed the entry whose child list was current, so the current
        // list must move back to the root.
        Session()->ptCurrent = &Session()->tBase;
        // Without this the next case could be answered with the prompt of this one, because a
        // prompt that is still present is reused.
        Session()->sPrompt[0] = '\0';
    }
}

TEST_F(UFPromptTest, ElementsThatDoNotFitWriteNothing) {
    Session()->dwCountryKey = PromptCountryKey("XYZ");
    LLDBuilder builder;
    PromptStreetOnly(builder);
    StepInto(builder.Build());
    // Needs 2 + 6 * 5 = 32 bytes but has only 26.
    std::vector<uint8_t> body(2 + 6 * 4, 0xEE);  // room for four of the five
    size_t position = 0;
    EXPECT_EQ(capture::BuildStepLevelElements(Session(), body.data(), body.size(), &position, nullptr, 0),
              KT_ERR_COMMS_TOO_LARGE);
    // The position does not move and not even the count is written, so a caller can go on with its
    // message as it was.
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(body[0], 0xEE);
    // All six levels of the country are counted, including the street that is already known, while
    // only five elements would be written.
    EXPECT_EQ(capture::CountStepLevelElements(Session()), 6u);
}

TEST_F(UFPromptTest, KnownDataFallsBackToMatchedElements) {
    // No address at the step-from entry: the list's matched elements (a
    // street of level 0 with item 1) stand for the known data.
    Session()->dwCountryKey = PromptCountryKey("USA");
    StepInto(nullptr);
    UFMatchedElement street{KT_OBJ_STREET, 0, 1};
    Session()->ptCurrent->ptMatchedElem = &street;
    Session()->ptCurrent->dwMatchedElem = 1;
    // Without a buffer or a position only the prompt is built. Item 1 of the matched street has
    // the same effect as street tag 1 in the data: the USA prompt asks for the box number.
    EXPECT_EQ(capture::BuildStepLevelElements(Session(), nullptr, 0, nullptr, nullptr, 1), KT_OK);
    EXPECT_STREQ(Session()->sPrompt, "Enter box number");
    // The element is a local variable, so it is taken off the list before anything clears that
    // list.
    Session()->ptCurrent->ptMatchedElem = nullptr;
    Session()->ptCurrent->dwMatchedElem = 0;
}

// ---- Range prompts --------------------------------------------------------------

TEST_F(UFPromptTest, RangeEntryPromptsForTheElementOfItsFirstItem) {
    struct RangeCase {
        uint64_t country;
        uint32_t object, level;
        uint64_t flags;
        const char *prompt;
    } cases[] = {
        {PromptCountryKey("GBR"), KT_OBJ_PREMISE, 1, 0, "Enter flat/unit number"},
        {PromptCountryKey("USA"), KT_OBJ_PREMISE, 1, 0, "Enter apartment/unit number"},
        {PromptCountryKey("GBR"), KT_OBJ_PREMISE, 0, 0, "Enter building number"},
        {PromptCountryKey("GBR"), KT_OBJ_POBOX, 0, 0, "Enter PO box number"},
        {PromptCountryKey("GBR"), KT_OBJ_STREET, 0, 0, "Enter selection"},
        {PromptCountryKey("GBR"), KT_OBJ_PREMISE, 0, KT_UF_ITEM_PERSON, "Enter building number or person"},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.prompt);
        Session()->dwCountryKey = c.country;
        LLDBuilder builder;
        PromptStreetOnly(builder);
        // The range's first item names the element asked for, here for example premise level 1, a
        // flat. An element without a range prompt of its own, such as a street, gives the general
        // text.
        builder.Object(KT_OBJ_RANGE).Level(0, 300).Range().Item().Numeric(1).Step(2).Element(c.object, c.level);
        StepInto(builder.Build(), KT_UF_ITEM_RANGE | c.flags);
        EXPECT_EQ(HostPrompt(), c.prompt);
        ClearMatchHead(&Session()->tBase);
        Session()->ptCurrent = &Session()->tBase;
        Session()->sPrompt[0] = '\0';
    }
}

TEST_F(UFPromptTest, PromptIsCutAtOneHundredCharacters) {
    // 156 characters in all, well past the limit.
    const std::string longText = "Enter " + std::string(150, 'x');
    std::memset(Session()->sPrompt, '#', sizeof Session()->sPrompt);
    capture::SetPrompt(longText.c_str(), Session());
    EXPECT_EQ(Session()->dwPromptLen, 100u);
    EXPECT_EQ(std::string(Session()->sPrompt), longText.substr(0, 100));
    // The text fills places 0 to 99 and the terminator place 100, so place 101 must still hold the
    // filling.
    EXPECT_EQ(Session()->sPrompt[101], '#');  // nothing written past the terminator
}

// ---- At the root ----------------------------------------------------------------

TEST_F(UFPromptTest, RootPromptIsTheGenericTextOrTheSieveEngines) {
    Use(KT_UF_ENGINE_VERIFY);
    EXPECT_EQ(HostPrompt(), "Enter the address to search for");
    // For this engine the root prompt is a fixed text, so no request may reach the engine.
    EXPECT_TRUE(verify_.Received().empty());

    Use(KT_UF_ENGINE_SIEVE);
    // The answer is set up before the call, since at the root this engine is asked for the prompt
    // itself.
    sieve_.Answer(KT_UFE_GET_PROMPT, KT_OK);
    auto prompt = Block<UFEnginePromptRequest>(KT_UF_FN_PROMPT, sizeof(UFEnginePromptRequest));
    EXPECT_EQ(capture::UFPrompt(Session(), &prompt.tHeader), KT_OK);
    EXPECT_EQ(sieve_.Codes(), std::vector<uint32_t>{KT_UFE_GET_PROMPT});
    EXPECT_EQ(prompt.qwLineCount, 0u);  // the engine's answer stands
}

TEST_F(UFPromptTest, HiddenFirstStageAtTheRootPromptsAsBelowIt) {
    Use(KT_UF_ENGINE_VERIFY);
    Session()->dwCountryKey = PromptCountryKey("XYZ");
    // Makes room for one entry in the first initial list and must succeed, since that entry is
    // written to next.
    ASSERT_EQ(capture::SetInitialPicklistSize(Session(), 0, 1), KT_OK);
    Session()->atInitialPicklist[0].ptEntries[0].dwFlags = KT_UF_ITEM_HIDDEN_STAGE1;
    // Points at the entry just flagged as hidden. With it the root is prompted by levels, not with
    // the generic text.
    Session()->atInitialPicklist[0].iStepInOffset = 0;
    // Nothing is known at the root: lower object, street and PO box count
    // as known, and without a step-from entry the PO box is named.
    EXPECT_EQ(HostPrompt(), "Enter building number/name, organisation or PO Box");
    // Sizes the initial list back to no entries, so that the hidden stage does not outlast the
    // test.
    capture::SetInitialPicklistSize(Session(), 0, 0);
}

}  // namespace
}  // namespace kt::test
