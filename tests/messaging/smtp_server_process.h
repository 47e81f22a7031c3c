// The real SMTP server of the SMTP client tests: tests/messaging/smtp_server.py
// run by the system's Python with aiosmtpd, on a loopback port of its own
// choice, and the envelopes of the mails it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/hosts/child_process.h"

namespace kt::test {

// One mail as the server received it.
struct Envelope {
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    std::string data;  // dot-stuffing removed, line ends as sent
};

class SmtpServerProcess {
public:
    static constexpr const char *kPython = "/usr/bin/python3";

    // Starts the server; refuseEhlo makes it answer EHLO with 500. Its
    // input is closed at the end of the scope, which stops it; it is killed
    // when it does not end.
    explicit SmtpServerProcess(bool refuseEhlo) : server_(kPython, Arguments(refuseEhlo)) {
        std::string line;
        if (!server_.ReadLine(&line, kReadWaitMs)) return;
        if (line == "NOAIOSMTPD") {
            missing_ = true;
        } else if (line.rfind("PORT ", 0) == 0) {
            port_ = static_cast<uint32_t>(std::stoul(line.substr(5)));
        }
    }

    bool missingAiosmtpd() const { return missing_; }
    bool running() const { return port_ != 0; }
    uint32_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The next mail received; false when none comes within the wait.
    bool NextEnvelope(Envelope &envelope) {
        envelope = Envelope{};
        std::string line;
        while (server_.ReadLine(&line, kReadWaitMs)) {
            if (line == "END") return true;
            const size_t blank = line.find(' ');
            const std::string key = line.substr(0, blank);
            const std::string value = blank == std::string::npos ? "" : Unhex(line.substr(blank + 1));
            if (key == "MAIL") envelope.mailFrom = value;
            if (key == "RCPT") envelope.rcptTos.push_back(value);
            if (key == "DATA") envelope.data = value;
        }
        return false;
    }

private:
    // The wait for each piece of the server's output.
    static constexpr int kReadWaitMs = 30000;

    static std::vector<std::string> Arguments(bool refuseEhlo) {
        std::vector<std::string> arguments = {std::string(KT_TEST_SOURCE_DIR) + "/tests/messaging/smtp_server.py"};
        if (refuseEhlo) arguments.emplace_back("--refuse-ehlo");
        return arguments;
    }

    static std::string Unhex(const std::string &hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    ChildProcess server_;
    uint32_t port_ = 0;
    bool missing_ = false;
};

}  // namespace kt::test
