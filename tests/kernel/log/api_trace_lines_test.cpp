// The exact trace lines and the copies of the trace functions, read back
// from the trace file: labels, the cut of texts to 100 characters, the
// binary dump of at most 79 bytes, NULL arguments, and the code-page
// conversions of host texts.
// The API trace file is read once per process, at the first traced call:
// every test here needs a process of its own.
// kt-test: process-per-test
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kt_api.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/api_trace_fixture.h"

namespace {

// Compares, character by character, what the trace functions and some traced general functions
// write with the expected lines. Each test makes a few calls, checks the returned values and the
// buffers filled, and then takes the new lines of the trace file through Next(). Next() moves a
// mark in the fixture, so lines must be fetched in the order of the calls; lines left unread turn
// up in the next comparison.
class ApiTraceLinesTest : public ::testing::Test {
protected:
    // The code page is a global that the host text test changes, so it is set back however the
    // test body ends.
    void TearDown() override { gdwOemCodePageId = KT_CP_ANSI_1252; }

    // What the trace file gained since the last call.
    std::string Next() {
        // A trace file that does not exist reads as empty text, so the comparison in the test
        // fails instead of an access to an empty optional.
        const std::string all = dir_.Read("trace.log").value_or("");
        // substr throws when its start lies behind the end, so the mark is held to the file's
        // size; with nothing new the result is empty.
        std::string added = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return added;
    }

    // Built with the fixture, before the test body runs, so the API trace file is in place at the
    // first traced call.
    kt::test::ApiTraceDir dir_{std::string("ApiFile=trace\n")};
    // Length of the part of trace.log that Next() has already handed out.
    size_t seen_ = 0;
};

TEST_F(ApiTraceLinesTest, NumbersAndReturns) {
    _Function("KTDemo");
    EXPECT_EQ(Next(), "! Function: KTDemo\n");
    EXPECT_EQ(_GetIntVal("Handle (viHandle)", -7), -7);
    EXPECT_EQ(Next(), "!     Handle (viHandle) -> -7\n");
    // 2 to the power of 40 does not fit into 32 bits, so a value cut to an int on its way would
    // show in both the result and the line.
    EXPECT_EQ(_GetLongVal("Offset", 1L << 40), 1L << 40);
    EXPECT_EQ(Next(), "!     Offset -> 1099511627776\n");

    int i = 0;
    long l = 0;
    _PutIntRef("Count", &i, 5);
    EXPECT_EQ(i, 5);
    // Without a destination nothing can be stored, yet the line is still written, with the value
    // 6.
    _PutIntRef("Count", nullptr, 6);
    _PutLongRef("Size", &l, -(1L << 35));
    EXPECT_EQ(l, -(1L << 35));
    EXPECT_EQ(Next(), "!     Count <- 5\n!     Count <- 6\n!     Size <- -34359738368\n");

    // The return functions hand their argument back, so tracing leaves the result as it was.
    EXPECT_EQ(_ReturnInt(-1040), -1040);
    EXPECT_EQ(_ReturnLong(1L << 33), 1L << 33);
    _Return();
    _Function(nullptr);
    EXPECT_EQ(Next(), "!     return -1040\n!     return 8589934592\n!     return\n! Function: \n");
}

TEST_F(ApiTraceLinesTest, TextsAreShownUpTo100Characters) {
    std::string text;
    // The running alphabet makes a cut at a wrong place visible, and 150 characters exceed the
    // small buffer as well as the trace limit.
    for (int i = 0; i < 150; ++i) text += static_cast<char>('a' + i % 26);
    char small[20];
    char large[200];

    EXPECT_EQ(_GetStrVal("In", text.c_str(), small, sizeof small), small);
    EXPECT_EQ(std::string(small), text.substr(0, 19));
    EXPECT_EQ(Next(), "!     In -> '" + text.substr(0, 19) + "'\n") << "the buffer is shown";
    // The large buffer has room for all 150 characters, so only the limit of the trace can shorten
    // the line to 100.
    _GetStrVal("In", text.c_str(), large, sizeof large);
    EXPECT_EQ(Next(), "!     In -> '" + text.substr(0, 100) + "'\n");
    _GetStrVal("In", nullptr, large, sizeof large);
    EXPECT_STREQ(large, "");
    EXPECT_EQ(Next(), "!     In -> ''\n");

    // The filling shows whether the call with size 0 touches the buffer.
    std::memset(small, 'Q', sizeof small);
    EXPECT_EQ(_PutStrRef("Out", small, text.c_str(), 0), small);
    EXPECT_EQ(small[0], 'Q') << "size 0 writes nothing";
    _PutStrRef("Out", nullptr, text.c_str(), 10);
    _PutStrRef("Out", small, text.c_str(), sizeof small);
    EXPECT_EQ(std::string(small), text.substr(0, 19));
    // Output lines show the source text and not the buffer: size 0, no destination and a buffer of
    // 20 bytes all give the same 100 characters.
    const std::string shown = "!     Out <- '" + text.substr(0, 100) + "'\n";
    EXPECT_EQ(Next(), shown + shown + shown);
}

TEST_F(ApiTraceLinesTest, BinaryDataShowsAtMost79PrintableBytes) {
    std::vector<unsigned char> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    std::string shown;
    // Position and byte value are equal here: 32 dots for the control codes, then the 47
    // characters from the blank (32) to 'N' (78).
    for (size_t i = 0; i < 79; ++i) shown += (i >= 0x20 && i < 0x7F) ? static_cast<char>(i) : '.';

    EXPECT_EQ(_GetBinVal("Data", bytes.data(), 100), bytes.data());
    // The number in parentheses is the full length given, 100, although only 79 bytes are shown.
    EXPECT_EQ(Next(), "!     Data -> '" + shown + "' (100)\n");
    _PutBinRef("Data", bytes.data(), 100);
    EXPECT_EQ(Next(), "!     Data <- '" + shown + "' (100)\n");

    // 0xE9 folds to 'e' and is shown as it is; 0x81 folds to nothing
    // printable; NUL is a control code.
    const unsigned char mixed[] = {'A', 0xE9, 0x81, 0x00};
    _GetBinVal("Mixed", const_cast<unsigned char *>(mixed), 4);
    EXPECT_EQ(Next(), "!     Mixed -> 'A\xE9..' (4)\n");

    _GetBinVal("None", nullptr, 5);
    _PutBinRef("None", nullptr, 5);
    _GetBinVal("Empty", bytes.data(), -3);
    // This one returns its pointer without a line: four calls, but three lines expected. The
    // negative length before it shows no bytes and is printed as given.
    EXPECT_EQ(_GetBinRef("Quiet", bytes.data(), 100), bytes.data());
    EXPECT_EQ(Next(), "!     None -> '<NULL>' (5)\n!     None <- '<NULL>' (5)\n!     Empty -> '' (-3)\n");
}

TEST_F(ApiTraceLinesTest, HostTextsAreConvertedFromAndToTheOemCodePage) {
    char buffer[16];
    // Native Windows-1252: plain copies.
    _GetStrValOemToAnsi("Name", nullptr, buffer, sizeof buffer);
    // The buffer becomes empty while the line says <NULL>; _GetStrVal shows '' for the same
    // argument.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Next(), "!     Name -> '<NULL>'\n");

    // DOS 850: 0x82 is the e with acute accent that Windows-1252 has at 0xE9.
    gdwOemCodePageId = KT_CP_DOS_850;
    _GetStrValOemToNative("Name", "\x82t\x82", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\xE9t\xE9");
    EXPECT_EQ(Next(), "!     Name -> '\xE9t\xE9'\n") << "the converted text";
    _GetStrValOemToAnsi("Name", "\x82t\x82", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\xE9t\xE9");
    EXPECT_EQ(Next(), "!     Name -> '\x82t\x82'\n") << "the text as the host passed it";
    _PutStrRefNativeToOem("Result", buffer, 0, "\xE9t\xE9", sizeof buffer);
    EXPECT_STREQ(buffer, "\x82t\x82");
    EXPECT_EQ(Next(), "!     Result <- '\xE9t\xE9'\n");

    // ASCII without diacritics: removal by the language given, or
    // gwLanguageCode for 0; cut one short of the size.
    gdwOemCodePageId = KT_CP_ASCII;
    // 0xC6 becomes "Ae" and 0xF8 becomes "o", so three bytes grow to four. With language 45 below,
    // 0xF8 becomes "oe" and the result has five.
    _PutStrRefNativeToOem("Result", buffer, 0, "\xC6r\xF8", sizeof buffer);
    EXPECT_STREQ(buffer, "Aero");
    _PutStrRefAnsiToOem("Result", buffer, 45, "\xC6r\xF8", sizeof buffer);
    EXPECT_STREQ(buffer, "Aeroe");
    // Size 3 leaves room for two characters and the terminator, so "Aero" ends after "Ae".
    _PutStrRefNativeToOem("Result", buffer, 0, "\xC6r\xF8", 3);
    EXPECT_STREQ(buffer, "Ae");
    const std::string line = "!     Result <- '\xC6r\xF8'\n";
    EXPECT_EQ(Next(), line + line + line) << "the native text";

    std::memset(buffer, 'Q', sizeof buffer);
    // Neither size 0 nor a missing destination may write, so the filling must survive.
    _PutStrRefNativeToOem("Result", buffer, 0, "abc", 0);
    _PutStrRefNativeToOem("Result", nullptr, 0, "abc", 10);
    EXPECT_EQ(buffer[0], 'Q');
}

TEST_F(ApiTraceLinesTest, GeneralFunctionsTraceTheirArgumentsUnderTheirLabels) {
    char buffer[10];
    KTErrorMessage(-4242, buffer, sizeof buffer);
    // The message has 11 characters and the buffer holds nine and the terminator; the trace still
    // shows the whole "Error -4242".
    EXPECT_STREQ(buffer, "Error -42");
    EXPECT_EQ(Next(),
              "! Function: KTErrorMessage\n!     Status -> -4242\n!     LenBuff -> 10\n"
              "!     Buffer <- 'Error -4242'\n!     return\n");

    // A call that fails traces its arguments and the status but no Buffer line; KTErrorHistory
    // below behaves the same.
    EXPECT_EQ(KTSystemInfo(0, buffer, sizeof buffer), KT_ERR_SYSINFO_LIST);
    EXPECT_EQ(Next(), "! Function: KTSystemInfo\n!     LineNo -> 0\n!     LenBuff -> 10\n!     return -1000\n");

    KTInitialise(0);
    EXPECT_EQ(KTSetStrMode(3), KT_OK);
    EXPECT_EQ(Next(),
              "! Function: KTInitialise\n!     KeepOpen -> 0\n!     return\n"
              "! Function: KTSetStrMode\n!     NewMode -> 3\n!     return 0\n");

    EXPECT_EQ(KTErrorHistory(1, 2, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
    KTVersionInfo(buffer, sizeof buffer);
    EXPECT_EQ(KTDataInfo(buffer, sizeof buffer), KT_OK);
    EXPECT_EQ(Next(),
              "! Function: KTErrorHistory\n!     All -> 1\n!     LineNo -> 2\n!     LenBuff -> 10\n"
              "!     return -1040\n"
              "! Function: KTVersionInfo\n!     LenBuff -> 10\n!     Buffer <- ''\n!     return\n"
              "! Function: KTDataInfo\n!     LenBuff -> 10\n!     Buffer <- ''\n!     return 0\n");
}

}  // namespace
