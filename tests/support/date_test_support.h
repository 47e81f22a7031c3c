// Helpers for the date tests: a time zone set for the length of a scope, and
// the messages of the newest entries of the calling thread's error history.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "kt_general.h"

namespace kt::test {

// Sets TZ (a POSIX TZ string needs no zoneinfo files) and restores the
// previous value when the scope ends.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz) {
        if (const char *old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<std::string> previous_;
};

// The message of the n-th newest entry of the error history (0 the newest),
// or an empty text when there is none.
inline std::string RecentError(uint32_t n = 0) {
    char buffer[512];
    if (KTErrorLogGetEx(KT_ERRQUERY_ALL, n, buffer, sizeof buffer) == 0) return {};
    return buffer;
}

}  // namespace kt::test
