// The unmatched-text format that rebuilds a pick-list text around the
// input an entry did not use.
#include <gtest/gtest.h>

#include <string>

#include "capture/format/uf_format.h"

namespace {

using kt::capture::ApplyUnmatchedFormat;

TEST(FormatUnmatchedText, DirectivesRebuildTheText) {
    const std::string longText(200, 'x');
    const struct {
        const char *format;
        const char *previous;
        const char *unmatched;
        std::string expected;
    } cases[] = {
        {"#UNMATCHED# (#PICKLIST#)", "High Street, Town", "FLAT 3", "FLAT 3 (High Street, Town)"},
        {"##", "High Street", "FLAT 3", "#"},
        {"a##b#PICKLIST#", "P", "U", "a#bP"},
        {"#X", "High Street", "FLAT 3", "X"},
        {"#PICKLIST", "High Street", "FLAT 3", "PICKLIST"},  // no closing '#': not a directive
        {"#", "High Street", "FLAT 3", ""},
        {"#picklist#", "High Street", "FLAT 3", "picklist"},  // directives are upper case
        // Nothing to do without a format or an unmatched text.
        {"", "High Street", "FLAT 3", "High Street"},
        {"#UNMATCHED# (#PICKLIST#)", "High Street", "", "High Street"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApplyUnmatchedFormat(c.format, c.previous, c.unmatched), c.expected) << c.format;
    }
}

TEST(FormatUnmatchedText, ResultIsCutAt159Characters) {
    const std::string longText(200, 'x');
    EXPECT_EQ(ApplyUnmatchedFormat("#UNMATCHED#", "p", longText), std::string(159, 'x'));
    EXPECT_EQ(ApplyUnmatchedFormat(longText, "p", "u"), std::string(159, 'x'));
    const std::string joined = ApplyUnmatchedFormat("#PICKLIST# #UNMATCHED#", std::string(150, 'p'), "unmatched");
    EXPECT_EQ(joined, std::string(150, 'p') + " unmatche");
    // A directive right at the limit adds nothing more.
    EXPECT_EQ(ApplyUnmatchedFormat(std::string(159, 'a') + "##", "p", "u").size(), 159u);
}

}  // namespace
