// Captures what the kernel writes to its log through the log hook, one call
// of the hook per element, for tests that check log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kt_general.h"

namespace kt::test {

class LogCapture {
public:
    LogCapture() {
        Clear();
        KTLogHook(&LogCapture::Hook);
    }
    ~LogCapture() { KTLogHook(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The texts the hook received; "<NULL>" for a call with NULL (KTLogClear).
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Calls();
    }
    std::string Joined() const {
        std::string all;
        for (const std::string &text : Texts()) all += text;
        return all;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Calls().clear();
    }

private:
    static void Hook(const char *text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Calls().emplace_back(text != nullptr ? text : "<NULL>");
    }
    static std::vector<std::string> &Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static std::mutex &Mutex() {
        static std::mutex mutex;
        return mutex;
    }
};

}  // namespace kt::test
