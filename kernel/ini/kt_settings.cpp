// The settings seam: the installed source or the main configuration's, and
// the boolean and number readers over it.
#include "kernel/ini/kt_settings.h"

#include <atomic>

#include "kt_general.h"
#include "kt_string.h"

namespace kt {
namespace {
// A source installed by SetSettingsSource takes the place of the main
// configuration (tests use this).
std::atomic<const SettingsSource *> g_source{nullptr};

const SettingsSource *CurrentSource() {
    const SettingsSource *source = g_source.load();
    return source != nullptr ? source : &MainConfigurationSettings();
}
}  // namespace

const SettingsSource *SetSettingsSource(const SettingsSource *source) {
    return g_source.exchange(source);
}

bool SettingText(std::string_view key, std::string &value) {
    return CurrentSource()->Text(key, value);
}

bool SettingLines(std::string_view key, std::vector<std::string> &lines) {
    return CurrentSource()->Lines(key, lines);
}

bool SettingBool(std::string_view key, bool fallback) {
    std::string value;
    if (!SettingText(key, value)) return fallback;
    return KTStrBool(value.c_str()) != 0;
}

int64_t SettingNumber(std::string_view key, int64_t fallback) {
    std::string value;
    if (!SettingText(key, value)) return fallback;
    return KTStrVal(value.c_str(), nullptr);
}

}  // namespace kt
