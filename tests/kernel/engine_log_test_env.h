// Helpers of the engine log tests: opening and closing the log through
// KTELGAccess, settings in an ini text, and reading an enciphered log file
// back into its pieces of text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {

// The default key that the library uses when EngineLogKey is not set is not
// part of the tests; they name a key of their own.
constexpr const char *kTestKeyText = "000102030405060708090a0b0c0d0e0f";
constexpr uint32_t kTestKey[4] = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};

inline ElgRequest ElgHeader(uint32_t function) {
    ElgRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = KT_ELG_VERSION;
    request.dwFunction = function;
    return request;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t LittleEndianWord(const uint8_t *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Deciphers whole blocks (a partial block at the end is left out) and
// splits the text at its NUL bytes: one entry per written piece.
inline std::vector<std::string> DecipherPieces(const std::vector<uint8_t> &bytes, const uint32_t key[4]) {
    std::string plain;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t block[2] = {LittleEndianWord(&bytes[at]), LittleEndianWord(&bytes[at + 4])};
        Decipher(block, key);
        for (uint32_t word : block) {
            for (int i = 0; i < 4; ++i) plain.push_back(static_cast<char>(word >> (8 * i)));
        }
    }
    std::vector<std::string> pieces;
    std::string current;
    for (char c : plain) {
        if (c != '\0') {
            current.push_back(c);
        } else if (!current.empty()) {
            pieces.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) pieces.push_back(current + "<unterminated>");
    return pieces;
}

class EngineLogTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }
    void TearDown() override {
        for (EngineLog *log : open_) Close(log);
        KernelTest::TearDown();
    }

    // An ini text whose default section enciphers to <dir>/<name>.enc with
    // the test key, plus further lines.
    std::string EncryptedSettings(const std::string &name = "trace", const std::string &more = "") const {
        return "[KTDefault]\nEncryption=Yes\nEngineLogFile=" + dir_.Join(name) + "\nEngineLogKey=" + kTestKeyText +
               "\n" + more;
    }
    std::string LogPath(const std::string &name = "trace") const { return dir_.Join(name + ".enc"); }

    // Opens through KTELGAccess; the status goes to *status. Every open,
    // also a refused one (NULL), is matched by a close, as callers do: the
    // test's own or one at its end.
    EngineLog *Open(HINI ini, StatusCode *status = nullptr) {
        ElgRequest request = ElgHeader(KT_ELG_OPEN);
        request.hIni = ini;
        StatusCode result = KTELGAccess(&request);
        EXPECT_EQ(request.iStatus, result);
        if (status != nullptr) *status = result;
        open_.push_back(request.ptLog);
        return request.ptLog;
    }
    StatusCode Close(EngineLog *log) {
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (*it == log) {
                open_.erase(it);
                break;
            }
        }
        ElgRequest request = ElgHeader(KT_ELG_CLOSE);
        request.ptLog = log;
        return KTELGAccess(&request);
    }

    TempDir dir_;
    std::vector<EngineLog *> open_;
};

}  // namespace kt::test
