// Fixtures of the socket layer and SMTP client tests: the library started
// as "kttest" with the socket layer, capture of the application log, and a
// listening socket on loopback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kt_applog.h"
#include "kt_general.h"
#include "kt_socket.h"

namespace kt::test {

// Receives what the application log writes, one text per message (the
// hook routes every message to the print hook only).
class AppLogCapture {
public:
    AppLogCapture() {
        Clear();
        KTAppLogHook(&AppLogCapture::Route);
        KTAppPrintHook(&AppLogCapture::Print);
    }
    ~AppLogCapture() {
        KTAppPrintHook(nullptr);
        KTAppLogHook(nullptr);
        std::lock_guard<std::mutex> lock(Mutex());
        Watcher() = nullptr;
    }
    AppLogCapture(const AppLogCapture &) = delete;
    AppLogCapture &operator=(const AppLogCapture &) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Texts();
    }
    // The lines that begin with the prefix.
    std::vector<std::string> LinesStarting(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const std::string &line : Lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().clear();
    }
    // Called with every text as it is written (in the writing thread).
    void Watch(std::function<void(const std::string &)> watcher) {
        std::lock_guard<std::mutex> lock(Mutex());
        Watcher() = std::move(watcher);
    }

private:
    static uint32_t Route(uint32_t, char *) { return KT_APPLOG_TO_PRINT_HOOK; }
    static void Print(const char *text) {
        std::lock_guard<std::mutex> lock(Mutex());
        std::string line = text != nullptr ? text : "";
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (Watcher()) Watcher()(line);
        Texts().push_back(line);
    }
    static std::vector<std::string> &Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static std::function<void(const std::string &)> &Watcher() {
        static std::function<void(const std::string &)> watcher;
        return watcher;
    }
    static std::mutex &Mutex() {
        static std::mutex mutex;
        return mutex;
    }
};

// The library started as "kttest" and the socket layer started once; every
// application-log level set by a test is cleared afterwards.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE,
                                 nullptr, nullptr),
                  KT_OK);
        ASSERT_EQ(KTTCPStartup(0), KT_OK);
    }
    void TearDown() override {
        KTTCPShutdown();
        KTAppLogLevelSetStr(":0");
        while (gwLibCount > 0) KTEndLibrary(0);
    }
};

// A socket closed at the end of its scope.
class ScopedSocket {
public:
    ScopedSocket() = default;
    explicit ScopedSocket(int32_t socket) : socket_(socket) {}
    ~ScopedSocket() { KTTCPCloseSocket(0, &socket_); }
    ScopedSocket(const ScopedSocket &) = delete;
    ScopedSocket &operator=(const ScopedSocket &) = delete;

    int32_t get() const { return socket_; }
    int32_t *out() { return &socket_; }

private:
    int32_t socket_ = KT_SOCKET_NONE;
};

// A socket listening on 127.0.0.1 at a port of the system's choice.
class Listener {
public:
    Listener() {
        status_ = KTTCPOpenSocket(KT_TCP_OPEN_BIND | KT_TCP_OPEN_LISTEN, &gtLocalHostAddress, 0, socket_.out());
        if (status_ == KT_OK) status_ = KTTCPGetLocalAddress(socket_.get(), nullptr, nullptr, nullptr, &port_);
    }
    StatusCode status() const { return status_; }
    int32_t socket() const { return socket_.get(); }
    uint32_t port() const { return port_; }

private:
    ScopedSocket socket_;
    StatusCode status_ = KT_OK;
    uint32_t port_ = 0;
};

}  // namespace kt::test
