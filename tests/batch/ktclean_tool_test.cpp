// ktclean run as a user runs it, on the sample set that ktsample writes:
// its input (UTF-8 and Latin-1, LF, CRLF and CR line ends, malformed CSV
// records skipped by their line), its CSV output read back by a reader of
// RFC 4180 written here and compared with the sample set's records
// (engine_gbr_set.h: the addresses of the tree; gbr_installation.h: the
// four-line layout P11 S11 / L21 / L11 / C11), and its start-up: failures
// that name the file at fault, and no file left in the working directory.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

#if defined(KT_KTCLEAN) && defined(KT_KTSAMPLE)

extern char **environ;

namespace kt::test {
namespace {

struct ToolRun {
    int exit = -1;
    std::string out, err;
};

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program with args in workDir, with standard output and error in
// files of scratch and TMPDIR set to tmpDir, else scratch (TEMP and
// KTXSERVE unset), as from a shell.
ToolRun RunTool(const std::string &program, const std::vector<std::string> &args, const std::string &workDir,
                const std::string &scratch, const std::string &tmpDir = "") {
    ToolRun run;
    const std::string outPath = scratch + "/run.out", errPath = scratch + "/run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TEMP=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("KTXSERVE=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TMPDIR=" + (tmpDir.empty() ? scratch : tmpDir));
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    return run;
}

std::vector<std::string> DirEntries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// A CSV text read as RFC 4180 says: records end with CRLF, fields are
// separated by commas, a field in double quotes may hold commas, CR, LF
// and quotes written twice. false when the text breaks a rule.
bool ReadRfc4180(const std::string &text, std::vector<std::vector<std::string>> *rows) {
    rows->clear();
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') return false;
                field += text[i++];
            }
        }
        row.push_back(field);
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.compare(i, 2, "\r\n") != 0) return false;
        i += 2;
        rows->push_back(row);
        row.clear();
    }
    return true;
}

// A cleaned address as the CSV output gives it, by the header's names.
struct CsvAddress {
    std::vector<std::string> input;
    std::string code, status, country, postcode;
    std::vector<std::string> lines, unused;
};

std::vector<CsvAddress> ReadOutput(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(ReadRfc4180(text, &rows)) << "not RFC 4180:\n" << text;
    std::vector<CsvAddress> out;
    if (rows.empty()) return out;
    const std::vector<std::string> &header = rows[0];
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].size(), header.size()) << "row " << r << " has another column count";
        CsvAddress a;
        for (size_t c = 0; c < header.size() && c < rows[r].size(); ++c) {
            const std::string &name = header[c], &value = rows[r][c];
            if (name.rfind("input_", 0) == 0) a.input.push_back(value);
            else if (name == "match_code") a.code = value;
            else if (name == "status") a.status = value;
            else if (name == "country") a.country = value;
            else if (name == "postcode") a.postcode = value;
            else if (name.rfind("line_", 0) == 0) a.lines.push_back(value);
            else if (name.rfind("unused_", 0) == 0) a.unused.push_back(value);
            else ADD_FAILURE() << "unknown column " << name;
        }
        out.push_back(a);
    }
    return out;
}

// The summary that ends standard error: the addresses read, and the lines
// "  X        n  text" of the match types, in order.
struct Summary {
    long read = -1;
    std::vector<std::pair<std::string, long>> types;  // "X  text", count

    long Total() const {
        long total = 0;
        for (const auto &t : types) total += t.second;
        return total;
    }
};

Summary ReadSummary(const std::string &err) {
    Summary summary;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t read = line.find(" addresses read");
        if (line.rfind("ktclean: ", 0) == 0 && read != std::string::npos) {
            summary.read = std::stol(line.substr(9, read - 9));
            summary.types.clear();
        } else if (line.size() > 14 && line.compare(0, 2, "  ") == 0 && line[2] >= 'A' && line[2] <= 'Z' &&
                   line[3] == ' ') {
            summary.types.emplace_back(line.substr(2, 1) + "  " + line.substr(14), std::stol(line.substr(4, 9)));
        }
    }
    return summary;
}

// The sample set's records (engine_gbr_set.h) in the installation's layout
// (gbr_installation.h: P11 S11, L21, L11, C11), with the match type the
// input should get: R a whole address; O the two HIGH STREETs of LONDON
// share premise 12 but not the postcode.
struct SampleRecord {
    const char *premiseStreet, *place, *postcode;
    char type;
};
constexpr SampleRecord kDowning10{"10 DOWNING STREET", "LONDON", "SW1A 2AA", 'R'};
constexpr SampleRecord kHampstead5{"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR", 'R'};
constexpr SampleRecord kHigh12{"12 HIGH STREET", "LONDON", "", 'O'};

void ExpectRecord(const CsvAddress &got, const SampleRecord &want, const std::string &context) {
    SCOPED_TRACE(context);
    ASSERT_FALSE(got.code.empty());
    EXPECT_EQ(got.code[0], want.type) << got.code;
    EXPECT_EQ(got.status, "");
    EXPECT_EQ(got.country, "GBR");
    EXPECT_EQ(got.postcode, want.postcode);
    ASSERT_GE(got.lines.size(), 4u);
    EXPECT_EQ(got.lines[0], want.premiseStreet);
    EXPECT_EQ(got.lines[1], "");
    EXPECT_EQ(got.lines[2], want.place);
    EXPECT_EQ(got.lines[3], want.postcode);
}

class KtcleanToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        sample_ = dir_.MakeDir("sample");
        work_ = dir_.MakeDir("work");
        scratch_ = dir_.MakeDir("scratch");
        const ToolRun wrote = RunTool(KT_KTSAMPLE, {sample_}, work_, scratch_);
        ASSERT_EQ(wrote.exit, 0) << wrote.err;
        config_ = sample_ + "/ktfarol.ini";
    }

    // Cleans the bytes as a CSV file in the working directory, extra
    // options first, the CSV output read back.
    ToolRun Clean(const std::string &bytes, const std::vector<std::string> &options, std::vector<CsvAddress> *rows) {
        const std::string input = dir_.WriteFile("input.csv", bytes);
        const std::string output = dir_.Join("output.csv");
        std::vector<std::string> args = {"-c", config_, "-o", output};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        ToolRun run = RunTool(KT_KTCLEAN, args, work_, scratch_);
        *rows = ReadOutput(ReadWhole(output));
        return run;
    }

    TempDir dir_;
    std::string sample_, work_, scratch_, config_;
};

TEST_F(KtcleanToolTest, EncodingsReachTheLibraryAsItsCodePageAndComeBackAsUtf8) {
    // The input fields come back as typed, in UTF-8; the place spelt with
    // a diacritic is corrected to the record's LONDON either way.
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> options;
    } cases[] = {
        {"UTF-8", "10 DOWNING STREET,L\xC3\x96NDON,SW1A 2AA\n", {}},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF" "10 DOWNING STREET,L\xC3\x96NDON,SW1A 2AA\n", {}},
        {"Latin-1", "10 DOWNING STREET,L\xD6NDON,SW1A 2AA\n", {"--latin1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvAddress> rows;
        const ToolRun run = Clean(c.bytes, c.options, &rows);
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].input, (std::vector<std::string>{"10 DOWNING STREET", "L\xC3\x96NDON", "SW1A 2AA"}));
        ExpectRecord(rows[0], kDowning10, c.name);
    }
}

TEST_F(KtcleanToolTest, BytesThatAreNotUtf8SkipTheirRecordByLineAndTheRestIsCleaned) {
    std::vector<CsvAddress> rows;
    const ToolRun run = Clean("10 DOWNING STREET,LONDON,SW1A 2AA\n"
                              "10 DOWNING STREET,L\xD6NDON,SW1A 2AA\n"
                              "5 HAMPSTEAD LANE,LONDON,NW3A 7JR\n",
                              {}, &rows);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("line 2: not UTF-8 (byte 0xD6)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--latin1"), std::string::npos) << run.err;
    ASSERT_EQ(rows.size(), 2u);
    ExpectRecord(rows[0], kDowning10, "line 1");
    ExpectRecord(rows[1], kHampstead5, "line 3");
}

TEST_F(KtcleanToolTest, EveryLineEndSeparatesTheAddresses) {
    const struct {
        const char *name, *end;
    } ends[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.name);
        const std::string end = e.end;
        std::vector<CsvAddress> rows;
        const ToolRun run = Clean("10 DOWNING STREET,LONDON,SW1A 2AA" + end + "5 HAMPSTEAD LANE,LONDON" + end + end +
                                      "\"12 HIGH" + end + "STREET\",LONDON" + end,
                                  {}, &rows);
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(rows.size(), 3u);
        ExpectRecord(rows[0], kDowning10, "first");
        ExpectRecord(rows[1], kHampstead5, "second");
        ExpectRecord(rows[2], kHigh12, "quoted over two lines");
        // A line break inside quotes stays in the input field, as LF.
        EXPECT_EQ(rows[2].input[0], "12 HIGH\nSTREET");
    }
}

TEST_F(KtcleanToolTest, AMalformedRecordIsNamedByItsLineAndTheLinesAfterItAreCleaned) {
    const struct {
        const char *name, *bad;
        const char *message;
    } cases[] = {
        {"quote never closed", "\"10 DOWNING STREET,LONDON", "line 2: quoted field not closed"},
        {"text after a closing quote", "\"10 DOWNING\" STREET,LONDON", "line 2: text after the closing quote"},
        {"a blank after a closing quote", "\"10 DOWNING STREET\" ,LONDON", "line 2: text after the closing quote"},
        {"a blank after a closing quote at the line end", "10 DOWNING STREET,\"LONDON\" ",
         "line 2: text after the closing quote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvAddress> rows;
        const ToolRun run = Clean(std::string("5 HAMPSTEAD LANE,LONDON\n") + c.bad +
                                      "\n10 DOWNING STREET,LONDON,SW1A 2AA\n12 HIGH STREET,LONDON\n",
                                  {}, &rows);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ASSERT_EQ(rows.size(), 3u);
        ExpectRecord(rows[0], kHampstead5, "line 1");
        ExpectRecord(rows[1], kDowning10, "line 3");
        ExpectRecord(rows[2], kHigh12, "line 4");
    }
}

TEST_F(KtcleanToolTest, AQuoteLeftOpenIsNamedAtItsLineThoughALaterRecordsQuoteClosesIt) {
    // The quote opened on line 2 is never closed on its line; the first
    // quote of line 5 would close it, with text after it. The fault is the
    // open quote of line 2, which alone is skipped.
    std::vector<CsvAddress> rows;
    const ToolRun run = Clean("10 DOWNING STREET,LONDON,SW1A 2AA\n"
                              "5 HAMPSTEAD LANE,\"LONDON\n"
                              "10 DOWNING STREET,LONDON,SW1A 2AA\n"
                              "12 HIGH STREET,LONDON\n"
                              "\"5 HAMPSTEAD LANE\",\"LONDON\",\"NW3A 7JR\"\n",
                              {}, &rows);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("line 2: quoted field not closed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("text after the closing quote"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 record skipped"), std::string::npos) << run.err;
    ASSERT_EQ(rows.size(), 4u);
    ExpectRecord(rows[0], kDowning10, "line 1");
    ExpectRecord(rows[1], kDowning10, "line 3");
    ExpectRecord(rows[2], kHigh12, "line 4");
    ExpectRecord(rows[3], kHampstead5, "line 5");
    EXPECT_EQ(rows[3].input, (std::vector<std::string>{"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}));
}

TEST_F(KtcleanToolTest, AnAddressThatFailsHasItsRowWithTheCauseInTheStatusColumn) {
    // A NUL byte in the second record (in a plain field, in a quoted one,
    // in a record of one field): its row says so, as wide as the others,
    // and carries the match code that README's table gives an address
    // that was not searched (A, the other 27 characters 0), so that a
    // filter on the match code column sees it; the records around it are
    // cleaned, their status empty.
    const struct {
        const char *name;
        std::string record, input;
    } cases[] = {
        {"plain field", std::string("10 DOWN") + '\0' + "ING STREET,LONDON", "10 DOWN\\0ING STREET"},
        {"quoted field", std::string("\"10 DOWNING STREET") + '\0' + "\",LONDON", "10 DOWNING STREET\\0"},
        {"only field", std::string("XY") + '\0' + "ZZY", "XY\\0ZZY"},
    };
    const std::string notSearched = "A" + std::string(27, '0');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvAddress> rows;
        const ToolRun run =
            Clean("10 DOWNING STREET,LONDON,SW1A 2AA\n" + c.record + "\n5 HAMPSTEAD LANE,LONDON\n", {}, &rows);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find("line 2: NUL byte in input"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("1 of 3 addresses failed"), std::string::npos) << run.err;
        ASSERT_EQ(rows.size(), 3u);
        ExpectRecord(rows[0], kDowning10, "line 1");
        EXPECT_EQ(rows[1].input[0], c.input);
        EXPECT_EQ(rows[1].code, notSearched);
        EXPECT_EQ(rows[1].status, "NUL byte in input");
        EXPECT_EQ(rows[1].country, "");
        EXPECT_EQ(rows[1].postcode, "");
        for (const std::string &line : rows[1].lines) EXPECT_EQ(line, "");
        for (const std::string &piece : rows[1].unused) EXPECT_EQ(piece, "");
        ExpectRecord(rows[2], kHampstead5, "line 3");
        // The summary counts the failure as such, not as a match type.
        EXPECT_EQ(run.err.find("not searched"), std::string::npos) << run.err;
        // Its line is labelled A as the row's match code is, and the lines
        // add up to the addresses read: the two good records are whole
        // addresses (R), the third failed.
        const Summary summary = ReadSummary(run.err);
        EXPECT_EQ(summary.read, 3) << run.err;
        EXPECT_EQ(summary.types, (std::vector<std::pair<std::string, long>>{
                                     {"R  a whole address, with postcode", 2},
                                     {"A  failed, named above (match code A000... in the CSV output)", 1}}))
            << run.err;
        EXPECT_EQ(summary.Total(), summary.read) << run.err;
    }
    // The header names the column after the match code.
    const std::string output = ReadWhole(dir_.Join("output.csv"));
    EXPECT_NE(output.find(",match_code,status,country,postcode,"), std::string::npos) << output;
}

TEST_F(KtcleanToolTest, APlainlyBinaryFileIsRefusedWholeWithOneMessage) {
    // A program given by mistake: the start of an ELF file, then the mix of
    // NULs, small numbers and names a program's tables hold.
    std::string program = std::string("\x7F" "ELF\x02\x01\x01") + std::string(9, '\0');
    while (program.size() < 12000) program += std::string("\x03\0\0\0\x10\0LONDON\0\x01\x02\n", 16);
    const std::string input = dir_.WriteFile("program.bin", program);
    const ToolRun run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    // One line on standard error, naming the file.
    const std::string head = "ktclean: " + input + " is not a text or CSV file of addresses (";
    EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" control characters in its first 8192 bytes); nothing cleaned\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(KtcleanToolTest, ControlCharactersOfTheInputAreEscapedInTheBlocks) {
    // An escape sequence, a bell and a C1 control typed into an address
    // reach the terminal as escapes, never as the bytes themselves (the C1
    // control, which the library's code page lacks, as its '?'); the file
    // holding them is text all the same and is cleaned, the unused text
    // escaped as well.
    const std::string input = dir_.WriteFile(
        "typed.txt", "10 DOWNING STREET\x1B[2J\x07, LONDON\xC2\x9B, SW1A 2AA\n5 HAMPSTEAD LANE, LONDON\n");
    const ToolRun run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("address 1 (line 1): 10 DOWNING STREET\\x1B[2J\\x07, LONDON?, SW1A 2AA\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  unused: 2J\\x07\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.out.find('\x07'), std::string::npos);
    EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(run.out.find("address 2 (line 2): 5 HAMPSTEAD LANE, LONDON\n"), std::string::npos) << run.out;
}

TEST_F(KtcleanToolTest, TheBytesReadAheadToJudgeTheFileAreCleanedLikeTheRest) {
    // The first 8,192 bytes are read ahead to tell text from a program, then
    // read again as lines: a line end split at that boundary (a CRLF whose
    // CR is the last byte read ahead, or the first after it; a lone CR
    // there) still ends exactly one line. Blank lines before the addresses
    // put the boundary where each case needs it.
    const std::string record = "10 DOWNING STREET,LONDON,SW1A 2AA";
    const struct {
        const char *name;
        std::string end;
        size_t blankLines;
    } cases[] = {
        {"CR read ahead, LF after", "\r\n", 3},
        {"CRLF just after", "\r\n", 4},
        {"lone CR read ahead", "\r", 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(c.blankLines, '\n');
        const size_t count = 240;
        for (size_t i = 0; i < count; ++i) bytes += record + c.end;
        std::vector<CsvAddress> rows;
        const ToolRun run = Clean(bytes, {}, &rows);
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(rows.size(), count);
        for (size_t i = 0; i < count; ++i) ExpectRecord(rows[i], kDowning10, "line " + std::to_string(c.blankLines + 1 + i));
    }
}

TEST_F(KtcleanToolTest, TheCsvOutputKeepsEveryFieldAndPadsEveryRowToOneWidth) {
    // A field holding a comma and quotes, an empty field, rows of
    // different widths and a match with unused input.
    std::vector<CsvAddress> rows;
    const ToolRun run = Clean("\"10 DOWNING STREET, \"\"NO. 10\"\"\",LONDON\n"
                              "99 DOWNING STREET,,LONDON,SW1A 2AA\n"
                              "XYZZY\n",
                              {}, &rows);
    EXPECT_EQ(run.exit, 0) << run.err;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].input, (std::vector<std::string>{"10 DOWNING STREET, \"NO. 10\"", "LONDON", "", ""}));
    EXPECT_EQ(rows[1].input, (std::vector<std::string>{"99 DOWNING STREET", "", "LONDON", "SW1A 2AA"}));
    EXPECT_EQ(rows[2].input, (std::vector<std::string>{"XYZZY", "", "", ""}));
    // The record has no premise 99: part of an address, the street known,
    // the number left over.
    EXPECT_EQ(rows[1].code.substr(0, 1), "P");
    EXPECT_EQ(rows[1].lines[0], "DOWNING STREET");
    EXPECT_EQ(rows[1].postcode, "SW1A 2AA");
    ASSERT_FALSE(rows[1].unused.empty());
    EXPECT_EQ(rows[1].unused[0], "99");
    EXPECT_EQ(rows[2].code.substr(0, 1), "K");
    // The summary counts each match type.
    EXPECT_NE(run.err.find("3 addresses read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  K        1  no usable match"), std::string::npos) << run.err;
    EXPECT_EQ(ReadSummary(run.err).Total(), 3) << run.err;
}

TEST_F(KtcleanToolTest, UnusedInputReadsAsTheFieldsHeldIt) {
    // A field holding a comma or a quote: the input the search did not use
    // comes back as the CSV field held it (RFC 4180: its quotes taken
    // off, a quote written twice read once), in the CSV output and in the
    // blocks, and the address matches as its plain fields do.
    const struct {
        const char *name;
        std::string record;
        std::vector<std::string> unused;  // as typed, in order
        std::string plain;                // the same address without quotes
    } cases[] = {
        {"a comma inside a field", "\"FLAT 3, 10 DOWNING STREET\",LONDON,SW1A 2AA", {"FLAT 3"},
         "FLAT 3,10 DOWNING STREET,LONDON,SW1A 2AA"},
        {"quotes inside a field", "\"THE \"\"OLD\"\" HOUSE\",10 DOWNING STREET,LONDON,SW1A 2AA", {"THE \"OLD\" HOUSE"},
         ""},
        {"a quote at the field's edges", "\"\"\"OLD\"\" HOUSE\",10 DOWNING STREET,LONDON,SW1A 2AA",
         {"\"OLD\" HOUSE"}, ""},
        {"quotes in a field that does not begin with one", "A\"\"B,10 DOWNING STREET,LONDON,SW1A 2AA", {"A\"\"B"},
         ""},
        {"the whole street and place in one field", "\"10 DOWNING STREET, LONDON\",SW1A 2AA", {},
         "10 DOWNING STREET,LONDON,SW1A 2AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvAddress> rows;
        ToolRun run = Clean(c.record + "\n" + (c.plain.empty() ? "" : c.plain + "\n"), {}, &rows);
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(rows.size(), c.plain.empty() ? 1u : 2u);
        ExpectRecord(rows[0], kDowning10, c.name);
        std::vector<std::string> unused;
        for (const std::string &piece : rows[0].unused)
            if (!piece.empty()) unused.push_back(piece);
        EXPECT_EQ(unused, c.unused);
        if (!c.plain.empty()) { EXPECT_EQ(rows[0].code, rows[1].code); }
        // The block's unused lines: "  unused: TEXT".
        const std::string input = dir_.WriteFile("blocks.csv", c.record + "\n");
        run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
        EXPECT_EQ(run.exit, 0) << run.err;
        std::vector<std::string> shown;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  unused: ", 0) == 0) shown.push_back(line.substr(10));
        EXPECT_EQ(shown, c.unused) << run.out;
    }
}

TEST_F(KtcleanToolTest, StartUpFailuresNameTheFileAndTheWorkingDirectoryStaysEmpty) {
    const std::string input = dir_.WriteFile("input.csv", "10 DOWNING STREET,LONDON,SW1A 2AA\n");
    // Without -c, in a directory without ktfarol.ini (nor on PATH).
    ToolRun run = RunTool(KT_KTCLEAN, {input}, work_, scratch_);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("no configuration file: ktfarol.ini"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("-c FILE"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("language file"), std::string::npos) << run.err;

    // A data file missing: its full name is given, with the key that
    // places the sample's data set (its entry in ktxserve.ini).
    const std::string tree = sample_ + "/gbr.tpx";
    ASSERT_EQ(rename(tree.c_str(), (tree + ".away").c_str()), 0);
    run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    ASSERT_EQ(rename((tree + ".away").c_str(), tree.c_str()), 0);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("File not found: " + tree + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("InstalledCountries"), std::string::npos) << run.err;

    // An input that is a directory: named, with what to give instead.
    run = RunTool(KT_KTCLEAN, {"-c", config_, scratch_}, work_, scratch_);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("cannot read " + scratch_ + ": it is a directory"), std::string::npos) << run.err;

    // A temporary directory that cannot be made, or that no file can be
    // made in (for root too): the variable it came from is named.
    for (const std::string &temp : {scratch_ + "/missing/deeper", std::string("/proc/self")}) {
        SCOPED_TRACE(temp);
        run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_, temp);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find("or the variable TMPDIR (" + temp + ")"), std::string::npos) << run.err;
    }

    // One thing of a fresh sample set broken at a time, where the library
    // answers a bare status: the file or the setting at fault is named,
    // with what to do. The sample set's files are those ktsample's header
    // lists: gbr.* the GBR data set (ktxserve.ini installs it as "gbr" of
    // the program directory), ktclean.044 the language file, and
    // ktfarol.ini's section KTDefault with CountryBase=GBR.
    const std::string ktsample = KT_KTSAMPLE;
    const struct Case {
        const char *name;
        void (*breakSet)(const std::string &set);
        std::vector<std::string> options;
        // Texts standard error must hold; "@" stands for the set's directory.
        std::vector<std::string> named;
        // A text it must not hold.
        std::string wrong;
        // The text it opens with, when given: the fault itself.
        std::string opens = "";
    } cases[] = {
        {"the data set's tree file missing",
         [](const std::string &set) { ASSERT_EQ(remove((set + "/gbr.dts").c_str()), 0); },
         {},
         {"the file @/gbr.dts of the data set GBR was not found", "run " + ktsample + " @ again"},
         "a country of the configuration has no data set",
         "ktclean: the file @/gbr.dts of the data set GBR was not found\n"},
        {"another file of the data set missing",
         [](const std::string &set) { ASSERT_EQ(remove((set + "/gbr.mvb").c_str()), 0); },
         {},
         {"the file @/gbr.mvb of the data set GBR was not found", "run " + ktsample + " @ again"},
         "cannot open section",
         "ktclean: the file @/gbr.mvb of the data set GBR was not found\n"},
        {"another file of the data set empty",
         [](const std::string &set) { std::ofstream(set + "/gbr.tpx", std::ios::trunc); },
         {},
         {"the file @/gbr.tpx of the data set GBR is empty", "it writes gbr.tpx and every other file"},
         "it writes gbr.dts",
         "ktclean: the file @/gbr.tpx of the data set GBR is empty\n"},
        {"the data set's tree file empty",
         [](const std::string &set) { std::ofstream(set + "/gbr.dts", std::ios::trunc); },
         {},
         {"the file @/gbr.dts of the data set GBR is empty", "run " + ktsample + " @ again"},
         ""},
        {"the language file cut short",
         [](const std::string &set) {
             const std::string bytes = ReadWhole(set + "/ktclean.044");
             ASSERT_GT(bytes.size(), 2000u);
             std::ofstream(set + "/ktclean.044", std::ios::binary | std::ios::trunc) << bytes.substr(0, 2000);
         },
         {},
         {"the language file @/ktclean.044 is damaged", "run " + ktsample + " @ again",
          "copy the library's language file "},
         "cannot open section",
         "ktclean: the language file @/ktclean.044 is damaged"},
        {"the language file empty",
         [](const std::string &set) { std::ofstream(set + "/ktclean.044", std::ios::trunc); },
         {},
         {"the language file @/ktclean.044 is empty\n", "run " + ktsample + " @ again"},
         "missing or damaged:"},
        {"the language file cut to one byte",
         [](const std::string &set) {
             const std::string bytes = ReadWhole(set + "/ktclean.044");
             ASSERT_FALSE(bytes.empty());
             std::ofstream(set + "/ktclean.044", std::ios::binary | std::ios::trunc) << bytes.substr(0, 1);
         },
         {},
         {"the language file @/ktclean.044 is damaged (cut short?)", "run " + ktsample + " @ again"},
         "missing or damaged:"},
        {"ProgDir naming a directory without the language file",
         [](const std::string &set) {
             const std::string ini = ReadWhole(set + "/ktfarol.ini");
             ASSERT_EQ(ini.rfind("[KTDefault]\n", 0), 0u) << ini;
             ASSERT_EQ(mkdir((set + "/elsewhere").c_str(), 0755), 0);
             std::ofstream(set + "/ktfarol.ini", std::ios::trunc)
                 << "[KTDefault]\nProgDir=" << set << "/elsewhere\n" << ini.substr(12);
         },
         {},
         {"the language file ktclean.044 is missing from @/elsewhere (the program directory: the key ProgDir of"
          " @/ktfarol.ini)",
          "correct the key ProgDir of @/ktfarol.ini"},
         "/elsewhere again"},
        {"the configuration file empty",
         [](const std::string &set) { std::ofstream(set + "/ktfarol.ini", std::ios::trunc); },
         {},
         {"the configuration file @/ktfarol.ini is empty: the section [KTDefault] is missing",
          "run " + ktsample + " @ again"},
         "key CountryBase of [KTDefault]",
         "ktclean: the configuration file @/ktfarol.ini is empty"},
        {"ProgDir naming a missing directory",
         [](const std::string &set) {
             const std::string ini = ReadWhole(set + "/ktfarol.ini");
             ASSERT_EQ(ini.rfind("[KTDefault]\n", 0), 0u) << ini;
             std::ofstream(set + "/ktfarol.ini", std::ios::trunc)
                 << "[KTDefault]\nProgDir=" << set << "/nowhere\n" << ini.substr(12);
         },
         {},
         {"its key ProgDir names @/nowhere, which does not exist", "correct the key ProgDir of @/ktfarol.ini"},
         "/nowhere again"},
        {"CountryBase naming a country without a data set",
         [](const std::string &set) {
             std::string ini = ReadWhole(set + "/ktfarol.ini");
             const size_t at = ini.find("CountryBase=GBR\n");
             ASSERT_NE(at, std::string::npos) << ini;
             std::ofstream(set + "/ktfarol.ini", std::ios::trunc) << ini.replace(at, 16, "CountryBase=FRA\n");
         },
         {},
         {"the key CountryBase of [KTDefault] in @/ktfarol.ini names FRA, a country without a data set",
          "installs GBR", "correct the key CountryBase"},
         ""},
        {"CountryBase empty",
         [](const std::string &set) {
             std::string ini = ReadWhole(set + "/ktfarol.ini");
             const size_t at = ini.find("CountryBase=GBR\n");
             ASSERT_NE(at, std::string::npos) << ini;
             std::ofstream(set + "/ktfarol.ini", std::ios::trunc) << ini.replace(at, 16, "CountryBase=\n");
         },
         {},
         {"the key CountryBase of [KTDefault] in @/ktfarol.ini is empty", "installs (GBR)"},
         ""},
        {"a layout section that does not exist", [](const std::string &) {}, {"-s", "NOSUCH"},
         {"there is no section [NOSUCH] in @/ktfarol.ini", "(its sections: KTDefault)"},
         "layout name"},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = dir_.MakeDir("broken" + std::to_string(made++));
        const ToolRun wrote = RunTool(KT_KTSAMPLE, {set}, work_, scratch_);
        ASSERT_EQ(wrote.exit, 0) << wrote.err;
        c.breakSet(set);
        std::vector<std::string> args = {"-c", set + "/ktfarol.ini"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        run = RunTool(KT_KTCLEAN, args, work_, scratch_);
        EXPECT_EQ(run.exit, 1);
        const auto inSet = [&set](std::string text) {
            for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + set.size()))
                text.replace(at, 1, set);
            return text;
        };
        for (const std::string &text : c.named)
            EXPECT_NE(run.err.find(inSet(text)), std::string::npos) << inSet(text) << "\n" << run.err;
        if (!c.wrong.empty()) { EXPECT_EQ(run.err.find(c.wrong), std::string::npos) << run.err; }
        if (!c.opens.empty()) { EXPECT_EQ(run.err.rfind(inSet(c.opens), 0), 0u) << run.err; }
    }

    // A good run makes no file where it runs, not even one it deletes
    // again (the library's temporary files): the directory is watched.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, work_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("match code: R913000000600000000000000000"), std::string::npos) << run.out;
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    const std::string created = got > 0 ? reinterpret_cast<const inotify_event *>(events)->name : "";
    EXPECT_EQ(got, -1) << "made in the working directory: " << created;
    close(watch);
    EXPECT_EQ(DirEntries(work_), std::vector<std::string>{});
}

TEST_F(KtcleanToolTest, AFileOrDirectoryWithoutPermissionIsNamedWithTheSystemsReason) {
    // Permissions bind no one running as root.
    if (geteuid() == 0) GTEST_SKIP() << "root reads and writes files without permission";
    const std::string input = dir_.WriteFile("input.csv", "10 DOWNING STREET,LONDON,SW1A 2AA\n");
    const std::string locked = dir_.MakeDir("locked");
    const struct {
        const char *name;
        std::string path;       // its permissions taken away
        mode_t mode;
        std::string tmpDir;     // TMPDIR of the run ("" the scratch directory)
        std::vector<std::string> named;
    } cases[] = {
        {"the language file unreadable", sample_ + "/ktclean.044", 0, "",
         {"the language file " + sample_ + "/ktclean.044 cannot be read: Permission denied"}},
        {"the temporary directory unwritable", locked, 0555, locked,
         {"in the temporary directory " + locked + ": Permission denied", "or the variable TMPDIR (" + locked + ")"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before;
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        const ToolRun run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_, c.tmpDir);
        ASSERT_EQ(chmod(c.path.c_str(), before.st_mode & 07777), 0);
        EXPECT_EQ(run.exit, 1);
        for (const std::string &text : c.named)
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        EXPECT_EQ(run.err.find("missing or damaged"), std::string::npos) << run.err;
    }
}

TEST_F(KtcleanToolTest, AMissingFileOfTheSetIsNamedWithWhatToDoAndTheAdviceWorks) {
    const std::string input = dir_.WriteFile("input.csv", "10 DOWNING STREET,LONDON,SW1A 2AA\n");
    const std::string ktsample = KT_KTSAMPLE;
    const std::string rerun = "run " + ktsample + " " + sample_ + " again";
    // The country file and the server configuration: named by their full
    // path, the sample set's advice (ktsample run again) followed.
    const struct {
        const char *file, *named;
    } files[] = {
        {"country.ini", "the country file "},
        {"ktxserve.ini", "the server configuration file "},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const std::string path = sample_ + "/" + f.file;
        ASSERT_EQ(remove(path.c_str()), 0);
        ToolRun run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find(f.named + path + " was not found"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(rerun), std::string::npos) << run.err;
        const ToolRun wrote = RunTool(KT_KTSAMPLE, {sample_}, work_, scratch_);
        ASSERT_EQ(wrote.exit, 0) << wrote.err;
        run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
        EXPECT_EQ(run.exit, 0) << run.err;
    }
    // The language file: the sample's advice, and the library's language
    // file of this build named by its path; copying it there works.
    const std::string language = sample_ + "/ktclean.044";
    ASSERT_EQ(remove(language.c_str()), 0);
    ToolRun run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("the language file ktclean.044 is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(rerun), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("copy the library's share/ktaddr/ktaddr.044"), std::string::npos) << run.err;
    const std::string copy = "copy the library's language file ", there = " there as ktclean.044";
    const size_t at = run.err.find(copy), end = run.err.find(there);
    ASSERT_NE(at, std::string::npos) << run.err;
    ASSERT_NE(end, std::string::npos) << run.err;
    const std::string source = run.err.substr(at + copy.size(), end - at - copy.size());
    ASSERT_GT(source.size(), 21u) << source;
    EXPECT_EQ(source.substr(source.size() - 21), "/resources/ktaddr.044") << source;
    const std::string bytes = ReadWhole(source);
    ASSERT_FALSE(bytes.empty()) << source;
    std::ofstream(language, std::ios::binary) << bytes;
    run = RunTool(KT_KTCLEAN, {"-c", config_, input}, work_, scratch_);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("match code: R913000000600000000000000000"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kt::test

#endif
