// The real SMTP server of the SMTP client tests: tests/messaging/smtp_server.py
// run by the system's Python with aiosmtpd, on a loopback port of its own
// choice, and the envelopes of the mails it receives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char **environ;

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

    // Starts the server; refuseEhlo makes it answer EHLO with 500.
    explicit SmtpServerProcess(bool refuseEhlo) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0) return;
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::string script = std::string(KT_TEST_SOURCE_DIR) + "/tests/messaging/smtp_server.py";
        std::vector<char *> argv = {const_cast<char *>(kPython), const_cast<char *>(script.c_str())};
        if (refuseEhlo) argv.push_back(const_cast<char *>("--refuse-ehlo"));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toServer_ = input[1];
        fromServer_ = output[0];
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        std::string line;
        if (!ReadLine(line)) return;
        if (line == "NOAIOSMTPD") {
            missing_ = true;
        } else if (line.rfind("PORT ", 0) == 0) {
            port_ = static_cast<uint32_t>(std::stoul(line.substr(5)));
        }
    }

    // Closes its input, which stops it; killed when it does not end.
    ~SmtpServerProcess() {
        if (toServer_ >= 0) close(toServer_);
        if (pid_ > 0) {
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 1000 && !ended; ++i) {
                ended = waitpid(pid_, &status, WNOHANG) == pid_;
                if (!ended) usleep(10000);
            }
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (fromServer_ >= 0) close(fromServer_);
    }
    SmtpServerProcess(const SmtpServerProcess &) = delete;
    SmtpServerProcess &operator=(const SmtpServerProcess &) = delete;

    bool missingAiosmtpd() const { return missing_; }
    bool running() const { return port_ != 0; }
    uint32_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The next mail received; false when none comes within the wait.
    bool NextEnvelope(Envelope &envelope) {
        envelope = Envelope{};
        std::string line;
        while (ReadLine(line)) {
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
    static std::string Unhex(const std::string &hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    // One line of the server's output, waiting at most 30 seconds for
    // each piece of it.
    bool ReadLine(std::string &line) {
        line.clear();
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            if (fromServer_ < 0) return false;
            pollfd entry{fromServer_, POLLIN, 0};
            if (poll(&entry, 1, 30000) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(fromServer_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    uint32_t port_ = 0;
    bool missing_ = false;
    std::string pending_;
};

}  // namespace kt::test
