// The enciphered engine log file: block sizes and byte order, reading a
// file back into its text, the text collected in the line buffer (written
// when the next text does not fit, when flushed, and at the last close),
// one log shared by two opens, and pieces written whole by many threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/engine_log_test_env.h"
#include "kt_string.h"

namespace {

using kt::test::DecipherPieces;
using kt::test::kTestKey;
using kt::test::ReadBytes;

using EngineLogFile = kt::test::EngineLogTest;

TEST_F(EngineLogFile, PieceAndItsTerminatorFillWholeBlocks) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    struct Case {
        size_t length, fileBytes;
    };
    // Pieces are appended, so the expected size is a running sum, which reaches 2096 bytes after
    // the last case.
    size_t total = 0;
    // The terminator is enciphered too, and the sum is rounded up to blocks of 8 bytes: 7 + 1
    // gives 8, 8 + 1 gives 16, and 0 + 1 gives 8. The text of 2000 characters is cut to 1023, and
    // with its terminator that is 1024.
    for (const Case &c : {Case{7, 8}, Case{8, 16}, Case{0, 8}, Case{15, 16}, Case{1023, 1024}, Case{2000, 1024}}) {
        ASSERT_EQ(WriteEncrypted(log, std::string(c.length, 'x').c_str()), KT_OK);
        total += c.fileBytes;
        EXPECT_EQ(ReadBytes(LogPath()).size(), total) << "a piece of " << c.length << " characters";
    }
    const auto pieces = DecipherPieces(ReadBytes(LogPath()), kTestKey);
    // Six pieces were written. With the empty one gone, index 3 is the piece of 1023 characters
    // and index 4 the one that was cut.
    ASSERT_EQ(pieces.size(), 5u) << "the empty piece leaves no text";
    EXPECT_EQ(pieces[3], std::string(1023, 'x'));
    EXPECT_EQ(pieces[4], std::string(1023, 'x')) << "a longer piece is cut to 1023 characters";
}

// Bytes 0-3 of a block form its first word and 4-7 its second, low byte
// first, and the enciphered words are written low byte first. The eight
// characters "DCBAHGFE" are the words 0x41424344 and 0x45464748, which the
// published vector (key 000102030405060708090a0b0c0d0e0f) enciphers to
// 0x497df3d0 and 0x72612cb5.
TEST_F(EngineLogFile, BlocksAreLittleEndianWords) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(WriteEncrypted(log, "DCBAHGFE"), KT_OK);
    const auto bytes = ReadBytes(LogPath());
    // The eight characters fill the first block and the terminator needs a second. Only the first
    // is compared, as the published vector covers just that block.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0xD0, 0xF3, 0x7D, 0x49, 0xB5, 0x2C, 0x61, 0x72}));
}

TEST_F(EngineLogFile, TextIsCollectedAndItsTailWrittenAtTheLastClose) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    LogPrintEnc(log, "first line\n");
    LogPrintEnc(log, "second line\n");
    // The two texts have 11 and 12 characters, and 23 is far below the 1022 that the line buffer
    // takes.
    EXPECT_TRUE(ReadBytes(LogPath()).empty()) << "short texts are only collected";
    ASSERT_EQ(Close(log), KT_OK);
    // Both texts come back as a single piece, because the buffer is enciphered as a whole and not
    // text by text.
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey), std::vector<std::string>{"first line\nsecond line\n"});
}

TEST_F(EngineLogFile, CollectedTextIsWrittenWhenTheNextTextDoesNotFit) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    const std::string head(1000, 'a');
    const std::string next(30, 'b');
    LogPrintEnc(log, head.c_str());
    // 1000 + 30 is more than 1022, so the first text is written out and the second starts the
    // emptied buffer. It is not in the file until the close.
    LogPrintEnc(log, next.c_str());
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey), std::vector<std::string>{head});
    ASSERT_EQ(Close(log), KT_OK);
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey), (std::vector<std::string>{head, next}));
}

TEST_F(EngineLogFile, FlushWritesTheCollectedTextOnce) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    LogPrintEnc(log, "collected");
    // A null text is the request to flush, and the file has to hold the text before any close.
    LogPrintEnc(log, nullptr);
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey), std::vector<std::string>{"collected"});
    LogPrintEnc(log, nullptr);
    ASSERT_EQ(Close(log), KT_OK);
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey), std::vector<std::string>{"collected"})
        << "neither a second flush nor the close writes it again";
}

TEST_F(EngineLogFile, TwoOpensShareOneLogClosedAtTheSecondClose) {
    kt::test::ScopedIni ini(EncryptedSettings());
    // The second open asks for no encryption. If its settings counted, the texts would go to the
    // kernel log and the file would stay empty.
    kt::test::ScopedIni other("[KTDefault]\nEncryption=No\n");
    EngineLog *first = Open(ini.get());
    ASSERT_NE(first, nullptr);
    EngineLog *second = Open(other.get());
    EXPECT_EQ(second, first) << "the settings of the first open hold";

    LogPrintEnc(first, "from the first ");
    // Each open needs its own close. This one only gives up the first share, so the collected text
    // stays in the buffer and is joined with the next.
    ASSERT_EQ(Close(first), KT_OK);
    LogPrintEnc(second, "and the second");
    EXPECT_TRUE(ReadBytes(LogPath()).empty()) << "the log lives on after the first close";
    ASSERT_EQ(Close(second), KT_OK);
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey),
              std::vector<std::string>{"from the first and the second"});

    // After the last close this open builds a new log on the same file. Its text forms a piece of
    // its own behind the earlier one.
    EngineLog *again = Open(ini.get());
    ASSERT_NE(again, nullptr);
    LogPrintEnc(again, "appended");
    ASSERT_EQ(Close(again), KT_OK);
    EXPECT_EQ(DecipherPieces(ReadBytes(LogPath()), kTestKey),
              (std::vector<std::string>{"from the first and the second", "appended"}))
        << "a new log appends to the file";
}

TEST_F(EngineLogFile, DefaultNameIsInTheHomeDirectory) {
    // The home directory is a global buffer that the next line overwrites, so its text is copied
    // to be put back at the end.
    std::string savedHome = gsHomeDir;
    KTStrCpyMax(gsHomeDir, dir_.path().c_str(), sizeof gsHomeDir);
    // EngineLogFile is left out on purpose, so that the name has to come from the home directory
    // and the default "ktelg.enc".
    kt::test::ScopedIni ini(std::string("[KTDefault]\nEncryption=Yes\nEngineLogKey=") + kt::test::kTestKeyText + "\n");
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(log->sFileName), dir_.Join("ktelg.enc"));
    LogPrintEnc(log, "default");
    Close(log);
    KTStrCpyMax(gsHomeDir, savedHome.c_str(), sizeof gsHomeDir);
    EXPECT_EQ(DecipherPieces(ReadBytes(dir_.Join("ktelg.enc")), kTestKey), std::vector<std::string>{"default"});
}

// Threads write texts of different lengths at once; each reads back whole,
// never mixed with another.
using EngineLogThreads = kt::test::EngineLogTest;

TEST_F(EngineLogThreads, ConcurrentTextsAreWrittenWhole) {
    kt::test::ScopedIni ini(EncryptedSettings());
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    constexpr int kThreads = 4;
    constexpr int kTexts = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes it while earlier
        // threads are already running.
        writers.emplace_back([log, t] {
            // Each thread has its own letter and its own length, 101, 251, 401 or 551 characters
            // with the bar. A mixed or torn text would therefore break the check below. All of
            // them fit the line buffer, so none is cut.
            const std::string text = std::string(static_cast<size_t>(100 + 150 * t), static_cast<char>('a' + t)) + "|";
            for (int i = 0; i < kTexts; ++i) LogPrintEnc(log, text.c_str());
        });
    }
    // The threads have to be finished before the close, which ends the log they are using.
    for (std::thread &writer : writers) writer.join();
    ASSERT_EQ(Close(log), KT_OK);

    std::string all;
    // One piece can hold several texts, so the pieces are joined and then split at the bars
    // instead of being compared one by one.
    for (const std::string &piece : DecipherPieces(ReadBytes(LogPath()), kTestKey)) all += piece;
    size_t counts[kThreads] = {};
    size_t at = 0;
    while (at < all.size()) {
        const size_t bar = all.find('|', at);
        ASSERT_NE(bar, std::string::npos);
        const std::string text = all.substr(at, bar - at);
        ASSERT_FALSE(text.empty());
        const int t = text[0] - 'a';
        // This has to hold before the number is used as an index into counts.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(text, std::string(static_cast<size_t>(100 + 150 * t), text[0]));
        ++counts[t];
        at = bar + 1;
    }
    // With 200 texts counted for each thread, none was lost and none was written twice.
    for (size_t count : counts) EXPECT_EQ(count, static_cast<size_t>(kTexts));
}

}  // namespace
