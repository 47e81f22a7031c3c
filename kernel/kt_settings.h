// Settings of the application section: the kernel's start-up steps
// (allocator, log switches, threads) and the components that start later
// (servers, their glues and workers) read them here.
//
// Each reader asks for a key by name and gets its text or its continuation
// lines. While start-up runs the source behind it is the main configuration
// environment gtIniEnv; at the end of start-up the kernel keeps a copy of
// that text and its application section, and from then on every key is
// answered from the copy, whether or not the host keeps gtIniEnv open, and
// from any thread. Tests may put a source of their own in its place.
#ifndef KT_SETTINGS_H
#define KT_SETTINGS_H

#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"

namespace kt {

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // The value of key in the application section; false when absent.
    virtual bool Text(std::string_view key, std::string &value) const = 0;
    // The continuation lines that follow key (without the leading '+');
    // false when the key is absent.
    virtual bool Lines(std::string_view key, std::vector<std::string> &lines) const = 0;
};

// The source in use while none is installed: gtIniEnv with gsIniSection
// until start-up keeps its copy, then the copy.
const SettingsSource &MainConfigurationSettings();

// Installs the source (not owned; NULL for none) and gives the previous one.
const SettingsSource *SetSettingsSource(const SettingsSource *source);

// Keeps a copy of gtIniEnv's text (none when it holds none), its lookup
// mode and key prefix, and the application section gsIniSection, in place of
// any copy kept before. Start-up calls it just before it closes gtIniEnv.
// 0, or KT_ERR_NO_MEMORY (signalled) with the old copy gone.
StatusCode KeepStartupSettings();
// Frees the kept copy; settings come from gtIniEnv again. The last
// KTEndLibrary calls it before the allocator stops.
void ForgetStartupSettings();

bool SettingText(std::string_view key, std::string &value);
bool SettingLines(std::string_view key, std::vector<std::string> &lines);
// Boolean and number readers over SettingText, with a default for an absent key.
bool SettingBool(std::string_view key, bool fallback);
int64_t SettingNumber(std::string_view key, int64_t fallback);

}  // namespace kt

#endif
