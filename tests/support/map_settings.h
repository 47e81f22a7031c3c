// A settings source backed by a map, for tests that set the kernel's
// application-section keys without a configuration file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kernel/ini/kt_settings.h"

namespace kt::test {

// Serves settings from a map while it lives: the constructor installs the object as the settings
// source and keeps the one it replaced, which the destructor puts back. Nested instances must
// therefore end in reverse order of creation. Storing, erasing and looking up all fold the key
// first, so its case does not matter.
class MapSettings : public kt::SettingsSource {
public:
    MapSettings() { previous_ = kt::SetSettingsSource(this); }
    ~MapSettings() override { kt::SetSettingsSource(previous_); }
    MapSettings(const MapSettings &) = delete;
    MapSettings &operator=(const MapSettings &) = delete;

    // Sets a key's value and, optionally, its continuation lines.
    void Set(const std::string &key, const std::string &value, std::vector<std::string> lines = {}) {
        // Replaces the whole entry, so setting a key again without lines drops its earlier
        // continuation lines.
        values_[Fold(key)] = Entry{value, std::move(lines)};
    }
    void Erase(const std::string &key) { values_.erase(Fold(key)); }

    bool Text(std::string_view key, std::string &value) const override {
        auto it = values_.find(Fold(std::string(key)));
        // A missing key leaves value untouched; one set to an empty text still returns true.
        if (it == values_.end()) return false;
        value = it->second.value;
        return true;
    }
    bool Lines(std::string_view key, std::vector<std::string> &lines) const override {
        auto it = values_.find(Fold(std::string(key)));
        if (it == values_.end()) return false;
        lines = it->second.lines;
        return true;
    }

private:
    struct Entry {
        std::string value;
        std::vector<std::string> lines;
    };
    static std::string Fold(std::string key) {
        for (char &c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return key;
    }
    std::map<std::string, Entry> values_;
    const kt::SettingsSource *previous_ = nullptr;
};

}  // namespace kt::test
