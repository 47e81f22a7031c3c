// The settings seam of the kernel's start-up steps.
#include "kernel/kt_settings.h"

#include <atomic>

#include "kernel/kt_ini_settings.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt {
namespace {
// A source installed by SetSettingsSource takes the place of the main
// configuration environment (tests use this); without one, keys come from
// the application section of gtIniEnv.
std::atomic<const SettingsSource *> g_source{nullptr};

const SettingsSource *CurrentSource() {
    static const IniSettingsSource mainConfiguration(&gtIniEnv, gsIniSection);
    const SettingsSource *source = g_source.load();
    return source != nullptr ? source : &mainConfiguration;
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
