// The formatter of the dump printer: conversions over typed arguments, HTML
// escaping of inserted data, unusable conversions shown as text, and the
// bound of the print buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kernel/log/kt_dump_internal.h"
#include "kt_dump.h"

namespace {

using kt::dump::FormatHtml;
using kt::dump::PrintArg;

// Checks FormatHtml by comparing whole output texts, with AppendHtmlEscaped tested directly at the
// end. Format runs one call in a buffer of a chosen size and turns a negative length into the text
// "<refused>", so success and refusal can be compared the same way. The table kCases feeds the
// parameterized test with conversions at the full buffer size, and the separate tests cover
// pointers and the exact limits of small buffers.
std::string Format(const char *format, std::vector<PrintArg> args, size_t size = KT_PRINT_BUFFER_SIZE) {
    // Filled with a non-zero byte, so a terminator the formatter forgets to write isn't hidden by
    // a zeroed buffer.
    std::vector<char> buffer(size, 'X');
    const int64_t length = FormatHtml(buffer.data(), buffer.size(), format, args);
    if (length < 0) return "<refused>";
    // The returned length leaves out the terminator and counts escaped characters, so "&" gives 5.
    EXPECT_EQ(static_cast<size_t>(length), std::string(buffer.data()).size());
    return std::string(buffer.data());
}

struct FormatCase {
    const char *label;
    const char *format;
    std::vector<PrintArg> args;
    const char *expected;
};

// GoogleTest finds this overload by argument lookup and prints the label in place of the raw bytes
// of the struct.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.label; }

class DumpFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DumpFormatTest, FormatsLikeThePrintfFamilyWithDataEscaped) {
    const FormatCase &c = GetParam();
    EXPECT_EQ(Format(c.format, c.args), c.expected) << c.label;
}

// Width and precision count characters before escaping: "[%5s]" with "<" gives four blanks and
// then "&lt;". Integers are narrowed to the size the modifier names, so 300 under %hhd is 300 -
// 256 = 44. A conversion that doesn't fit its argument is printed as written but still uses the
// argument up, so "%s %d" with 1 and 2 gives "%s 2".
const FormatCase kCases[] = {
    // Markup of the format stays; data inserted by %s and %c is escaped.
    {"markup and escaped string", "<td class=\"sm2\">%s</td>\n", {PrintArg::String("a<b>&\"c'")},
     "<td class=\"sm2\">a&lt;b&gt;&amp;&quot;c&#39;</td>\n"},
    {"precision cuts data before escaping", "'%.3s'", {PrintArg::String("<&><&>")}, "'&lt;&amp;&gt;'"},
    {"width counts data characters", "[%5s]", {PrintArg::String("<")}, "[    &lt;]"},
    {"left justified", "[%-3s]", {PrintArg::String("a")}, "[a  ]"},
    {"NULL string", "%s", {PrintArg::String(nullptr)}, "(null)"},
    {"character escaped", "%c", {PrintArg::Signed('<')}, "&lt;"},
    {"character plain", "b%c:", {PrintArg::Signed('T')}, "bT:"},
    {"0 byte dropped", "<b>%c</b>", {PrintArg::Signed(0)}, "<b></b>"},
    {"percent sign", "100%%", {}, "100%"},
    {"trailing percent", "50%", {}, "50%"},
    {"NULL format", nullptr, {}, ""},
    // Integers at the width their modifier names.
    {"signed", "%d", {PrintArg::Signed(-5)}, "-5"},
    {"signed as unsigned", "%u", {PrintArg::Signed(-1)}, "4294967295"},
    {"unsigned 32 as signed", "%d", {PrintArg::Unsigned(0xFFFFFFFFu)}, "-1"},
    {"64-bit with l", "%ld", {PrintArg::Unsigned(1ull << 40)}, "1099511627776"},
    {"64-bit with %d keeps low 32 bits", "%d", {PrintArg::Unsigned((1ull << 40) | 7)}, "7"},
    {"hex padded", "dwFlags: %08x", {PrintArg::Unsigned(0xABC)}, "dwFlags: 00000abc"},
    {"hh", "%hhd", {PrintArg::Signed(300)}, "44"},
    {"h", "%hu", {PrintArg::Signed(-1)}, "65535"},
    {"flags and precision", "[%+.3d]", {PrintArg::Signed(7)}, "[+007]"},
    {"two arguments", "%u and %lu", {PrintArg::Unsigned(3), PrintArg::Unsigned(1ull << 33)}, "3 and 8589934592"},
    // Conversions that cannot be served are shown, never read blindly.
    {"string conversion, number given", "%s|", {PrintArg::Signed(5)}, "%s|"},
    {"number conversion, string given", "%d|", {PrintArg::String("x")}, "%d|"},
    {"argument missing", "%d %d", {PrintArg::Signed(1)}, "1 %d"},
    {"mismatch keeps positions", "%s %d", {PrintArg::Signed(1), PrintArg::Signed(2)}, "%s 2"},
    {"%n", "x%n", {PrintArg::Signed(1)}, "x%n"},
    {"star width", "%*d", {PrintArg::Signed(1)}, "%*d"},
    {"floating point", "%f", {PrintArg::Signed(1)}, "%f"},
    {"wide string", "%ls", {PrintArg::String("x")}, "%ls"},
    {"pointer conversion, number given", "%p", {PrintArg::Signed(1)}, "%p"},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "64-bit with l"
// becomes "64_bit_with_l". Labels must still differ after this replacement, since duplicate names
// are rejected.
std::string CaseName(const ::testing::TestParamInfo<FormatCase> &info) {
    std::string name;
    for (const char *p = info.param.label; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpFormatTest, ::testing::ValuesIn(kCases), CaseName);

TEST(DumpFormat, PointerIsFormattedAsTheStandardPrintDoes) {
    int object = 0;
    char expected[64];
    // The text of %p is left to the C library, so the expected value is made at run time and not
    // written out.
    std::snprintf(expected, sizeof expected, "ptData: %p", static_cast<void *>(&object));
    EXPECT_EQ(Format("ptData: %p", {PrintArg::Pointer(&object)}), expected);
    // A pointer argument isn't taken for a string, so %s never reads the memory it points to.
    EXPECT_EQ(Format("%s", {PrintArg::Pointer(&object)}), "%s");
}

TEST(DumpFormat, TextThatDoesNotFitIsRefusedWholeAndLeavesAnEmptyBuffer) {
    // Eight characters and the terminator fill the nine bytes exactly; one character more is
    // refused, not cut.
    EXPECT_EQ(Format("%s", {PrintArg::String("abcdefgh")}, 9), "abcdefgh");
    EXPECT_EQ(Format("%s", {PrintArg::String("abcdefghi")}, 9), "<refused>");
    // The escaped form is what must fit.
    EXPECT_EQ(Format("%s", {PrintArg::String("&")}, 6), "&amp;");
    EXPECT_EQ(Format("%s", {PrintArg::String("&")}, 5), "<refused>");
    EXPECT_EQ(Format("<table>", {}, 7), "<refused>");
    EXPECT_EQ(Format("%20000d", {PrintArg::Signed(1)}), "<refused>");
    // The width is too large for a 64-bit integer and must be refused, not wrapped to a small
    // number that would fit.
    EXPECT_EQ(Format("%99999999999999999999999s", {PrintArg::String("x")}), "<refused>");
    const std::string longest(KT_PRINT_BUFFER_SIZE - 1, 'a');
    EXPECT_EQ(Format("%s", {PrintArg::String(longest.c_str())}), longest);
    EXPECT_EQ(Format("%s!", {PrintArg::String(longest.c_str())}), "<refused>");

    char buffer[4] = {'X', 'X', 'X', 'X'};
    const PrintArg arg = PrintArg::String("long text");
    // Called without the Format helper, which hides the buffer after a refusal. The first byte
    // must be 0 so that a caller ignoring the -1 prints nothing.
    EXPECT_EQ(FormatHtml(buffer, sizeof buffer, "%s", {&arg, 1}), -1);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(DumpFormat, EscapedAppendNeverWritesPastTheBuffer) {
    char buffer[8];
    size_t used = 0;
    ASSERT_TRUE(kt::dump::AppendHtmlEscaped(buffer, sizeof buffer, &used, "a<"));
    EXPECT_EQ(std::string(buffer), "a&lt;");
    EXPECT_EQ(used, 5u);
    // The escaped "&" needs 5 characters on top of the 5 in use, more than the 8 bytes hold. A
    // failed append leaves both text and count as they were, so the caller can go on.
    EXPECT_FALSE(kt::dump::AppendHtmlEscaped(buffer, sizeof buffer, &used, "&"));
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(std::string(buffer), "a&lt;");
    // Two more characters make 7, and the terminator takes the eighth and last byte.
    ASSERT_TRUE(kt::dump::AppendHtmlEscaped(buffer, sizeof buffer, &used, "bc"));
    EXPECT_EQ(std::string(buffer), "a&lt;bc");
}

}  // namespace
