// The settings seam of the kernel's start-up steps.
#include "kernel/kt_settings.h"

#include <atomic>

#include "kt_string.h"

namespace kt {
namespace {
std::atomic<const SettingsSource *> g_source{nullptr};
}

const SettingsSource *SetSettingsSource(const SettingsSource *source) {
    return g_source.exchange(source);
}

bool SettingText(std::string_view key, std::string &value) {
    const SettingsSource *source = g_source.load();
    return source != nullptr && source->Text(key, value);
}

bool SettingLines(std::string_view key, std::vector<std::string> &lines) {
    const SettingsSource *source = g_source.load();
    return source != nullptr && source->Lines(key, lines);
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
