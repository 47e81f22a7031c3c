// Replies that reach the SMTP client in pieces: a scripted server in a
// thread of its own writes each reply piece by piece, the next piece only
// after the client has received the one before, so that every piece comes
// in a read of its own.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kt_smtp.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::AppLogCapture;

// Every wait of the server ends after this many milliseconds.
constexpr int kWaitMs = 10000;

class ScriptedSmtpServer {
public:
    // steps[0] is the greeting; each further step answers one command line.
    // When the script is used up the server closes the connection.
    ScriptedSmtpServer(std::vector<std::vector<std::string>> steps, AppLogCapture &log)
        : steps_(std::move(steps)), log_(log) {
        log_.Watch([this](const std::string &line) {
            if (line.rfind("!KTTCPReceiveAvail", 0) != 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            ++receives_;
            received_.notify_all();
        });
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedSmtpServer() {
        log_.Watch(nullptr);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }

    uint32_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The command lines received (after the server has ended).
    std::vector<std::string> Commands() {
        if (thread_.joinable()) thread_.join();
        return commands_;
    }

private:
    void Run() {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, kWaitMs) <= 0) return;
        const int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        std::string pending;
        for (size_t step = 0; step < steps_.size(); ++step) {
            if (step > 0) {
                std::string line;
                if (!ReadLine(peer, pending, line)) break;
                commands_.push_back(line);
            }
            if (!Answer(peer, steps_[step])) break;
        }
        close(peer);
    }

    // Writes the pieces, each after the client has received the one before.
    bool Answer(int peer, const std::vector<std::string> &pieces) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            uint64_t before = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                before = receives_;
            }
            if (send(peer, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pieces[i].size())) {
                return false;
            }
            if (i + 1 < pieces.size()) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!received_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                        [&] { return receives_ > before; })) {
                    return false;
                }
            }
        }
        return true;
    }

    // One line without its CR LF.
    static bool ReadLine(int peer, std::string &pending, std::string &line) {
        for (;;) {
            const size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, kWaitMs) <= 0) return false;
            char buffer[1024];
            const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }

    std::vector<std::vector<std::string>> steps_;
    AppLogCapture &log_;
    int listener_ = -1;
    uint32_t port_ = 0;
    std::thread thread_;
    std::vector<std::string> commands_;
    std::mutex mutex_;
    std::condition_variable received_;
    uint64_t receives_ = 0;
};

// The client's receives are traced, so that the server knows when to go on.
class SmtpReplyThreads : public kt::test::SocketTest {
protected:
    void SetUp() override {
        SocketTest::SetUp();
        KTAppLogLevelSet(KT_APPLOG_KTTCPRECEIVE, 2);
    }
};

TEST_F(SmtpReplyThreads, MultiLineReplySplitAcrossReadsKeepsTheDialogueInStep) {
    AppLogCapture log;
    ScriptedSmtpServer server({{"220 fake\r\n"},
                               {"250-first\r\n", "250 last\r\n"},
                               {"250 sender ok\r\n"},
                               {"550 no such user\r\n"},
                               {"250 reset\r\n"},
                               {"221 bye\r\n"}},
                              log);
    ASSERT_NE(server.port(), 0u);
    SMTPSession *session = nullptr;
    ASSERT_EQ(SMTPClient_Start(&session, server.address().c_str()), KT_OK);
    SMTPMail mail{};
    mail.psTo = "ann@example.com";
    EXPECT_EQ(SMTPClient_MailText(session, &mail, "refused"), KT_OK);  // refused: no failure status
    SMTPClient_Stop(&session);

    // Out of step, the client would take "250 last" for the answer to MAIL
    // FROM and "250 sender ok" for the one to RCPT TO, and go on with DATA.
    const std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u) << commands[0];
    EXPECT_EQ(commands[1], "MAIL FROM:<>");
    EXPECT_EQ(commands[2], "RCPT TO:<ann@example.com>");
    EXPECT_EQ(commands[3], "RSET");
    EXPECT_EQ(commands[4], "QUIT");
}

TEST_F(SmtpReplyThreads, GreetingInPiecesIsReadWhole) {
    AppLogCapture log;
    ScriptedSmtpServer server({{"220-fake", "\r\n220-more\r\n", "220 ready\r\n"}, {"250 hello\r\n"}}, log);
    ASSERT_NE(server.port(), 0u);
    SMTPSession *session = nullptr;
    EXPECT_EQ(SMTPClient_Start(&session, server.address().c_str()), KT_OK);
    SMTPClient_Stop(&session);
    const std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u);
}

TEST_F(SmtpReplyThreads, EndlessReplyIsRefused) {
    AppLogCapture log;
    std::string lines;
    while (lines.size() <= 70000) lines += "220-" + std::string(996, 'x') + "\r\n";
    ScriptedSmtpServer server({{lines}}, log);
    ASSERT_NE(server.port(), 0u);
    SMTPSession *session = nullptr;
    EXPECT_EQ(SMTPClient_Start(&session, server.address().c_str()), KT_ERR_SOCKET_FULL);
    SMTPClient_Stop(&session);
}

TEST_F(SmtpReplyThreads, RefusedGreetingIsNotAccepted) {
    AppLogCapture log;
    ScriptedSmtpServer server({{"554 go away\r\n"}}, log);
    ASSERT_NE(server.port(), 0u);
    SMTPSession *session = nullptr;
    EXPECT_EQ(SMTPClient_Start(&session, server.address().c_str()), KT_ERR_SMTP_NOT_ACCEPTED);
    SMTPClient_Stop(&session);
}

}  // namespace
