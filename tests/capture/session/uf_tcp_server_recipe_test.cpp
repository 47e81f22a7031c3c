// The README's TCP server recipe: the C block of its "### Over TCP" is
// examples/tcp_server.c whole, and that program, built as a host builds it
// (KT_TCP_SERVER_EXAMPLE), is run as the README shows: with the
// installation's configuration file, its language file tcpserver.044 beside
// it, on a loopback address. A host's capture session opened on that
// address finds 10 DOWNING STREET; with a second session still open and a
// client half-way through a frame, SIGTERM ends the server by itself, with
// exit code 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kt_single_line.h"
#include "support/capture/capture_host_fixture.h"
#include "support/hosts/child_process.h"
#include "support/hosts/loopback_socket.h"
#include "support/writers/tcp_frame_bytes.h"

namespace kt::test {
namespace {

// The server's start (the library reading the installation) and its end
// are bounded generously: a server that does not end is killed and the
// test fails.
constexpr int kStartWaitMs = 30000;
constexpr int kEndWaitMs = 30000;

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first C block of the README's "### Over TCP", without its fences.
std::string ReadmeRecipe() {
    const std::string readme = ReadText(std::string(KT_TEST_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("\n### Over TCP\n");
    if (section == std::string::npos) return "no section \"### Over TCP\"";
    // Up to the next heading of its level or above (a C block's lines may
    // begin with '#', but not with "## ").
    const size_t next = std::min(readme.find("\n## ", section + 1), readme.find("\n### ", section + 1));
    const std::string body = readme.substr(section, next == std::string::npos ? std::string::npos : next - section);
    const std::string fence = "\n```c\n";
    const size_t open = body.find(fence);
    if (open == std::string::npos) return "no C block in \"### Over TCP\"";
    const size_t start = open + fence.size();
    const size_t close = body.find("\n```\n", start);
    if (close == std::string::npos) return "the C block does not end";
    return body.substr(start, close + 1 - start);
}

// A loopback port that nothing listens on now.
uint32_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint32_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

TEST(TcpServerRecipeText, TheReadmeShowsTheExampleWhole) {
    const std::string example = ReadText(std::string(KT_TEST_SOURCE_DIR) + "/examples/tcp_server.c");
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(ReadmeRecipe(), example);
}

class TcpServerRecipe : public CaptureHostTest {
protected:
    // The recipe's server on the installation, started as the README shows.
    void BeforeOpen() override {
        std::ofstream(DataDir() + "/tcpserver.044", std::ios::binary) << ReadText("kttest.044");
        port_ = FreeLoopbackPort();
        ASSERT_NE(port_, 0u);
        const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port_);
        server_ = std::make_unique<ChildProcess>(KT_TCP_SERVER_EXAMPLE,
                                                 std::vector<std::string>{DataDir() + "/ktfarol.ini", address});
        std::string line;
        ASSERT_TRUE(server_->ReadLine(&line, kStartWaitMs)) << "the recipe's server did not start";
        ASSERT_EQ(line, "READY " + address);
        serverAddress_ = address;
    }

    std::unique_ptr<ChildProcess> server_;
    uint32_t port_ = 0;
};

TEST_F(TcpServerRecipe, ServesASessionAndEndsOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    ASSERT_EQ(Search("10 DOWNING STREET", KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES), KT_OK);
    ASSERT_GE(Count(), 1u);
    EXPECT_EQ(Item(0).text, "10 DOWNING STREET LONDON SW1A 2AA");
    EXPECT_EQ(FinalLines(), std::vector<std::string>{"10 DOWNING STREET LONDON SW1A 2AA"});
    EXPECT_EQ(EndSearch(), KT_OK);

    // Clients still there when the server is stopped: a second session,
    // and a connection that sent half a frame.
    UFOpenRequest open{};
    open.tHeader.qwSize = KT_UF_OPEN_SIZE;
    open.tHeader.dwVersion = 6;
    open.tHeader.dwFunction = KT_UF_FN_OPEN;
    open.psServerAddress = serverAddress_.c_str();
    ASSERT_EQ(Call(open), KT_OK);
    const int halfFrame = ConnectLoopback(port_);
    ASSERT_GE(halfFrame, 0);
    const std::string frame = tcp_bytes::DataFrame(0, 1000, "LONDON", 1);
    ASSERT_TRUE(SendAll(halfFrame, frame.data(), frame.size() / 2));

    ASSERT_EQ(kill(server_->pid(), SIGTERM), 0);
    EXPECT_TRUE(server_->WaitExit(kEndWaitMs)) << "SIGTERM did not end the server";
    EXPECT_EQ(server_->exitCode(), 0);
    close(halfFrame);

    UFRequest closeSecond{};
    closeSecond.qwSize = sizeof closeSecond;
    closeSecond.dwVersion = 1;
    closeSecond.dwFunction = KT_UF_FN_CLOSE;
    closeSecond.pvInstance = open.tHeader.pvInstance;
    Call(closeSecond);  // its server is gone: whatever it answers, the session is freed
}

}  // namespace
}  // namespace kt::test
