// Settings of the application section that the kernel reads for its own
// start-up steps (allocator, log switches, threads).
//
// The kernel reads them through this small seam so that each start-up step
// asks for a key by name and gets its text or its continuation lines; the
// source behind it is the main configuration environment once that is open,
// and tests may put a source of their own in its place.
#ifndef KT_SETTINGS_H
#define KT_SETTINGS_H

#include <string>
#include <string_view>
#include <vector>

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

// Installs the source (not owned; NULL for none) and gives the previous one.
const SettingsSource *SetSettingsSource(const SettingsSource *source);

bool SettingText(std::string_view key, std::string &value);
bool SettingLines(std::string_view key, std::vector<std::string> &lines);
// Boolean and number readers over SettingText, with a default for an absent key.
bool SettingBool(std::string_view key, bool fallback);
int64_t SettingNumber(std::string_view key, int64_t fallback);

}  // namespace kt

#endif
