// Word tests of the input texts: list words after a house number, letters
// and digits per word, street descriptors (DEU by word ending), premise
// forms, and the premises-only test with its range separators and the USA
// one-letter rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::test::MakeResourceWordList;
using kt::test::ScopedWordList;
using kt::test::WordListOrder;

// An instance with sorted street descriptor and premise form lists, in the
// country of the test.
class EngineInputWords : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        instance_->settings.streetDescSearch = MakeResourceWordList({"ROAD", "STREET", "STRASSE"}, WordListOrder::Sorted);
        instance_->settings.premSearchForms = MakeResourceWordList({"FLAT", "APT", "UNIT"}, WordListOrder::Sorted);
        ASSERT_EQ(instance_->settings.streetDescSearch.count, 3u);
        ASSERT_EQ(instance_->settings.premSearchForms.count, 3u);
    }
    void TearDown() override {
        kt::engine::ReleaseEngineInstance(instance_.get());
        KernelTest::TearDown();
    }
    void SetRangeChars(const char *base, const char *user) {
        std::strncpy(instance_->settings.baseRangeChars, base, sizeof instance_->settings.baseRangeChars - 1);
        std::strncpy(instance_->settings.userRangeChars, user, sizeof instance_->settings.userRangeChars - 1);
    }

    std::unique_ptr<EngineInstance> instance_;
};

TEST_F(EngineInputWords, IsResourceWordAfterALeadingNumber) {
    ScopedWordList list(MakeResourceWordList({"FLAT", "A", "BIS"}, WordListOrder::Sorted));
    struct Case {
        const char *word;
        bool result;
    };
    const Case cases[] = {
        {"FLAT", true},     {"12FLAT", true},  {"  12FLAT", true}, {"flat", true},
        {"12BFLAT", false},  // digits with several letters: the letters are looked up whole
        {"12ABIS", false},   {"12A", false},   // the rest after one letter is empty
        {"A", true},        {"FLATS", false},  {"12", false},      {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kt::engine::IsResourceWord(list.count(), list.words(), c.word), c.result);
    }
    EXPECT_FALSE(kt::engine::IsResourceWord(0, nullptr, "FLAT"));
}

TEST_F(EngineInputWords, PredicatesAnswerAtTheFirstWordThatQualifies) {
    struct Case {
        const char *text;
        bool twoAlpha;
        bool numeric;
        bool streetDesc;
        bool premForm;
    };
    const Case cases[] = {
        {"HIGH ROAD", true, false, true, false},
        {"12 HIGH STREET", true, true, true, false},
        {"HIGHROAD", true, false, false, false},
        {"12ROAD", true, true, true, false},  // a descriptor after a number
        {"FLAT 3", true, true, false, true},
        {"3 FLATTER", true, true, false, false},
        {"12A", false, true, false, false},
        {"A B 1", false, true, false, false},  // letters are counted per word
        {"\xC9" "E", true, false, false, false},  // an accented letter is a letter
        {"   ", false, false, false, false},
        {"", false, false, false, false},
    };
    instance_->settings.country = kt::engine::kCountryGbr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kt::engine::TwoAlpha(c.text), c.twoAlpha);
        EXPECT_EQ(kt::engine::IsNumeric(c.text), c.numeric);
        EXPECT_EQ(kt::engine::ContainsStreetDesc(instance_.get(), c.text), c.streetDesc);
        EXPECT_EQ(kt::engine::ContainsTextualPremForm(instance_.get(), c.text), c.premForm);
    }
}

TEST_F(EngineInputWords, GermanStreetDescriptorsEndAWord) {
    instance_->settings.country = kt::engine::kCountryDeu;
    struct Case {
        const char *text;
        bool result;
    };
    const Case cases[] = {
        {"HAUPTSTRASSE 12", true}, {"12 HAUPTstrasse", true}, {"STRASSE", true},
        {"STRASSENBAHN 1", false},  // the word must end with the entry
        {"HAUPT 12", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kt::engine::ContainsStreetDesc(instance_.get(), c.text), c.result);
    }
    // Elsewhere the whole word (after a number) must be an entry.
    instance_->settings.country = kt::engine::kCountryGbr;
    EXPECT_FALSE(kt::engine::ContainsStreetDesc(instance_.get(), "HAUPTSTRASSE 12"));
}

struct InputWordsPremOnlyCase {
    const char *text;
    uint32_t country;
    const char *baseRangeChars;
    const char *userRangeChars;
    bool result;
};

TEST_F(EngineInputWords, ContainsPremFormsOnly) {
    using kt::engine::kCountryGbr;
    using kt::engine::kCountryUsa;
    const std::vector<InputWordsPremOnlyCase> cases = {
        {"12", kCountryGbr, "", "", true},
        {"12A", kCountryGbr, "", "", true},
        {"12-14", kCountryGbr, "", "", true},
        {"3/4", kCountryGbr, "", "", true},
        {"A", kCountryGbr, "", "", true},
        {"12AB", kCountryGbr, "", "", false},
        {"BC", kCountryGbr, "", "", false},
        {"12A 14B", kCountryGbr, "", "", true},
        // USA: a second checked text holding a letter fails.
        {"12A 14B", kCountryUsa, "", "", false},
        {"A B", kCountryUsa, "", "", false},
        {"A B", kCountryGbr, "", "", true},
        {"12A 14", kCountryUsa, "", "", true},
        {"FLAT 12A", kCountryUsa, "", "", true},  // a listed form is not a checked text
        // The whole word is checked after its parts.
        {"12A-14B", kCountryGbr, "", "", false},
        {"12-14B", kCountryGbr, "", "", true},
        {"12-", kCountryGbr, "", "", true},  // an empty part passes
        // One letter with more characters but no digit fails.
        {"A.", kCountryGbr, "", "", false},
        // A part cut at a range character is checked on its own: "A." fails
        // there, while the whole word holds a digit.
        {"A.&12", kCountryGbr, "", "", true},
        {"A.&12", kCountryGbr, "&", "", false},
        {"A.&12", kCountryGbr, "", "&", false},
        {"A.&12", kCountryGbr, "-/", "-/", true},  // '-' and '/' are always separators, not taken here
        {"FLAT 12", kCountryGbr, "", "", true},
        {"12FLAT", kCountryGbr, "", "", true},
        {"FLAT HIGH", kCountryGbr, "", "", false},
        {"12 HIGH STREET", kCountryGbr, "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " country " + std::to_string(c.country) + " base '" + c.baseRangeChars +
                     "' user '" + c.userRangeChars + "'");
        instance_->settings.country = c.country;
        SetRangeChars(c.baseRangeChars, c.userRangeChars);
        EXPECT_EQ(kt::engine::ContainsPremFormsOnly(instance_.get(), c.text), c.result);
    }
}

}  // namespace
