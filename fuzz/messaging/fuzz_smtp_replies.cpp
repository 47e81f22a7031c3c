// Runs the SMTP client against a mail server that answers with arbitrary
// bytes: a session is started (greeting, EHLO or HELO), two mails are sent
// (MAIL FROM, RCPT TO per recipient, DATA, the message, or RSET after a
// refusal) and the session is stopped (QUIT). Every call must end with a
// status, whatever the replies are, however they are cut.
//
// The server is a thread of this process on a loopback socket, made anew
// for each input and joined before the input ends. The input is the
// server's bytes, in pieces separated by NUL bytes: the greeting and each
// answer to a command are the next pieces, as many as the client, by its
// own rule of a complete reply, still waits for; the next command is
// awaited only then. When the pieces are used up the server closes its
// side, so the client never waits out its time-out.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_general.h"
#include "kt_smtp.h"
#include "messaging/smtp/smtp_internal.h"

namespace fuzz_smtp_replies {

using kt::fuzz::Fail;

// Every wait of the server ends after this long; only a fault of the
// client (waiting for a reply that it has whole, or never closing) lets one
// run out, which fails the input.
constexpr int kWaitMs = 10000;

int gListener = -1;
uint32_t gPort = 0;
std::atomic<bool> gTimedOut{false};

bool OpenListener() {
    gListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (gListener < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(gListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(gListener, 4) != 0 ||
        getsockname(gListener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return false;
    }
    gPort = ntohs(address.sin_port);
    return true;
}

// One connection of the scripted server.
class ScriptedServer {
public:
    ScriptedServer(int peer, std::vector<std::string_view> pieces) : peer_(peer), pieces_(std::move(pieces)) {}

    void Run() {
        bool open = Answer();
        while (open && next_ < pieces_.size()) open = AwaitCommand() && Answer();
        // Used up: the client reads the end of the stream from now on.
        shutdown(peer_, SHUT_WR);
        while (ReadMore()) pending_.clear();
    }

private:
    // Sends pieces until the client, by its rule, has a whole reply.
    bool Answer() {
        std::string reply;
        while (next_ < pieces_.size()) {
            const std::string_view piece = pieces_[next_++];
            if (!piece.empty() && send(peer_, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return false;
            reply.append(piece);
            if (kt::smtp::CompleteReplyLength(reply) != 0) break;
        }
        return true;
    }

    // Waits for the client's next command line, and after DATA for the
    // message up to its lone dot unless the client gave up with RSET or QUIT.
    bool AwaitCommand() {
        std::string line;
        if (!ReadLine(&line)) return false;
        if (line != "DATA") return true;
        if (!Answer() || next_ >= pieces_.size()) return false;
        if (!ReadLine(&line)) return false;
        while (line != "." && line != "RSET" && line != "QUIT") {
            if (!ReadLine(&line)) return false;
        }
        return true;
    }

    bool ReadLine(std::string *line) {
        for (;;) {
            const size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                *line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return true;
            }
            if (!ReadMore()) return false;
        }
    }

    bool ReadMore() {
        pollfd entry{peer_, POLLIN, 0};
        const int ready = poll(&entry, 1, kWaitMs);
        if (ready == 0) gTimedOut = true;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t n = recv(peer_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int peer_;
    std::vector<std::string_view> pieces_;
    size_t next_ = 0;
    std::string pending_;
};

void Serve(std::vector<std::string_view> pieces) {
    pollfd waiting{gListener, POLLIN, 0};
    const int ready = poll(&waiting, 1, kWaitMs);
    if (ready == 0) gTimedOut = true;
    if (ready <= 0) return;
    const int peer = accept(gListener, nullptr, nullptr);
    if (peer < 0) return;
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ScriptedServer(peer, std::move(pieces)).Run();
    close(peer);
}

SMTPMail Mail(const char *to, const char *cc, const char *bcc, const char *subject) {
    SMTPMail mail{};
    mail.psFrom = "Fuzz <fuzz@example.com>";
    mail.psTo = to;
    mail.psCc = cc;
    mail.psBcc = bcc;
    mail.psSubject = subject;
    mail.tDate = CalendarDate{5, 3, 2024};
    mail.tTime = ClockTime{12, 30, 0};
    return mail;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!OpenListener()) Fail();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at <= input.size();) {
        const size_t end = input.find('\0', at);
        const size_t stop = end == std::string_view::npos ? input.size() : end;
        pieces.push_back(input.substr(at, stop - at));
        at = stop + 1;
    }
    std::thread server(Serve, std::move(pieces));

    const std::string address = "127.0.0.1:" + std::to_string(gPort);
    SMTPSession *session = nullptr;
    const StatusCode started = SMTPClient_Start(&session, address.c_str());
    // A loopback connect does not fail: without it the server would wait.
    if (session == nullptr || session->iSocket == KT_SOCKET_NONE) Fail();
    if (started == KT_OK) {
        SMTPMail first = Mail("Ann <ann@example.com>, \"Smith, Bob\" <bob@example.com>", "carol@example.com",
                              "dave@example.com", "Report");
        SMTPClient_MailText(session, &first, "Line one\n.starts with a dot\r\nlast line");
        SMTPMail second = Mail("erin@example.com", nullptr, nullptr, nullptr);
        SMTPClient_MailText(session, &second, "");
    }
    SMTPClient_Stop(&session);
    server.join();
    if (gTimedOut) Fail();
    return 0;
}

}  // namespace fuzz_smtp_replies
