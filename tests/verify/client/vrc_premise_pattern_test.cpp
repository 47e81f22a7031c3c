// The premise pattern language (PatternMatch), its output templates
// (ReformatString), the word-list prefix scan (ScanResourceList) and the
// premise range test (IsRangeForm): the forms each element takes, the
// failures of a pattern, the buffers that must not overflow, list entries
// that cannot be read, and the seed corpus of their fuzz target.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/list_lock_fault.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_premise_pattern_fuzz_driver.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::test::vrc_premise_pattern {
namespace {

using kt::vrc::IsRangeForm;
using kt::vrc::PatternMatch;
using kt::vrc::ReformatString;
using kt::vrc::ScanResourceList;

std::string NewestPremiseError() {
    const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return text != nullptr ? text : "";
}

// Capture texts of 96 bytes, as the retention settings size them.
class PremiseCaptures {
public:
    explicit PremiseCaptures(uint32_t count, size_t size = 96) : size_(size) {
        for (uint32_t i = 0; i < count; ++i) {
            texts_.push_back(std::make_unique<char[]>(size));
            texts_.back()[0] = '\0';
            pointers_.push_back(texts_.back().get());
        }
    }
    char **array() { return pointers_.empty() ? nullptr : pointers_.data(); }
    uint32_t count() const { return static_cast<uint32_t>(pointers_.size()); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::vector<std::unique_ptr<char[]>> texts_;
    std::vector<char *> pointers_;
};

class PremisePattern : public kt::test::KernelTest {};

// ---- PatternMatch -------------------------------------------------------------

struct PatternCase {
    const char *pattern;
    const char *text;
    int wholeWord;
    bool captures;               // a capture array of two texts is given
    int matched;
    size_t end;                  // when matched
    std::vector<std::string> captured;
};

// Runs one case with an array of two captures (or none when the case says
// so): the status, the match, its end, and the captured texts where asked.
void ExpectPatternCase(const PatternCase &c, bool withArray) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    PremiseCaptures captures(withArray ? 2 : 0);
    uint32_t count = captures.count();
    size_t end = 99;
    int matched = 7;
    EXPECT_EQ(PatternMatch(c.text, c.pattern, c.wholeWord, &end, captures.array(), &count, captures.size(), &matched),
              KT_OK);
    EXPECT_EQ(matched, c.matched);
    if (c.matched != 0) {
        EXPECT_EQ(end, c.end);
    } else if (withArray) {
        EXPECT_EQ(count, 0u);
    }
    if (!withArray) return;
    std::vector<std::string> captured;
    for (uint32_t n = 0; n < count && n < captures.count(); ++n) captured.push_back(captures.array()[n]);
    EXPECT_EQ(captured, c.captured);
}

TEST_F(PremisePattern, ElementsMatchTheirForms) {
    const PatternCase cases[] = {
        // A flat number with its capture; the whole word flag refuses FLATS.
        {"<D>!/F/L/A/T", "12 FLAT", 1, true, 1, 7, {"12"}},
        {"<D>!/F/L/A/T", "12 FLATS", 1, true, 0, 0, {}},
        {"<D>!/F/L/A/T", "12 FLATS", 0, true, 1, 7, {"12"}},
        {"<D>!/F/L/A/T", "12 FLAT 3", 1, true, 1, 7, {"12"}},
        {"<D>!/F/L/A/T", "12\tflat", 1, true, 1, 7, {"12"}},   // tab is a blank, "/x" ignores case
        // Optional and negated elements.
        {"D*A", "12", 0, false, 1, 2, {}},
        {"D*A", "12B", 0, false, 1, 3, {}},
        {"D~A", "12 B", 0, false, 1, 2, {}},
        {"D~A", "12", 0, false, 1, 2, {}},
        {"D~A", "12B", 0, false, 0, 0, {}},
        // Sets: one pass in the order written, each member taking a character.
        {"[-/]", "-/", 0, false, 1, 2, {}},
        {"[-/]", "/-", 0, false, 1, 1, {}},
        {"[-/]", "x", 0, false, 0, 0, {}},
        {"[\\]x]", "]x", 0, false, 1, 2, {}},
        // Single characters and runs.
        {"A", "\xC9", 0, false, 1, 1, {}},                       // an accented letter is a letter
        {"AN", "B7", 0, false, 1, 2, {}},
        {"N", "77", 0, false, 1, 1, {}},
        {"D", "B7", 0, false, 0, 0, {}},
        {"D?A", "12  B", 0, false, 1, 5, {}},
        {"D?A", "12B", 0, false, 1, 3, {}},
        {"D!A", "12B", 0, false, 0, 0, {}},
        {"\\F", "f", 0, false, 0, 0, {}},                        // exact case
        {"/f", "F", 0, false, 1, 1, {}},
        {"D/X", "12", 0, false, 0, 0, {}},                       // no character left
        // Captures: several, empty, and without an array.
        {"<D>[-/]<D>", "12-14", 0, true, 1, 5, {"12", "14"}},
        {"<>D", "12", 0, true, 1, 2, {""}},
        {"<D*A>", "12B", 0, true, 1, 3, {"12B"}},
        {"<D>", "12", 0, false, 0, 0, {}},                       // '>' closes nothing without an array
        {"<D", "12", 0, false, 1, 2, {}},                        // '<' alone does nothing without one
    };
    for (const PatternCase &c : cases) ExpectPatternCase(c, c.captures);
}

TEST_F(PremisePattern, FailureRulesEndTheMatch) {
    const PatternCase cases[] = {
        // Characters the language does not know, and an escape without its character.
        {"d", "12", 0, true, 0, 0, {}},
        {"1", "1", 0, true, 0, 0, {}},
        {"D-D", "12-14", 0, true, 0, 0, {}},
        {"D/", "12", 0, true, 0, 0, {}},
        {"D\\", "12", 0, true, 0, 0, {}},
        {"D*", "12", 0, true, 0, 0, {}},
        {"D*a", "12", 0, true, 0, 0, {}},                        // also under '*'
        // A set without its ']'.
        {"[-/", "-", 0, true, 0, 0, {}},
        {"[-\\]", "-", 0, true, 0, 0, {}},
        // The first failing element ends the match.
        {"AD", "12", 0, true, 0, 0, {}},
        // A capture still open at the end, or a '>' with none open.
        {"<D", "12", 0, true, 0, 0, {}},
        {"D>", "12", 0, true, 0, 0, {}},
        // The whole word flag: the end or a blank must follow.
        {"D", "12B", 1, true, 0, 0, {}},
        {"D", "12 B", 1, true, 1, 2, {}},
    };
    for (const PatternCase &c : cases) ExpectPatternCase(c, true);
}

// A capture holds size - 1 characters; the character for the last place,
// or a capture beyond the array's texts, fails the call.
TEST_F(PremisePattern, CaptureOverflowAnswersNoMemory) {
    struct Case {
        const char *pattern;
        const char *text;
        uint32_t texts;
        size_t size;
        StatusCode status;
    };
    const Case cases[] = {
        {"<D>", "12", 1, 3, KT_OK},
        {"<D>", "123", 1, 3, KT_ERR_NO_MEMORY},
        {"<D>!<A>", "1 B", 2, 2, KT_OK},
        {"<D>!<A>", "1 B", 1, 2, KT_ERR_NO_MEMORY},   // no second text
        {"<D*!A>", "1  B", 1, 3, KT_ERR_NO_MEMORY},   // an optional element fills it too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        PremiseCaptures captures(c.texts, c.size);
        uint32_t count = captures.count();
        size_t end = 0;
        int matched = 7;
        EXPECT_EQ(PatternMatch(c.text, c.pattern, 0, &end, captures.array(), &count, c.size, &matched), c.status);
        EXPECT_EQ(matched, c.status == KT_OK ? 1 : 0);
        if (c.status != KT_OK) {
            EXPECT_EQ(count, 0u);
            EXPECT_NE(NewestPremiseError().find("VRC: Capturing text for premise retention"), std::string::npos)
                << NewestPremiseError();
        }
    }
}

// ---- ReformatString -------------------------------------------------------------

struct TemplateCase {
    const char *input;
    size_t inputStart;
    const char *tmpl;
    std::vector<std::string> captures;
    size_t outputSize;
    StatusCode status;
    const char *output;
};

TEST_F(PremisePattern, TemplateElementsBuildTheOutput) {
    const TemplateCase cases[] = {
        {"NO 12A", 0, "D", {}, 96, KT_OK, "12"},
        {"NO 12A", 0, "#2", {"12"}, 96, KT_OK, ""},
        {"NO 12A", 0, "#1\\/#1", {"12"}, 96, KT_OK, "12/12"},
        {"NO 12A", 0, "#0", {"12"}, 96, KT_OK, ""},
        {"NO 12A", 0, "DA", {}, 96, KT_OK, "12A"},
        {"NO 12A", 0, "AN", {}, 96, KT_OK, "N1"},
        {"12-14", 0, "D\\/D", {}, 96, KT_OK, "12/14"},      // '\x' writes x and passes one input character
        {"12-14", 0, "D x? D", {}, 96, KT_OK, "1214"},       // anything else is ignored
        {"12-14", 0, "D,D", {}, 96, KT_OK, "1214"},          // no field stop: the comma is ignored
        // The input used up ends the output, whatever the template still holds.
        {"", 0, "\\X", {}, 96, KT_OK, ""},
        {"12", 2, "\\X", {}, 96, KT_OK, ""},
        {"12", 0, "D\\X#1", {"C"}, 96, KT_OK, "12"},
        {"12", 99, "D", {}, 96, KT_OK, ""},                  // a start past the end is the end
        // The output holds size - 1 characters.
        {"123", 0, "D", {}, 4, KT_OK, "123"},
        {"1234", 0, "D", {}, 4, KT_ERR_NO_MEMORY, "123"},
        {"9", 0, "#1", {"ABCD"}, 4, KT_ERR_NO_MEMORY, "ABC"},
        {"9", 0, "\\X", {}, 0, KT_ERR_NO_MEMORY, nullptr},
    };
    for (const TemplateCase &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " on " + c.input);
        PremiseCaptures captures(static_cast<uint32_t>(c.captures.size()));
        for (size_t n = 0; n < c.captures.size(); ++n) KTStrCpyMax(captures.array()[n], c.captures[n].c_str(), 96);
        std::vector<char> output(c.outputSize + 1, '*');
        size_t in = c.inputStart;
        size_t at = 0;
        int more = 7;
        EXPECT_EQ(ReformatString(c.input, &in, output.data(), c.outputSize, c.tmpl, &at, 0, captures.array(),
                                 captures.count(), &more),
                  c.status);
        EXPECT_EQ(more, 0);
        EXPECT_EQ(output[c.outputSize], '*');  // nothing written past the buffer
        if (c.output != nullptr) {
            EXPECT_STREQ(output.data(), c.output);
        }
        if (c.status != KT_OK) {
            EXPECT_NE(NewestPremiseError().find("VRC: Reformatting retained premise pattern"), std::string::npos)
                << NewestPremiseError();
        }
    }
}

// With the field stop the template is built field by field, both positions
// handed back for the next; a comma that ends the template starts no field.
TEST_F(PremisePattern, FieldStopHandsBackPositions) {
    struct Field {
        const char *output;
        int more;
        size_t in;
        size_t at;
    };
    struct Case {
        const char *input;
        const char *tmpl;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"12-14B", "D,D,A", {{"12", 1, 2, 2}, {"14", 1, 5, 4}, {"B", 0, 6, 5}}},
        {"12 FLAT", "#1,", {{"12", 0, 0, 3}}},
        {"12 FLAT", ",D", {{"", 1, 0, 1}, {"12", 0, 2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " on " + c.input);
        PremiseCaptures captures(1);
        KTStrCpyMax(captures.array()[0], "12", 96);
        size_t in = 0;
        size_t at = 0;
        for (const Field &field : c.fields) {
            char output[96];
            int more = 7;
            ASSERT_EQ(ReformatString(c.input, &in, output, sizeof output, c.tmpl, &at, 1, captures.array(), 1, &more),
                      KT_OK);
            EXPECT_STREQ(output, field.output);
            EXPECT_EQ(more, field.more);
            EXPECT_EQ(in, field.in);
            EXPECT_EQ(at, field.at);
        }
    }
    // A failing field hands nothing back.
    char small[3];
    size_t in = 0;
    size_t at = 0;
    int more = 7;
    EXPECT_EQ(ReformatString("1234-5", &in, small, sizeof small, "D,D", &at, 1, nullptr, 0, &more), KT_ERR_NO_MEMORY);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(more, 0);
    // Also after a comma stop: a field without room starts no further one.
    more = 7;
    EXPECT_EQ(ReformatString("4B", &in, small, 0, ",N", &at, 1, nullptr, 0, &more), KT_ERR_NO_MEMORY);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(more, 0);
}

// ---- ScanResourceList -----------------------------------------------------------

class PremiseWordList : public PremisePattern {
protected:
    void SetUp() override {
        PremisePattern::SetUp();
        list_ = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        ASSERT_NE(list_, nullptr);
        for (const char *word : {"ST", "STREET", "RD", "ST JAMES"}) ASSERT_EQ(_ListAdd(list_, word, nullptr), KT_OK);
    }
    void TearDown() override {
        KTListDelete(list_);
        PremisePattern::TearDown();
    }
    HLIST list_ = nullptr;
};

TEST_F(PremiseWordList, FirstEntryThatBeginsTheTextAsAWord) {
    struct Case {
        const char *text;
        int found;
        uint64_t index;
        size_t end;
    };
    const Case cases[] = {
        {"STREET 5", 1, 1, 6},      // "ST" is followed by a letter there
        {"st", 1, 0, 2},            // case-insensitive, the whole text
        {"ST JAMES", 1, 0, 2},      // list order: "ST" comes first
        {"rd\tx", 1, 2, 2},
        {"RDX", 0, 0, 0},
        {"S", 0, 0, 0},             // entries longer than the text
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int found = 7;
        uint64_t index = 99;
        size_t end = 99;
        EXPECT_EQ(ScanResourceList(list_, 4, c.text, &found, &index, &end), KT_OK);
        EXPECT_EQ(found, c.found);
        if (c.found != 0) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(end, c.end);
        }
        found = 7;
        EXPECT_EQ(ScanResourceList(list_, 4, c.text, &found, nullptr, nullptr), KT_OK);
        EXPECT_EQ(found, c.found);
    }
}

// An entry that cannot be read is reported and passed; the answer is the
// status of the last entry read.
TEST_F(PremiseWordList, UnreadableEntriesAreReportedAndPassed) {
    int found = 7;
    uint64_t index = 99;
    {
        ListLockFault fault(list_, 0);
        EXPECT_EQ(ScanResourceList(list_, 4, "STREET", &found, &index, nullptr), KT_OK);
        EXPECT_TRUE(fault.failed());
        EXPECT_EQ(found, 1);
        EXPECT_EQ(index, 1u);
        EXPECT_NE(NewestPremiseError().find("VRC: Couldn't get client resource list entry"), std::string::npos)
            << NewestPremiseError();
    }
    {
        ListLockFault fault(list_, 3);
        EXPECT_EQ(ScanResourceList(list_, 4, "AVENUE", &found, &index, nullptr), KT_ERR_INDEX_PAST_END);
        EXPECT_EQ(found, 0);
    }
    {
        ListLockFault fault(list_, 0);
        EXPECT_EQ(ScanResourceList(list_, 4, "AVENUE", &found, &index, nullptr), KT_OK);  // later reads succeeded
    }
    // A count beyond the list: the missing entries fail their reads.
    EXPECT_EQ(ScanResourceList(list_, 6, "AVENUE", &found, &index, nullptr), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(ScanResourceList(list_, 6, "RD", &found, &index, nullptr), KT_OK);
    EXPECT_EQ(found, 1);
}

// ---- IsRangeForm ------------------------------------------------------------------

TEST_F(PremisePattern, RangeFormsAndTheirParts) {
    struct Case {
        const char *separators;
        const char *text;
        int range;
        int32_t first;
        char firstSuffix;
        int32_t second;
        char secondSuffix;
    };
    const Case cases[] = {
        {"-", "12-14", 1, 12, 0, 14, 0},
        {"-", "14-12", 0, 14, 0, 12, 0},
        {"-", "12-12", 0, 12, 0, 12, 0},
        {"-", "0-4", 0, 0, 0, 0, 0},
        {"-", "12A", 0, 12, 'A', 0, 0},            // a lone suffix is handed back
        {"-", "12A STREET", 0, 12, 'A', 0, 0},
        {"-", "12AB-14", 0, 12, 0, 0, 0},
        {"-", "12A-14B", 1, 12, 'A', 14, 'B'},
        {"-", "12-14B 3", 1, 12, 0, 14, 'B'},
        {"-", "12-14BC", 0, 12, 0, 14, 0},         // a suffix must end the word
        {"-", "12-14 B", 1, 12, 0, 14, 0},         // and follow the digits directly
        {"-/", "12/14", 1, 12, 0, 14, 0},
        {"-", "12/14", 0, 12, 0, 0, 0},
        {"-", "12-0", 0, 12, 0, 0, 0},
        {"-", "12-", 0, 12, 0, 0, 0},
        {"-", "12", 0, 12, 0, 0, 0},
        {"", "12-14", 0, 12, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.separators) + " | " + c.text);
        int32_t first = 7, second = 7, word = 7;
        char firstSuffix = 'x', secondSuffix = 'x';
        EXPECT_EQ(IsRangeForm(c.separators, c.text, &first, &firstSuffix, &second, &secondSuffix, &word), c.range);
        EXPECT_EQ(word, 0);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(firstSuffix, c.firstSuffix);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(secondSuffix, c.secondSuffix);
        EXPECT_EQ(IsRangeForm(c.separators, c.text, &first, nullptr, &second, nullptr, &word), c.range);
    }
}

// ---- Seed corpus ------------------------------------------------------------------

TEST_F(PremisePattern, SeedCorpusKeepsTheInvariants) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_premise_pattern", kt::test::DrivePremisePattern, 1, 1), 7u);
}

}  // namespace
}  // namespace kt::test::vrc_premise_pattern
