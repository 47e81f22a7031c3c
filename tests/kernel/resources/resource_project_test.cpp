// The project's own language file, built from resources/ktaddr_texts.txt:
// its kernel texts, its use by the library, and the reader of its source.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "kernel/dates/kt_date_internal.h"
#include "kernel/resources/kt_res_image.h"
#include "support/writers/datafile_writer.h"
#include "support/resource_fixture.h"
#include "support/writers/resource_source.h"
#include "support/writers/resource_writer.h"

namespace {

using kt::res::ResourceImage;
using kt::res::TextStatus;
using kt::test::ResourceTest;
using kt::test::ResourceWriter;

using kt::test::ReadFileBytes;

// Checks the built language file from two sides. Most tests load it into an image of their own and
// look texts up, taking the expected codes from the status headers themselves, so a code added
// there without a text fails here. One test instead installs the file and starts the library on
// it. The last two leave the file alone and feed short sources to the parser, comparing its result
// with a writer filled by hand or with the line it must name.
std::unique_ptr<ResourceImage> ProjectImage() {
    const std::string bytes = ReadFileBytes(KT_TEST_RESOURCE_FILE);
    kt::res::HeaderFault fault = kt::res::HeaderFault::kNone;
    return ResourceImage::Create(std::vector<uint8_t>(bytes.begin(), bytes.end()), fault);
}

TEST(ResourceProjectFile, EveryStatusCodeHasItsText) {
    auto image = ProjectImage();
    ASSERT_NE(image, nullptr) << KT_TEST_RESOURCE_FILE;
    const ResourceImage::Module *module = image->FindModule("KTKernel_ErrMsg");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->header.kind, 1);
    EXPECT_STREQ(module->header.owner, kt::test::kKernelOwner);

    // The four headers are joined into one string so that a single scan covers them.
    std::string header;
    for (const char *name : {"/include/kt_status_kernel.h", "/include/kt_status_store.h", "/include/kt_status_timer.h",
                             "/include/kt_status_engine_log.h"}) {
        header += ReadFileBytes(std::string(KT_TEST_SOURCE_DIR) + name);
    }
    // Matches only a decimal integer in parentheses: "#define KT_X (-12)" gives the name KT_X and
    // the value -12. A macro written without the parentheses, or in hex, is passed over and not
    // counted.
    const std::regex define(R"(#define\s+(KT_\w+)\s+\((-?\d+)\))");
    std::string missing;
    int codes = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
        ++codes;
        std::string_view text;
        const int code = std::stoi((*it)[2]);
        // A text that is found but empty counts as missing too. Names are collected rather than
        // asserted one by one, so one run lists them all.
        if (image->TextByCode(module->body, code, text) != TextStatus::kFound || text.empty()) {
            missing += " " + (*it)[1].str();
        }
    }
    // Without this, a header that could not be read or a pattern that matched nothing would leave
    // the list empty and the test would pass.
    EXPECT_GT(codes, 30);
    EXPECT_EQ(missing, "") << "add their texts to resources/ktaddr_texts.txt";
}

// Components whose status texts live in a module of their own.
struct ComponentTexts {
    // Appended directly to the source directory, hence the leading slash.
    const char *header;
    const char *module;
    // The exact number of codes within the range, so a new status in the header needs this number
    // raised even when its text exists.
    int codes;
    // The range of the header's codes that the module holds (a header may
    // hold the codes of two modules).
    int lowest = -999999;
    // Both bounds are inclusive; the defaults take in zero and the negative codes down to -999999,
    // and leave positive values out.
    int highest = 0;
};

class ResourceProjectComponent : public ::testing::TestWithParam<ComponentTexts> {};

TEST_P(ResourceProjectComponent, EveryStatusCodeHasItsText) {
    const ComponentTexts &component = GetParam();
    auto image = ProjectImage();
    ASSERT_NE(image, nullptr) << KT_TEST_RESOURCE_FILE;
    const ResourceImage::Module *module = image->FindModule(component.module);
    ASSERT_NE(module, nullptr) << component.module;
    EXPECT_EQ(module->header.kind, 1);

    const std::string header = ReadFileBytes(std::string(KT_TEST_SOURCE_DIR) + component.header);
    const std::regex define(R"(#define\s+(KT_\w+)\s+\((-?\d+)\))");
    std::string missing;
    int codes = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
        const int code = std::stoi((*it)[2]);
        // Skipped before counting, so that codes of the header's other module are neither counted
        // nor looked up here.
        if (code < component.lowest || code > component.highest) continue;
        ++codes;
        std::string_view text;
        if (image->TextByCode(module->body, code, text) != TextStatus::kFound || text.empty()) {
            missing += " " + (*it)[1].str();
        }
    }
    EXPECT_EQ(codes, component.codes);
    EXPECT_EQ(missing, "") << "add their texts to resources/ktaddr_texts.txt";
}

// The overlay header appears twice, once per module: -2311 to -2300 and -2911 to -2900 are 12
// codes each.
INSTANTIATE_TEST_SUITE_P(Components, ResourceProjectComponent,
                         ::testing::Values(ComponentTexts{"/include/kt_status_comms.h", "CommsErrors", 26},
                                           ComponentTexts{"/include/kt_status_house.h", "HouseErrors", 5},
                                           ComponentTexts{"/include/kt_status_overlay.h", "KTWDP_ErrMsg", 12, -2311, -2300},
                                           ComponentTexts{"/include/kt_status_overlay.h", "errDCP", 12, -2911, -2900},
                                           ComponentTexts{"/include/kt_status_capture.h", "UFErrors", 44},
                                           ComponentTexts{"/include/kt_status_sieve_client.h", "UFSVErrors", 1},
                                           ComponentTexts{"/include/kt_status_batch.h", "VireonErrors", 15}));

TEST(ResourceProjectFile, KernelMainHoldsTheApplicationErrorAndTheDateNames) {
    auto image = ProjectImage();
    ASSERT_NE(image, nullptr);
    const ResourceImage::Module *module = image->FindModule("KTKernel_Main");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->header.kind, 0);
    // The order is fixed, since entry i must be text 5 + i: full months are 5 to 16, short months
    // 17 to 28, full weekdays 29 to 35 and short weekdays 36 to 42.
    const std::vector<std::string> names = {
        "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
        "December", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
        "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string_view text;
    ASSERT_EQ(image->TextByNumber(module->body, 0, text), TextStatus::kFound);
    EXPECT_EQ(text, "Application error");
    for (uint32_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(image->TextByNumber(module->body, 5 + i, text), TextStatus::kFound);
        EXPECT_EQ(text, names[i]) << "text " << 5 + i;
    }
}

TEST_F(ResourceTest, ProjectFileServesTheLibrary) {
    const std::string bytes = ReadFileBytes(KT_TEST_RESOURCE_FILE);
    // The file has to be in place before the library starts, because the checks below read what
    // start-up and later lookups take from it.
    dir_.WriteFile("kttest.044", bytes);
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(gsLanguageTitle, "English");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory");
    char name[16];
    // Weekdays count from Sunday as 0, so 3 is Wednesday.
    kt::DateNameText(kt::DateName::kWeekday, 3, name, sizeof name);
    EXPECT_STREQ(name, "Wednesday");
}

TEST(ResourceSource, ReadsTheLineFormat) {
    // Covers the odd cases together: numbers out of order, a number without text, doubled and
    // trailing blanks, a line ending in CR LF, and escapes, where \x41 gives A and a doubled
    // backslash gives one.
    const std::string source =
        "# a comment\n"
        "title Test \\x41\\\\\n"
        "\n"
        "module Numbers number kttest 1.00\r\n"
        "2 two\n"
        "0 zero  with  blanks \n"
        "3\n"
        "module Codes code ktkrnlf 2.30\n"
        "-1001 Out of memory\n"
        "7 seven~\n";
    ResourceWriter parsed;
    std::string error;
    ASSERT_TRUE(kt::test::ParseResourceSource(source, parsed, error)) << error;
    ResourceWriter expected("Test A\\");
    // Texts sit at their own numbers whatever the order of the lines: 1 never appears and becomes
    // an empty text, as does the bare 3.
    expected.AddNumbered("Numbers", "kttest 1.00", {"zero  with  blanks ", "", "two", ""});
    expected.AddCoded("Codes", "ktkrnlf 2.30", {{-1001, "Out of memory"}, {7, "seven~"}});
    // Comparing the built bytes checks title, modules and texts at once.
    EXPECT_EQ(parsed.Build(), expected.Build());
}

TEST(ResourceSource, RefusesMalformedLinesWithTheirNumber) {
    const struct {
        const char *source;
        const char *error;
    } cases[] = {
        {"0 before any module\n", "line 1:"},
        {"module M number\n", "line 1:"},
        {"module M words kttest 1.00\n", "line 1:"},
        {"module M number o 1\n1 a\n1 b\n", "line 3:"},
        {"module M code o 1\n-5 a\n-5 b\n", "line 3:"},
        {"module M code o 1\n40000 a\n", "line 2:"},
        {"module M number o 1\n-1 a\n", "line 2:"},
        {"module M number o 1\nx1 a\n", "line 2:"},
        {"module M number o 1\n1 bad \\q escape\n", "line 2:"},
        {"module M number o 1\n1 caf\xc3\xa9\n", "line 2:"},
    };
    for (const auto &c : cases) {
        ResourceWriter writer;
        std::string error;
        EXPECT_FALSE(kt::test::ParseResourceSource(c.source, writer, error)) << c.source;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.source << " -> " << error;
    }
}

}  // namespace
