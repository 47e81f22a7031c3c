// The command-line reader: plain arguments, option lists, values in the same
// or the next element, and at-sign files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

struct Arg {
    int result;
    std::string name;
    std::string value;
    bool operator==(const Arg &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Arg &a) {
    return out << "{" << a.result << ", '" << a.name << "', '" << a.value << "'}";
}

class CommandLine : public kt::test::KernelTest {
protected:
    // Reads every argument of the given elements (the program name is
    // added in front), up to and including the 0 or the first failure.
    std::vector<Arg> ReadAll(std::vector<std::string> elements, const char *options = nullptr,
                             size_t valueSize = 384) {
        elements.insert(elements.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &e : elements) argv.push_back(e.data());
        KTCmdLineStart(static_cast<int>(argv.size()), argv.data(), options);
        std::vector<Arg> out;
        for (int i = 0; i < 32; ++i) {
            char name[20] = {};
            std::vector<char> value(valueSize, 'x');
            int result = KTCmdLineArgEx(name, value.data(), valueSize);
            out.push_back({result, name, result >= 0 ? value.data() : ""});
            if (result == 0) break;
        }
        KTCmdLineEnd();
        return out;
    }
};

TEST_F(CommandLine, OptionsAndValuesAsTheListsSay) {
    struct Case {
        std::vector<std::string> elements;
        std::vector<Arg> expected;
    } cases[] = {
        {{"plain", "-lang:44"}, {{2, "", "plain"}, {3, "LANGUAGE", "44"}, {0, "", ""}}},
        {{"-LANGUAGE", "44"}, {{3, "LANGUAGE", "44"}, {0, "", ""}}},
        {{"-LANGUAGE:", "44"}, {{3, "LANGUAGE", ""}, {2, "", "44"}, {0, "", ""}}},
        {{"-INI", "-SECTION:Batch"}, {{3, "INI", ""}, {3, "SECTION", "Batch"}, {0, "", ""}}},
        {{"-DATAD /data"}, {{3, "DATADIR", "/data"}, {0, "", ""}}},
        {{"-?", "-help"}, {{4, "?", ""}, {4, "HELP", ""}, {0, "", ""}}},
        {{"-errors"}, {{3, "ERRORS", ""}, {0, "", ""}}},
        {{"-INI", ""}, {{3, "INI", ""}, {0, "", ""}}},  // an empty element is taken as the value
        {{"", "x y"}, {{2, "", ""}, {2, "", "x y"}, {0, "", ""}}},
    };
    for (const Case &c : cases) EXPECT_EQ(ReadAll(c.elements), c.expected) << c.elements[0];
}

TEST_F(CommandLine, ApplicationOptionsComeFirst) {
    EXPECT_EQ(ReadAll({"-TEST:abc", "-L"}, "-TEST:-LONGRUN"),
              (std::vector<Arg>{{1, "TEST", "abc"}, {1, "LONGRUN", ""}, {0, "", ""}}));
}

TEST_F(CommandLine, BadArgumentsGiveBadArgument) {
    EXPECT_EQ(ReadAll({"-NOSUCH"}).front().result, KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReadAll({"-"}).front().result, KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReadAll({"-:x"}).front().result, KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReadAll({"bad\x01"}).front().result, KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReadAll({"caf\xe9"}).front(), (Arg{2, "", "caf\xe9"}));  // accented letters are printable
}

TEST_F(CommandLine, LongNamesAndValuesAreCut) {
    std::vector<Arg> args = ReadAll({"-SECTION:" + std::string(40, 's')}, nullptr, 10);
    EXPECT_EQ(args.front(), (Arg{3, "SECTION", ""}));  // value cut to nine characters: "-SECTION:"
    args = ReadAll({std::string(30, 'p')}, nullptr, 10);
    EXPECT_EQ(args.front(), (Arg{2, "", std::string(9, 'p')}));
}

TEST_F(CommandLine, AtSignFileLinesAreFurtherArguments) {
    kt::test::TempDir dir;
    std::string file = dir.WriteFile("args.txt", "-SECTION:Mail\r\nplain line\n" + std::string(30, 'z') + "\nlast\n");
    // A line too long for the value buffer gives -1097 once; the reading goes
    // on with the next line, then with argv, where an option takes its value
    // from the next element.
    std::vector<Arg> expected = {{2, "", "first"},        {3, "SECTION", "Mail"},
                                 {2, "", "plain line"},   {KT_ERR_ATFILE_LINE_TOO_LONG, "", ""},
                                 {2, "", "last"},         {3, "LANGUAGE", "49"},
                                 {0, "", ""}};
    EXPECT_EQ(ReadAll({"first", "@" + file, "-LANGUAGE", "49"}, nullptr, 20), expected);
}

TEST_F(CommandLine, MissingAtSignFileGivesItsStatus) {
    kt::test::TempDir dir;
    EXPECT_EQ(ReadAll({"@" + dir.path() + "/missing.txt"}).front().result, KT_ERR_FILE_NOT_FOUND);
}

}  // namespace
