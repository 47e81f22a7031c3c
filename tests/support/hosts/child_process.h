// A child process of a test, with pipes on its standard input and output:
// started with posix_spawn, its output read line by line with a bounded
// wait, and ended by closing its input (which the test programs take as
// the sign to stop), a bounded wait, and a kill when it does not end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace kt::test {

class ChildProcess {
public:
    // How long the end of the scope waits before it kills the child.
    static constexpr int kEndWaitMs = 10000;

    // Starts program (a path) with the arguments after argv[0]; started()
    // tells whether it runs.
    ChildProcess(const std::string &program, const std::vector<std::string> &arguments) {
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
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(input[1]);
            close(output[0]);
            return;
        }
        toChild_ = input[1];
        fromChild_ = output[0];
    }

    // Closes its input and waits at most kEndWaitMs for its end; killed
    // when it does not end.
    ~ChildProcess() {
        CloseInput();
        WaitExit(kEndWaitMs);
        if (fromChild_ >= 0) close(fromChild_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return fromChild_ >= 0; }

    // The next line of its output without its line end; false when none
    // is complete before the output ends or waitMs pass with nothing more
    // to read. What follows the line is kept for the next call.
    bool ReadLine(std::string *line, int waitMs) {
        line->clear();
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                *line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            if (fromChild_ < 0) return false;
            pollfd entry{fromChild_, POLLIN, 0};
            if (poll(&entry, 1, waitMs) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(fromChild_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Closes its input (once).
    void CloseInput() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
    }

    // Its process id while it runs (-1 once it has ended).
    pid_t pid() const { return pid_; }

    // Waits at most ms for its end, then kills it; true when it ended by
    // itself. Once it has ended, every later call gives the same answer.
    bool WaitExit(int ms) {
        if (pid_ <= 0) return exitedByItself_;
        int status = 0;
        for (int waited = 0; waited < ms; waited += 10) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitedByItself_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return false;
    }

    // Its exit code once it has ended by itself; -1 before, when it was
    // killed, or when a signal ended it.
    int exitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool exitedByItself_ = false;
    std::string pending_;  // output read past the last line given
};

}  // namespace kt::test
