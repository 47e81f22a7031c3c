// The texts of the socket status codes in the project's language file and
// their lookup through KTErrMsg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kernel/resources/kt_res_image.h"
#include "kt_general.h"
#include "kt_socket.h"
#include "support/writers/datafile_writer.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::res::ResourceImage;
using kt::res::TextStatus;

using kt::test::ReadFileBytes;

// The language file that the build copies beside the test program.
std::string LanguageFile() {
    char program[PATH_MAX] = "";
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string dir = length > 0 ? std::string(program, static_cast<size_t>(length)) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    return dir + "kttest.044";
}

// The codes and their names in the status header.
std::vector<std::pair<std::string, int>> SocketCodes() {
    const std::string header = ReadFileBytes(std::string(KT_TEST_SOURCE_DIR) + "/include/kt_status_socket.h");
    const std::regex define(R"(#define\s+(KT_\w+)\s+\((-?\d+)\))");
    std::vector<std::pair<std::string, int>> codes;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
        codes.emplace_back((*it)[1].str(), std::stoi((*it)[2]));
    }
    return codes;
}

TEST(SocketTexts, EveryStatusCodeHasItsText) {
    const std::string bytes = ReadFileBytes(LanguageFile());
    kt::res::HeaderFault fault = kt::res::HeaderFault::kNone;
    auto image = ResourceImage::Create(std::vector<uint8_t>(bytes.begin(), bytes.end()), fault);
    ASSERT_NE(image, nullptr) << LanguageFile();
    const ResourceImage::Module *module = image->FindModule("KTTcpipErrors");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->header.kind, 1);

    const auto codes = SocketCodes();
    EXPECT_EQ(codes.size(), 23u);
    std::string missing;
    for (const auto &[name, code] : codes) {
        std::string_view text;
        if (image->TextByCode(module->body, code, text) != TextStatus::kFound || text.empty()) missing += " " + name;
    }
    EXPECT_EQ(missing, "") << "add their texts to resources/ktaddr_texts.txt";
}

using SocketTextLookup = kt::test::SocketTest;

TEST_F(SocketTextLookup, KTErrMsgGivesTheTextsOnceTheMessagingComponentIsRegistered) {
    // The module belongs to the messaging component, which registers itself
    // when messaging starts.
    KTRegisterLibrary("KTCOMLD", "1.01", ":170 :1.204");
    EXPECT_STREQ(KTErrMsg(KT_ERR_SOCKET_REFUSED), "Connection refused");
    EXPECT_STREQ(KTErrMsg(KT_ERR_SOCKET_TIMEOUT), "Timed out waiting for the socket");
    for (const auto &[name, code] : SocketCodes()) {
        EXPECT_NE(std::string(KTErrMsg(code)).rfind("Error ", 0), 0u) << name;
    }
    EXPECT_STREQ(KTErrMsg(-3620), "Error -3620");  // no code of the range
}

}  // namespace
