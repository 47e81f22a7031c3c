// The country file reader: the writer's text against a hand-written file,
// what a file gives (codes, descriptors and their lists, foreign cities,
// conflicts, euro rules), the descriptor comparison, the failures that
// leave no list, and the file found in the program directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_tokeniser.h"
#include "support/cdf_fixture.h"
#include "support/country_file_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/kernel_fixture.h"
#include "support/plain_memory_fixture.h"
#include "tokeniser/countries/tok_country_list.h"

namespace tok_country_file_test {

using kt::test::CountryFileWriter;
using kt::test::IniText;

// One descriptor as read back: country, code, text, and whether it holds
// a foreign-city list and a conflict list.
using DescriptorRow = std::tuple<uint32_t, std::string, std::string, bool, bool>;

std::vector<DescriptorRow> CfDescriptors(const CountryList &list) {
    std::vector<DescriptorRow> rows;
    uint64_t count = 0;
    KTListEntries(list.hDescriptors, &count);
    for (uint64_t i = 0; i < count; ++i) {
        CountryDescriptor d{};
        EXPECT_EQ(KTListGet(list.hDescriptors, i, &d), KT_OK);
        rows.emplace_back(d.dwEngineCountry, d.sCode, d.sDescriptor, d.hForeignCities != nullptr,
                          d.hConflicts != nullptr);
    }
    return rows;
}

std::vector<std::pair<uint32_t, std::string>> CfCodes(const CountryList &list) {
    std::vector<std::pair<uint32_t, std::string>> rows;
    uint64_t count = 0;
    KTListEntries(list.hCodes, &count);
    for (uint64_t i = 0; i < count; ++i) {
        CountryCode c{};
        EXPECT_EQ(KTListGet(list.hCodes, i, &c), KT_OK);
        rows.emplace_back(c.dwEngineCountry, c.sCode);
    }
    return rows;
}

std::vector<std::string> CfEuroRules(const CountryList &list) {
    std::vector<std::string> rows;
    uint64_t count = 0;
    KTListEntries(list.hEuroRules, &count);
    for (uint64_t i = 0; i < count; ++i) {
        EuroPostcodeRule r{};
        EXPECT_EQ(KTListGet(list.hEuroRules, i, &r), KT_OK);
        rows.push_back(std::to_string(r.dwEngineCountry) + " " + r.sCode + " [" + r.sPrefix + "] [" + r.sFormat + "]");
    }
    return rows;
}

// The records of a record list whose entries begin with the descriptor
// layout, as "country code text".
std::vector<std::string> CfCities(HLIST cities) {
    std::vector<std::string> rows;
    uint64_t count = 0;
    KTListEntries(cities, &count);
    for (uint64_t i = 0; i < count; ++i) {
        ForeignCity c{};
        EXPECT_EQ(KTListGet(cities, i, &c), KT_OK);
        rows.push_back(std::to_string(c.dwEngineCountry) + " " + c.sCode + " " + c.sDescriptor);
    }
    return rows;
}

std::vector<std::string> CfStrings(HLIST list) {
    std::vector<std::string> rows;
    uint64_t count = 0;
    KTListEntries(list, &count);
    std::vector<char> buffer(256);
    for (uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(KTListGet(list, i, buffer.data()), KT_OK);
        rows.emplace_back(buffer.data());
    }
    return rows;
}

struct CountryListDeleter {
    void operator()(CountryList *list) const { kt::tok::FreeCountryList(list); }
};
using CountryListPtr = std::unique_ptr<CountryList, CountryListDeleter>;

class CountryFileTest : public kt::test::KernelTest {
protected:
    // Builds a list from the text; the test fails when the status differs.
    CountryListPtr Build(const std::string &text, StatusCode expected = KT_OK) {
        IniText ini(text);
        EXPECT_TRUE(ini.ok());
        CountryList *list = nullptr;
        EXPECT_EQ(kt::tok::BuildCountryList(ini.get(), &list), expected);
        if (expected != KT_OK) {
            EXPECT_EQ(list, nullptr);
        }
        return CountryListPtr(list);
    }
};

TEST(CountryFileWriterGolden, WritesTheSectionsAndContinuationLines) {
    const std::string text = CountryFileWriter()
                                 .Country("FRA", {"FRANCE", "REPUBLIQUE FRANCAISE"})
                                 .Country("GBR", {"UNITED KINGDOM"})
                                 .Country("XYZ")
                                 .Cities("GBR", {"PARIS,FRA"})
                                 .Conflicts("GBR", {"JERSEY, GUERNSEY"})
                                 .EuroRules("FRA", {"F,NNNNN"})
                                 .Text();
    EXPECT_EQ(text,
              "[Country descriptors]\n"
              "CountryList=FRA\n"
              "+GBR\n"
              "+XYZ\n"
              "FRADescriptor=FRANCE\n"
              "+REPUBLIQUE FRANCAISE\n"
              "GBRDescriptor=UNITED KINGDOM\n"
              "\n"
              "[Foreign Cities]\n"
              "GBRCities=PARIS,FRA\n"
              "\n"
              "[Exceptions]\n"
              "GBRConflict=JERSEY, GUERNSEY\n"
              "\n"
              "[Euro postcodes]\n"
              "EuroPostcodeList=FRA\n"
              "FRAEuroPostcode=F,NNNNN\n"
              "\n");
}

// A hand-written file read whole: codes sorted with their EngineCountry
// (a code in no row of the table gives 1), descriptors sorted by the
// descriptor comparison, the lists on the first descriptor of a country
// only, cities with their country (a line without a comma: empty code,
// EngineCountry 1), conflicts as trimmed items of every line, euro rules in
// file order with prefix and format cut at their commas.
TEST_F(CountryFileTest, ReadsAHandWrittenFile) {
    CountryListPtr list = Build(
        "[Country descriptors]\n"
        "CountryList=GBR\n"
        "+FRA\n"
        "+ZZZ\n"
        "+DEUTSCHLAND\n"
        "GBRDescriptor=UNITED KINGDOM\n"
        "+GREAT BRITAIN\n"
        "+WALES\n"
        "FRADescriptor=FRANCE\n"
        "ZZZDescriptor=ZEDLAND\n"
        "DEUDescriptor=GERMANY\n"
        "[Foreign Cities]\n"
        "GBRCities=PARIS,FRA\n"
        "+BERLIN,DEUX\n"
        "+NOWHERE\n"
        "[Exceptions]\n"
        "GBRConflict=JERSEY , GUERNSEY\n"
        "+ SARK,,ALDERNEY\n"
        "[Euro postcodes]\n"
        "EuroPostcodeList=FRA\n"
        "+DEU\n"
        "FRAEuroPostcode=F,NNNNN,extra\n"
        "+FR,NNNNN\n"
        "DEUEuroPostcode=D,NNNNN\n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CfCodes(*list), (std::vector<std::pair<uint32_t, std::string>>{
                                  {3, "DEU"}, {6, "FRA"}, {9, "GBR"}, {1, "ZZZ"}}));
    EXPECT_EQ(CfDescriptors(*list), (std::vector<DescriptorRow>{
                                        {6, "FRA", "FRANCE", false, false},
                                        {3, "DEU", "GERMANY", false, false},
                                        {9, "GBR", "GREAT BRITAIN", false, false},
                                        {9, "GBR", "UNITED KINGDOM", true, true},
                                        {9, "GBR", "WALES", false, false},
                                        {1, "ZZZ", "ZEDLAND", false, false}}));
    CountryDescriptor first{};
    ASSERT_EQ(KTListGet(list->hDescriptors, 3, &first), KT_OK);
    EXPECT_EQ(CfCities(first.hForeignCities),
              (std::vector<std::string>{"3 DEU BERLIN", "1  NOWHERE", "6 FRA PARIS"}));
    EXPECT_EQ(CfStrings(first.hConflicts), (std::vector<std::string>{"ALDERNEY", "GUERNSEY", "JERSEY", "SARK"}));
    EXPECT_EQ(CfEuroRules(*list), (std::vector<std::string>{"6 FRA [F] [NNNNN]", "6 FRA [FR] [NNNNN]",
                                                           "3 DEU [D] [NNNNN]"}));
}

// The edge cases of the file, each a text and what the list holds.
struct CountryFileCase {
    const char *name;
    std::string text;
    size_t descriptors;
    size_t codes;
    size_t euroRules;
    StatusCode status;
};

TEST_F(CountryFileTest, EdgeCases) {
    const CountryFileCase cases[] = {
        {"no CountryList: empty lists, success", "[Euro postcodes]\nEuroPostcodeList=FRA\nFRAEuroPostcode=F,NNNNN\n", 0,
         0, 1, KT_OK},
        {"empty file", "", 0, 0, 0, KT_OK},
        {"a code without descriptors is listed, describes nothing",
         CountryFileWriter().Country("FRA").Cities("FRA", {"LONDON,GBR"}).Conflicts("FRA", {"A"}).Text(), 0, 1, 0,
         KT_OK},
        {"an empty first descriptor line gives none",
         "[Country descriptors]\nCountryList=FRA\nFRADescriptor=\n+FRANCE\n", 0, 1, 0, KT_OK},
        {"no KTDefault fallback",
         "[KTDefault]\nFRADescriptor=FRANCE\n[Country descriptors]\nCountryList=FRA\n", 0, 1, 0, KT_OK},
        {"a euro line without a comma fails the whole load",
         CountryFileWriter().Country("FRA", {"FRANCE"}).EuroRules("FRA", {"F,NNNNN", "D"}).Text(), 0, 0, 0,
         KT_ERR_TOK_EURO_SPECIFIER},
    };
    for (const CountryFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        CountryListPtr list = Build(c.text, c.status);
        if (c.status != KT_OK) continue;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(CfDescriptors(*list).size(), c.descriptors);
        EXPECT_EQ(CfCodes(*list).size(), c.codes);
        EXPECT_EQ(CfEuroRules(*list).size(), c.euroRules);
    }
}

// A country with three descriptors keeps its lists on the first line's
// descriptor; the others hold none.
TEST_F(CountryFileTest, ListsOnTheFirstDescriptorOnly) {
    CountryListPtr list = Build(CountryFileWriter()
                                    .Country("GBR", {"WALES", "ENGLAND", "SCOTLAND"})
                                    .Cities("GBR", {"PARIS,FRA"})
                                    .Conflicts("GBR", {"JERSEY"})
                                    .Text());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CfDescriptors(*list), (std::vector<DescriptorRow>{{9, "GBR", "ENGLAND", false, false},
                                                                {9, "GBR", "SCOTLAND", false, false},
                                                                {9, "GBR", "WALES", true, true}}));
}

// Lists made for a code without descriptors are freed, and a failed load
// frees all it made: the plain allocator's heap holds as many bytes
// afterwards as before. The same when memory runs out at any point of a
// load: every limit gives success or -1001, with nothing left behind.
class CountryFileMemoryTest : public kt::test::PlainAllocatorTest<kt::test::KernelTest> {
protected:
    static uint64_t HeapBytes() {
        MemUsage usage{};
        KTMemUsage(&usage);
        return usage.qwHeapBytes;
    }
};

TEST_F(CountryFileMemoryTest, NothingLeftBehind) {
    const std::string texts[] = {
        CountryFileWriter().Country("FRA").Cities("FRA", {"LONDON,GBR", "ROMA,ITA"}).Conflicts("FRA", {"A,B"}).Text(),
        CountryFileWriter()
            .Country("GBR", {"WALES"})
            .Cities("GBR", {"PARIS,FRA"})
            .Conflicts("GBR", {"JERSEY"})
            .EuroRules("FRA", {"F,NNNNN", "X"})
            .Text(),
    };
    for (const std::string &text : texts) {
        IniText ini(text);
        const uint64_t before = HeapBytes();
        EXPECT_GT(before, 0u);
        CountryList *list = nullptr;
        kt::tok::BuildCountryList(ini.get(), &list);
        kt::tok::FreeCountryList(list);
        EXPECT_EQ(HeapBytes(), before) << text;
    }
}

TEST_F(CountryFileMemoryTest, OutOfMemoryAtEveryStep) {
    IniText ini(kt::test::CountryFileWriter()
                    .Country("GBR", {"UNITED KINGDOM", "WALES"})
                    .Country("FRA", {"FRANCE"})
                    .Cities("GBR", {"PARIS,FRA"})
                    .Conflicts("GBR", {"JERSEY"})
                    .EuroRules("FRA", {"F,NNNNN"})
                    .Text());
    const uint64_t base = HeapBytes();
    bool succeeded = false;
    for (uint64_t room = 0; room < 64 * 1024 && !succeeded; room += 16) {
        gdwMaxMemBytes = base + room;
        CountryList *list = nullptr;
        const StatusCode status = kt::tok::BuildCountryList(ini.get(), &list);
        gdwMaxMemBytes = 0xFFFFFFFFu;
        ASSERT_TRUE(status == KT_OK || status == KT_ERR_NO_MEMORY) << status << " with room " << room;
        succeeded = status == KT_OK;
        if (succeeded) {
            EXPECT_EQ(CfDescriptors(*list).size(), 3u);
        } else {
            EXPECT_EQ(list, nullptr);
        }
        kt::tok::FreeCountryList(list);
        EXPECT_EQ(HeapBytes(), base) << "room " << room;
    }
    EXPECT_TRUE(succeeded);
}

// Hyphens, blanks, full stops and other marks are passed over on both
// sides and case is ignored; accents count.
TEST(DescriptorCompare, LettersAndDigitsOnly) {
    struct {
        const char *a;
        const char *b;
        int sign;
    } const cases[] = {
        {"UNITED KINGDOM", "united kingdom", 0},
        {"UNITED KINGDOM", "United-Kingdom", 0},
        {"UNITED KINGDOM", "UNITEDKINGDOM", 0},
        {"USA", "U.S.A.", 0},
        {"FRANCE", "France!", 0},
        {"FRANCE", "  FRANCE  ", 0},
        {"", "...", 0},
        {"FRANCE", "FRANC", 1},
        {"FRANC", "FRANCE", -1},
        {"A1", "A2", -1},
        {"\xC9TATS", "ETATS", 1},   // an accented capital is not the plain one
        {"\xE9tats", "\xC9TATS", 0},
    };
    for (const auto &c : cases) {
        const int result = kt::tok::DescriptorCompare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
}

// A descriptor written in capitals is found for the word in mixed case,
// with full stops between its letters, or with a trailing exclamation mark.
TEST_F(CountryFileTest, DescriptorFoundInOtherSpellings) {
    CountryListPtr list = Build(CountryFileWriter().Country("USA", {"USA", "UNITED STATES"}).Text());
    ASSERT_NE(list, nullptr);
    for (const char *text : {"usa", "U.S.A.", "Usa!", "United-States", "unitedstates"}) {
        CountryDescriptor key{};
        std::snprintf(key.sDescriptor, sizeof key.sDescriptor, "%s", text);
        uint64_t index = 0;
        int found = 0;
        ASSERT_EQ(KTListFind(list->hDescriptors, &key, &index, &found), KT_OK);
        EXPECT_EQ(found, 1) << text;
    }
}

class CountryFileOnDiskTest : public kt::test::CountryFileDirTest {};

TEST_F(CountryFileOnDiskTest, LoadsCountryIniOfTheProgramDirectory) {
    dir_->Write(CountryFileWriter().Country("FRA", {"FRANCE"}));
    CountryList *list = nullptr;
    ASSERT_EQ(kt::tok::LoadCountryFile(&list), KT_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CfDescriptors(*list), (std::vector<DescriptorRow>{{6, "FRA", "FRANCE", false, false}}));
    kt::tok::FreeCountryList(list);
}

TEST_F(CountryFileOnDiskTest, MissingFileGives12003) {
    CountryList *list = reinterpret_cast<CountryList *>(this);
    EXPECT_EQ(kt::tok::LoadCountryFile(&list), KT_ERR_TOK_COUNTRY_LIST);
    EXPECT_EQ(list, nullptr);
}

// The shared list: two users share one list; the file is read again only
// after both have released it. A failed acquisition leaves nothing to
// release and no list behind.
TEST_F(CountryFileOnDiskTest, SharedListLivesWhileItHasUsers) {
    dir_->Write(CountryFileWriter().Country("FRA", {"FRANCE"}));
    CountryList *first = nullptr;
    CountryList *second = nullptr;
    ASSERT_EQ(TOKAcquireCountryList(&first), KT_OK);
    dir_->Write(CountryFileWriter().Country("DEU", {"GERMANY"}));
    ASSERT_EQ(TOKAcquireCountryList(&second), KT_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::get<2>(CfDescriptors(*second).at(0)), "FRANCE");
    EXPECT_EQ(TOKReleaseCountryList(first), KT_OK);
    EXPECT_EQ(TOKReleaseCountryList(second), KT_OK);

    CountryList *third = nullptr;
    ASSERT_EQ(TOKAcquireCountryList(&third), KT_OK);
    EXPECT_EQ(std::get<2>(CfDescriptors(*third).at(0)), "GERMANY");
    EXPECT_EQ(TOKReleaseCountryList(third), KT_OK);

    dir_->Remove();
    CountryList *none = nullptr;
    EXPECT_EQ(TOKAcquireCountryList(&none), KT_ERR_TOK_COUNTRY_LIST);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(TOKReleaseCountryList(nullptr), KT_OK);
    dir_->Write(CountryFileWriter().Country("DEU", {"GERMANY"}).EuroRules("DEU", {"D"}));
    EXPECT_EQ(TOKAcquireCountryList(&none), KT_ERR_TOK_EURO_SPECIFIER);
    EXPECT_EQ(none, nullptr);
}

}  // namespace tok_country_file_test
