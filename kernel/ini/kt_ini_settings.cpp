// The start-up settings read from an ini environment.
#include "kernel/ini/kt_ini_settings.h"

#include <string>

#include "kernel/ini/kt_ini_internal.h"

namespace kt {

bool IniSettingsSource::Text(std::string_view key, std::string &value) const {
    std::string_view found;
    // Lookup needs a terminated key, which a string_view need not be. When the key is missing,
    // value stays as it was.
    if (env_ == nullptr || !ini::Lookup(env_, section_, std::string(key).c_str(), &found)) return false;
    value.assign(ini::TrimTrailingBlanks(found));
    return true;
}

bool IniSettingsSource::Lines(std::string_view key, std::vector<std::string> &lines) const {
    std::string_view found;
    if (env_ == nullptr || !ini::Lookup(env_, section_, std::string(key).c_str(), &found)) return false;
    // Cleared only after a hit. Text behind the '=' is not taken: "k=a" followed by "+b" gives b
    // alone.
    lines.clear();
    std::string_view line;
    while (ini::NextLine(env_, &line)) lines.emplace_back(ini::TrimTrailingBlanks(line));
    return true;
}

}  // namespace kt
