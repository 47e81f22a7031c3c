// A settings source of the kernel's start-up steps backed by an ini
// environment: it answers keys of the application section with the ini
// lookup rules (key prefix, plain key, section "KTDefault").
#ifndef KT_INI_SETTINGS_H
#define KT_INI_SETTINGS_H

#include "kernel/ini/kt_settings.h"
#include "kt_ini.h"

namespace kt {

class IniSettingsSource final : public SettingsSource {
public:
    // env and section are not owned and are read at every call, so that the
    // source can follow gtIniEnv and gsIniSection while start-up fills them
    // (a NULL section: the environment's current or first section).
    IniSettingsSource(HINI env, const char *section) : env_(env), section_(section) {}

    bool Text(std::string_view key, std::string &value) const override;
    bool Lines(std::string_view key, std::vector<std::string> &lines) const override;

private:
    HINI env_;
    const char *section_;
};

}  // namespace kt

#endif
