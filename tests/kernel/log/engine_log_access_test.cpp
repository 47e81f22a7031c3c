// KTELGAccess: refusals, the engine log without encryption, settings that
// keep the log from opening, and the limit of the line buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kernel/engine_log_test_env.h"
#include "kernel/log/kt_engine_log_internal.h"
#include "support/log_capture.h"

namespace {

using EngineLogAccess = kt::test::EngineLogTest;

// This uses plain TEST and not the fixture because the library must not be started. The assertion
// on gwLibCount stops the test if something else in the process has left it running.
TEST(EngineLogRefusal, LibraryNotStarted) {
    ASSERT_EQ(gwLibCount, 0u);
    ElgRequest request = kt::test::ElgHeader(KT_ELG_OPEN);
    EXPECT_EQ(KTELGAccess(&request), KT_ERR_ELG_NOT_STARTED);
    // The status is returned and also stored in the request, and ptLog stays null, so a caller may
    // look at any of the three.
    EXPECT_EQ(request.iStatus, KT_ERR_ELG_NOT_STARTED);
    EXPECT_EQ(request.ptLog, nullptr);
}

TEST_F(EngineLogAccess, UnassignedCodesAreRefused) {
    for (uint32_t code : {0u, 3u, 99u}) {
        ElgRequest request = kt::test::ElgHeader(code);
        EXPECT_EQ(KTELGAccess(&request), KT_ERR_ELG_BAD_FUNCTION) << code;
        EXPECT_EQ(request.iStatus, KT_ERR_ELG_BAD_FUNCTION) << code;
    }
    // Without a request there is nowhere to store a status, so the refusal is only returned.
    EXPECT_EQ(KTELGAccess(nullptr), KT_ERR_ELG_BAD_FUNCTION);
}

TEST_F(EngineLogAccess, WithoutEncryptionTextGoesToTheKernelLogAtOnce) {
    // A file name alone does not turn encryption on: the setting Encryption is absent, and the log
    // stays plain.
    kt::test::ScopedIni ini("[KTDefault]\nEngineLogFile=" + dir_.Join("plain") + "\n");
    EngineLog *log = Open(ini.get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->bEncryption, 0u);
    {
        kt::test::LogCapture captured;
        LogPrintEnc(log, "engine trace\n");
        // A null text asks for a flush. The plain log has passed its text on already, so the
        // capture must still hold just one entry.
        LogPrintEnc(log, nullptr);
        EXPECT_EQ(captured.Texts(), std::vector<std::string>{"engine trace\n"});
    }
    ASSERT_EQ(Close(log), KT_OK);
    EXPECT_NE(access(dir_.Join("plain.enc").c_str(), F_OK), 0) << "no file is made";
}

TEST_F(EngineLogAccess, OpenWithoutSettingsGivesAPlainLog) {
    EngineLog *log = Open(nullptr);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->bEncryption, 0u);
}

TEST_F(EngineLogAccess, UnusableSettingsRefuseTheOpen) {
    const std::string missingDir = dir_.Join("missing/trace");
    // A key is 32 hexadecimal digits. The four values have 8 digits, 32 characters ending in "g",
    // 33 digits, and 300 digits.
    const std::vector<std::string> badKeys = {"EngineLogKey=00010203\n",
                                              "EngineLogKey=000102030405060708090a0b0c0d0e0g\n",
                                              "EngineLogKey=000102030405060708090a0b0c0d0e0f0\n",
                                              "EngineLogKey=" + std::string(300, '0') + "\n"};
    for (const std::string &lines : badKeys) {
        kt::test::ScopedIni ini("[KTDefault]\nEncryption=Yes\nEngineLogFile=" + dir_.Join("trace") + "\n" + lines);
        StatusCode status = KT_OK;
        EXPECT_EQ(Open(ini.get(), &status), nullptr) << lines;
        EXPECT_EQ(status, KT_ERR_ELG_FILE_OPEN) << lines;
    }
    // No key is given here, which is allowed, so the refusal comes from the file: its directory
    // does not exist.
    kt::test::ScopedIni unopenable("[KTDefault]\nEncryption=Yes\nEngineLogFile=" + missingDir + "\n");
    StatusCode status = KT_OK;
    EXPECT_EQ(Open(unopenable.get(), &status), nullptr);
    EXPECT_EQ(status, KT_ERR_ELG_FILE_OPEN);
    EXPECT_NE(access(LogPath().c_str(), F_OK), 0) << "a refused key opens no file";

    kt::test::ScopedIni good(EncryptedSettings());
    EXPECT_NE(Open(good.get()), nullptr) << "a refused open leaves nothing behind";
}

TEST_F(EngineLogAccess, KeyComesFromTheSettings) {
    kt::test::ScopedIni defaultKey("[KTDefault]\nEncryption=Yes\nEngineLogFile=" + dir_.Join("default") + "\n");
    EngineLog *log = Open(defaultKey.get());
    ASSERT_NE(log, nullptr);
    // Seven characters and the terminator make eight bytes, which is exactly one cipher block.
    ASSERT_EQ(WriteEncrypted(log, "DCBAHGF"), KT_OK);
    // The close has to come before the next open. While a log is open, another open returns that
    // same log with its first settings, and the test key would not be read.
    ASSERT_EQ(Close(log), KT_OK);
    const auto withDefault = kt::test::ReadBytes(dir_.Join("default.enc"));
    ASSERT_EQ(withDefault.size(), 8u);
    EXPECT_EQ(kt::test::DecipherPieces(withDefault, kt::elg::kDefaultKey), std::vector<std::string>{"DCBAHGF"})
        << "without EngineLogKey the library's own key applies";

    kt::test::ScopedIni testKey(EncryptedSettings());
    log = Open(testKey.get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(log->adwKey, log->adwKey + 4),
              std::vector<uint32_t>(kt::test::kTestKey, kt::test::kTestKey + 4));
}

TEST(EngineLogBuffer, AcceptsTextUpTo1022Characters) {
    // The buffer has to start as an empty string, because BufferLogs appends to what is there. It
    // returns 1 for a text it took and 0 for one that does not fit.
    char buffer[KT_ELG_TEXT_SIZE] = {};
    const std::string head(1000, 'a');
    ASSERT_EQ(BufferLogs(buffer, head.c_str()), 1);
    // 1000 + 23 is 1023, one over the limit, while 1000 + 22 below fills the buffer to exactly
    // 1022.
    EXPECT_EQ(BufferLogs(buffer, std::string(23, 'b').c_str()), 0);
    EXPECT_EQ(std::string(buffer), head) << "a refused text changes nothing";
    EXPECT_EQ(BufferLogs(buffer, std::string(22, 'b').c_str()), 1);
    EXPECT_EQ(std::string(buffer).size(), 1022u);
    EXPECT_EQ(BufferLogs(buffer, "c"), 0);
}

}  // namespace
