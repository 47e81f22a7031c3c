// An ini environment over a text held in memory, for tests and benchmarks
// (no test framework needed).
#pragma once

#include <string>
#include <string_view>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_ini.h"

namespace kt::test {

// An ini environment holding a copy of the text (carriage returns removed),
// closed at the end of its scope. Needs the library's allocator.
class IniText {
public:
    explicit IniText(std::string_view text) {
        kt::ini::ResetEnv(&env_);
        loaded_ = kt::ini::LoadText(&env_, text) == KT_OK;
    }
    ~IniText() { KTIniCloseEx(&env_); }
    IniText(const IniText &) = delete;
    IniText &operator=(const IniText &) = delete;

    bool ok() const { return loaded_; }
    HINI get() { return &env_; }
    std::string Text() const {
        return env_.psText != nullptr ? std::string(env_.psText, static_cast<size_t>(env_.qwTextLength)) : "";
    }

private:
    IniEnv env_{};
    bool loaded_ = false;
};

}  // namespace kt::test
