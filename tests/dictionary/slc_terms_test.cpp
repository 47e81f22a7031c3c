// The terms the single-line search client writes for a search text:
// splits, Australian and US shaping, filters, folding and the cut of long
// terms, read back as the glue reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dictionary/sl_messages.h"
#include "dictionary/client/slc_client.h"
#include "kt_list.h"
#include "kt_single_line.h"
#include "support/cdf_fixture.h"

namespace {

// Selects which of the instance's country settings Write fills in; kPlain leaves both the
// Australian and the US shaping off.
enum class SlcTermsCountry { kPlain, kAustralia, kUsa };

// Calls WriteTerms directly on an instance built by hand, with no engine open and no server.
// Checking goes through DecodeSearch, so a test sees the terms that the receiving side would see.
class SlcTermsTest : public kt::test::CountryDataTest {
protected:
    void TearDown() override {
        // The instance holds just the address of this handle, so the list made in Write is deleted
        // here.
        if (usaList_ != nullptr) KTListDelete(usaList_);
        usaList_ = nullptr;
        instance_.reset();
        text_.reset();  // the ini environment goes while the library runs
        CountryDataTest::TearDown();
    }

    // The terms as the glue reads them back, or the status.
    StatusCode Write(const char *text, SlcTermsCountry country, std::vector<std::string> *words,
                     bool elementFilters = false, std::vector<std::vector<uint8_t>> *filters = nullptr) {
        // The country data is loaded on the first call and reused by the later ones of the same
        // test. Its ElementConstraints line defines the key T as S1 and L1, which the filter tests
        // rely on.
        if (cd_ == nullptr) {
            text_ = std::make_unique<kt::test::IniText>("[GBR]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
                                                                "ElementConstraints=T,S1,L1\n");
            cd_ = CreateLoaded(*text_, "GBR");
            if (cd_ == nullptr) return KT_ERR_NO_MEMORY;
        }
        // A new instance for each call keeps the term records and the count of one text out of the
        // next.
        instance_ = std::make_unique<kt::slc::MorvaneClientInstance>();
        instance_->country = cd_;
        instance_->elementFilters = elementFilters ? 1 : 0;
        instance_->australian = country == SlcTermsCountry::kAustralia;
        if (country == SlcTermsCountry::kUsa) {
            if (usaList_ == nullptr) {
                // An entry lists the names of one kind of sub-premises, separated by commas. The
                // list is built once and serves the later US texts of the test.
                usaList_ = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
                EXPECT_EQ(_ListAdd(usaList_, "apt,apartment", nullptr), KT_OK);
                EXPECT_EQ(_ListAdd(usaList_, "ste,suite", nullptr), KT_OK);
            }
            instance_->usaSubPremises = &usaList_;
        }
        kt::sl::SearchHeader header;
        std::string body;
        // The header has to be in the body first, because WriteTerms appends the terms behind it.
        EXPECT_EQ(kt::sl::EncodeSearchHeader(header, &body), KT_OK);
        const StatusCode status = kt::slc::WriteTerms(*instance_, &body, text);
        if (status != KT_OK) return status;
        // The number of terms is known only after they are written, so it is patched into the
        // finished header. One byte is enough for these texts, which give three terms at most;
        // without it DecodeSearch would not see the count that the checks below expect.
        body[kt::sl::kSearchTermCountOffset] = static_cast<char>(instance_->termCount);
        std::vector<kt::sl::SearchTerm> terms;
        kt::sl::SearchHeader read;
        EXPECT_EQ(kt::sl::DecodeSearch(reinterpret_cast<const uint8_t *>(body.data()), body.size(),
                                       KT_SL_MSG_VERSION, &read, &terms),
                  KT_OK);
        EXPECT_EQ(terms.size(), instance_->termCount) << text;
        // The instance's own records must match the terms sent one for one, since the server's
        // replies name a term by its index.
        EXPECT_EQ(instance_->terms.size(), instance_->termCount) << text;
        words->clear();
        for (const auto &term : terms) words->push_back(term.word);
        if (filters != nullptr) {
            filters->clear();
            for (const auto &term : terms) filters->push_back(term.filter);
        }
        return KT_OK;
    }

    std::unique_ptr<kt::test::IniText> text_;
    CountryData *cd_ = nullptr;
    HLIST usaList_ = nullptr;
    std::unique_ptr<kt::slc::MorvaneClientInstance> instance_;
};

// Commas split in every country and empty terms vanish. Australian texts also split before the
// street number, and before the state if a postcode follows or two spaces precede it: "SYDNEY NSW"
// stays whole. US texts split at a sub-premises name, but "123 MAIN APT 4", with two words before
// it, does not. That part comes out in lower case, and a number may touch the name, as in SUITE5.
TEST_F(SlcTermsTest, TextsSplitIntoTerms) {
    using W = std::vector<std::string>;
    struct Case {
        const char *text;
        SlcTermsCountry country;
        W expected;
    } cases[] = {
        {"HIGH ST, LONDON", SlcTermsCountry::kPlain, W{"HIGH ST", "LONDON"}},
        {"HIGH ST,,  ,LONDON", SlcTermsCountry::kPlain, W{"HIGH ST", "LONDON"}},
        {"@S11,LONDON", SlcTermsCountry::kPlain, W{"LONDON"}},  // a filter alone is dropped
        {"UNIT 5 12 SMITH ST", SlcTermsCountry::kAustralia, W{"UNIT 5", "12 SMITH ST"}},
        {"5 12 SMITH ST", SlcTermsCountry::kAustralia, W{"5", "12 SMITH ST"}},
        {"LEVEL 3 100 GEORGE ST", SlcTermsCountry::kAustralia, W{"LEVEL 3", "100 GEORGE ST"}},
        {"MEZZANINE 12 SMITH ST", SlcTermsCountry::kAustralia, W{"MEZZANINE", "12 SMITH ST"}},
        {"MEZZANINE 2 12 SMITH ST", SlcTermsCountry::kAustralia, W{"MEZZANINE 2", "12 SMITH ST"}},
        {"SMITH ST SYDNEY NSW 2000", SlcTermsCountry::kAustralia, W{"SMITH ST SYDNEY", "NSW", "2000"}},
        {"SMITH ST SYDNEY  NSW", SlcTermsCountry::kAustralia, W{"SMITH ST SYDNEY", "NSW"}},
        {"SMITH ST SYDNEY NSW", SlcTermsCountry::kAustralia, W{"SMITH ST SYDNEY NSW"}},
        {"UNIT 5 12 SMITH ST", SlcTermsCountry::kPlain, W{"UNIT 5 12 SMITH ST"}},
        {"123 MAIN ST APT 4", SlcTermsCountry::kUsa, W{"123 MAIN ST", "apt 4"}},
        {"123 MAIN APT 4", SlcTermsCountry::kUsa, W{"123 MAIN APT 4"}},
        {"1 OAK AVE SUITE5 X", SlcTermsCountry::kUsa, W{"1 OAK AVE", "suite5 x"}},
    };
    std::vector<std::string> words;
    for (const Case &c : cases) {
        // On failure Write leaves the words of the previous case in place, so the test must end
        // here instead of comparing them.
        ASSERT_EQ(Write(c.text, c.country, &words), KT_OK) << c.text;
        EXPECT_EQ(words, c.expected) << c.text;
    }
}

// A text with separators, or with nothing but punctuation before its filter, is an error. An empty
// text is not: it succeeds with a count of 0, and the bare header must still decode.
TEST_F(SlcTermsTest, TextsWithoutSearchableTerms) {
    std::vector<std::string> words;
    EXPECT_EQ(Write(" ,  , ", SlcTermsCountry::kPlain, &words), KT_ERR_MVC_NO_TERM);
    EXPECT_EQ(Write("--@S11", SlcTermsCountry::kPlain, &words), KT_ERR_MVC_NO_TERM);
    EXPECT_EQ(Write("", SlcTermsCountry::kPlain, &words), KT_OK);
    ASSERT_NE(instance_, nullptr);
    EXPECT_EQ(instance_->termCount, 0u);
}

// A filter is a count followed by three bytes per triple. S11L21 gives 2, then 3 0 0 for S11 and 6
// 1 0 for L21, the digits being stored from 0. The key T stands for S1 and L1, whose missing item
// digit becomes 0xFF. In "TQ" the unknown Q adds nothing, but the record keeps the text as typed.
TEST_F(SlcTermsTest, FiltersAreWrittenByTheirTriples) {
    using F = std::vector<uint8_t>;
    struct Case {
        const char *text;
        bool elementFilters;
        std::vector<F> filters;
        const char *filterText;  // of the first term's record; nullptr: none
    } cases[] = {
        // Element specifiers: object letter, level and item digits from 1.
        {"HIGH ST@S11L21,LONDON", true, {F{2, 3, 0, 0, 6, 1, 0}, F{}}, "S11L21"},
        // An unknown object letter yields no triple: no filter, no '@'.
        {"HIGH ST@Z99,LONDON", true, {F{}, F{}}, nullptr},
        // Constraint keys: the country's triples of each known key.
        {"HIGH ST@TQ,LONDON", false, {F{2, 3, 0, 0xFF, 6, 0, 0xFF}, F{}}, "TQ"},
        // Constraint keys unknown to the country: no filter, no '@'.
        {"HIGH ST@QX,LONDON", false, {F{}, F{}}, nullptr},
    };
    std::vector<std::string> words;
    std::vector<F> filters;
    for (const Case &c : cases) {
        ASSERT_EQ(Write(c.text, SlcTermsCountry::kPlain, &words, c.elementFilters, &filters), KT_OK) << c.text;
        // The words are the same in all four cases: the filter is taken off even when it proves
        // unknown and is not sent.
        EXPECT_EQ(words, (std::vector<std::string>{"HIGH ST", "LONDON"})) << c.text;
        EXPECT_EQ(filters, c.filters) << c.text;
        const auto &record = instance_->terms[0];
        // The record follows what was sent, not what was typed: "@Z99" yields no triple and so
        // counts as no filter.
        EXPECT_EQ(record.hasFilter, c.filterText != nullptr) << c.text;
        if (c.filterText != nullptr) {
            EXPECT_EQ(record.filter, c.filterText);
        }
    }
}

// Of 300 letters the first 255 are sent and the rest is dropped, not carried into a second term.
// The byte C9, an accented E, is sent as a plain E.
TEST_F(SlcTermsTest, LongTermsAreCutAndAccentsFolded) {
    std::vector<std::string> words;
    const std::string longTerm(300, 'A');
    ASSERT_EQ(Write(longTerm.c_str(), SlcTermsCountry::kPlain, &words), KT_OK);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], std::string(255, 'A'));
    ASSERT_EQ(Write("RUE D\xC9GLISE", SlcTermsCountry::kPlain, &words), KT_OK);
    EXPECT_EQ(words, (std::vector<std::string>{"RUE DEGLISE"}));
    EXPECT_EQ(instance_->terms[0].text, "RUE D\xC9GLISE");  // the record keeps the user's letters
}

}  // namespace
