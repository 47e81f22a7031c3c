// The main configuration's settings: answered from gtIniEnv while start-up
// runs, and from the copy that start-up keeps of it once it closes gtIniEnv,
// so that servers, glues and workers started later read the keys the host
// configured.
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kernel/ini/kt_ini_settings.h"
#include "kernel/ini/kt_settings.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt {

namespace {

// The kept copy, its application section and whether one is kept. A lookup
// moves an environment's lookup state, so every read takes the lock as well.
// The lock is taken last. Under it the readers build their std::string
// answers (standard allocator), but the kernel's allocator is never used and
// no environment is freed: a replaced copy is closed after the lock is let go.
std::mutex g_lock;
IniEnv g_kept{};
char g_keptSection[KT_INI_SECTION_SIZE] = "";
bool g_held = false;

class MainConfiguration final : public SettingsSource {
public:
    bool Text(std::string_view key, std::string &value) const override {
        std::lock_guard<std::mutex> guard(g_lock);
        return Current().Text(key, value);
    }
    bool Lines(std::string_view key, std::vector<std::string> &lines) const override {
        std::lock_guard<std::mutex> guard(g_lock);
        return Current().Lines(key, lines);
    }

private:
    // Under g_lock.
    static IniSettingsSource Current() {
        return g_held ? IniSettingsSource(&g_kept, g_keptSection) : IniSettingsSource(&gtIniEnv, gsIniSection);
    }
};

// Puts replacement (and its section) in the copy's place under the lock and
// gives what was kept before, for the caller to free outside it.
IniEnv Exchange(const IniEnv &replacement, const char *section, bool held) {
    std::lock_guard<std::mutex> guard(g_lock);
    const IniEnv previous = g_kept;
    g_kept = replacement;
    KTStrCpyMax(g_keptSection, section, sizeof g_keptSection);
    g_held = held;
    return previous;
}

}  // namespace

const SettingsSource &MainConfigurationSettings() {
    static const MainConfiguration source;
    return source;
}

StatusCode KeepStartupSettings() {
    IniEnv copy{};
    if (gtIniEnv.psText != nullptr) {
        const StatusCode status = ini::DuplicateEnv(&copy, &gtIniEnv);
        if (status != KT_OK) {
            ForgetStartupSettings();
            return status;
        }
    }
    IniEnv previous = Exchange(copy, gsIniSection, true);
    ini::CloseEnv(&previous);
    return KT_OK;
}

void ForgetStartupSettings() {
    IniEnv previous = Exchange(IniEnv{}, "", false);
    ini::CloseEnv(&previous);
}

}  // namespace kt
