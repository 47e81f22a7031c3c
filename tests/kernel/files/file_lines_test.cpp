// Text lines: KTFileReadLn over LF, CR LF and lone CR line ends, lines
// longer than the buffer or than one piece of reading, and KTFilePrint's
// normalised line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/file_io_support.h"

namespace {

// Checks how text lines are read and written. Open writes the given bytes to one fixed file and
// opens it; ReadAll then calls KTFileReadLn until an empty line marks the end, checking the
// returned count and the bytes behind the buffer on the way. The reading tests compare lines, file
// positions and stored bytes, and the print test reads the file back after closing it. CR, LF and
// CR LF each come out as a single LF.
class FileLines : public kt::test::FileTest {
protected:
    int Open(const std::string &bytes, uint64_t flags = 0) {
        tmp_.WriteFile("lines.txt", bytes);
        int handle = -1;
        EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "lines.txt", nullptr, flags, &handle, nullptr), KT_OK);
        return handle;
    }
    // Every line KTFileReadLn gives, up to and including the first empty
    // one (the end); the count returned must match the text stored.
    std::vector<std::string> ReadAll(int handle, size_t size) {
        std::vector<std::string> lines;
        // Eight extra '#' bytes stand behind the size that is passed on, so a write past the end
        // shows.
        std::vector<char> buffer(size + 8, '#');
        // Bounds the loop in case the end is never reported.
        for (int guard = 0; guard < 1000; ++guard) {
            const int64_t n = KTFileReadLn(handle, buffer.data(), size);
            EXPECT_EQ(static_cast<size_t>(n), std::string(buffer.data()).size());
            EXPECT_EQ(buffer[size], '#');  // nothing beyond the buffer
            lines.emplace_back(buffer.data());
            if (n == 0) break;
        }
        return lines;
    }
};

// The size is the buffer size including the terminator, so at most size - 1 characters fit in a
// line. The last expected line is the empty one that marks the end.
struct ReadCase {
    const char *label;
    std::string bytes;
    size_t size;
    std::vector<std::string> lines;
};

TEST_F(FileLines, ReadLnSplitsAtEveryKindOfLineEnd) {
    // 63 letters put the CR at offset 63 and what follows it at offset 64, so the reader must look
    // beyond a piece to see whether an LF belongs to the CR.
    const std::string x63(63, 'x');
    const std::string y200(200, 'y');
    // With a size of 4, "abc\ndef\n" gives "abc" and then "\n" alone, as three characters fill the
    // buffer. "\n\n\r\r\n" holds four ends: LF, LF, CR and CR LF. With a size of 2, "ab\r\n" still
    // ends in one "\n", because a CR LF needs room for a single character.
    const ReadCase cases[] = {
        {"mixed ends", "a\r\nb\rc", 64, {"a\n", "b\n", "c", ""}},
        {"small buffer", "0123456789", 4, {"012", "345", "678", "9", ""}},
        {"buffer full before the LF", "abc\ndef\n", 4, {"abc", "\n", "def", "\n", ""}},
        {"empty lines", "\n\n\r\r\n", 64, {"\n", "\n", "\n", "\n", ""}},
        {"CR then CR LF", "a\r\r\nb", 64, {"a\n", "\n", "b", ""}},
        {"empty file", "", 64, {""}},
        {"final CR ends its line", "x\r", 64, {"x\n", ""}},
        {"long line", y200 + "\nz", 300, {y200 + "\n", "z", ""}},
        {"long line, small buffer", y200 + "\n", 128, {std::string(127, 'y'), std::string(73, 'y') + "\n", ""}},
        {"CR LF across pieces", x63 + "\r\nq", 256, {x63 + "\n", "q", ""}},
        {"lone CR across pieces", x63 + "\rq", 256, {x63 + "\n", "q", ""}},
        {"CR LF with one byte of room", "ab\r\n", 2, {"a", "b", "\n", ""}},
        {"bytes kept as they are", "\x01\xff z\n", 16, {"\x01\xff z\n", ""}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.label);
        int handle = Open(c.bytes);
        EXPECT_EQ(ReadAll(handle, c.size), c.lines);
        // The end stays the end.
        char buffer[8];
        EXPECT_EQ(KTFileReadLn(handle, buffer, sizeof buffer), 0);
        KTFileClose(handle);
    }
}

TEST_F(FileLines, NextLineStartsAfterTheLineEnd) {
    int handle = Open("a\r\nbc\rd");
    char buffer[16];
    // Returns 2 for "a\n" although three bytes were consumed, so the count does not tell how far
    // the file moved. The lone CR at offset 5 leaves the position at 6, and the 'd' read to look
    // for an LF is not lost.
    EXPECT_EQ(KTFileReadLn(handle, buffer, sizeof buffer), 2);
    EXPECT_EQ(KTFileTell(handle), 3);
    EXPECT_EQ(KTFileReadLn(handle, buffer, sizeof buffer), 3);
    EXPECT_EQ(KTFileTell(handle), 6);
    // Plain reads go on where the line left off.
    char c = 0;
    EXPECT_EQ(KTFileRead(handle, &c, 1), KT_OK);
    EXPECT_EQ(c, 'd');
    KTFileClose(handle);
}

TEST_F(FileLines, NoRoomStoresNothing) {
    int handle = Open("abc\n");
    char buffer[4] = {'#', '#', '#', '#'};
    // Size 0 does not even write a terminator, while size 1 writes just that. Both return 0
    // without moving in the file, so 0 means the end only when there was room for a character.
    EXPECT_EQ(KTFileReadLn(handle, buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(KTFileReadLn(handle, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(KTFileTell(handle), 0);
    EXPECT_EQ(KTFileReadLn(handle, nullptr, 16), 0);
    KTFileClose(handle);
}

TEST_F(FileLines, ReadErrorEndsTheLineAndIsSignalled) {
    // A write-only handle cannot be read.
    int handle = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "w.txt", nullptr, KT_FILE_WRITE_ONLY, &handle, nullptr),
              KT_OK);
    // The old text shows that a failed read clears the buffer. The result is 0 as at the end of
    // the file; the log entry is what tells them apart.
    char buffer[16] = "stale";
    EXPECT_EQ(KTFileReadLn(handle, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), std::string("> ") + KTErrMsg(KT_ERR_READ_SEEK));
    KTFileClose(handle);
}

TEST_F(FileLines, PrintWritesEveryLineEndAsLf) {
    // A CR LF pair counts once, but LF followed by CR is two ends. "\r\r\n\n" splits into CR, CR
    // LF and LF, which gives three.
    const std::pair<const char *, const char *> cases[] = {
        {"x\r\ny\r", "x\ny\n"},  {"a\rb\nc", "a\nb\nc"}, {"\r\n\r\n", "\n\n"},
        {"\n\r", "\n\n"},        {"", ""},               {"plain", "plain"},
        {"\r\r\n\n", "\n\n\n"},
    };
    for (const auto &[text, written] : cases) {
        SCOPED_TRACE(text);
        int handle = Open("", KT_FILE_REPLACE);
        EXPECT_EQ(KTFilePrint(handle, text), KT_OK);
        KTFileClose(handle);
        EXPECT_EQ(kt::test::FileBytes(tmp_.Join("lines.txt")), written);
    }
}

}  // namespace
