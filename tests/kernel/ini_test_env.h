// Helpers of the ini tests: an environment loaded from a text in memory and
// closed at the end of its scope, and the text it holds.
#pragma once

#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_ini.h"
#include "support/kernel_fixture.h"

namespace kt::test {

class ScopedIni {
public:
    ScopedIni() = default;
    explicit ScopedIni(std::string_view text) { Load(text); }
    ~ScopedIni() { KTIniCloseEx(&env_); }
    ScopedIni(const ScopedIni &) = delete;
    ScopedIni &operator=(const ScopedIni &) = delete;

    void Load(std::string_view text) {
        KTIniCloseEx(&env_);
        kt::ini::ResetEnv(&env_);
        kt::ini::LoadText(&env_, text);
    }
    HINI get() { return &env_; }
    // The text without its sentinel.
    std::string Text() const {
        return env_.psText == nullptr ? std::string() : std::string(env_.psText, env_.qwTextLength);
    }
    // The sentinel and terminator still follow the text.
    bool SentinelIntact() const {
        return env_.psText != nullptr && std::string(env_.psText + env_.qwTextLength, 3) == std::string("\n[\0", 3) &&
               env_.qwAllocSize >= env_.qwTextLength + 3;
    }
    std::string Get(const char *section, const char *key, const char *fallback = "<none>") {
        char buffer[256];
        KTIniGetStrEx(&env_, section, key, fallback, buffer, sizeof buffer);
        return buffer;
    }
    // The continuation lines after the last lookup.
    std::vector<std::string> Next() {
        std::vector<std::string> lines;
        char buffer[256];
        while (KTIniGetNextEx(&env_, buffer, sizeof buffer)) lines.emplace_back(buffer);
        return lines;
    }

private:
    IniEnv env_{};
};

}  // namespace kt::test
