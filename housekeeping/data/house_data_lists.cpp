// The server configuration lists as the data management reads and writes
// them (application section, no key prefix, no options), and the parts of an
// installed entry.
// kt-build: own-unit
#include "housekeeping/data/house_data_internal.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::house {

namespace {
constexpr size_t kDataIdLength = 3;
// An empty section name means the application section.
constexpr const char *kApplicationSection = "";
}  // namespace

StatusCode ReadList(HouseInstance *instance, const char *key, EntryList *entries) {
    entries->clear();
    uint32_t count = 0;
    char **values = nullptr;
    const StatusCode status = ReadIniList(instance, kApplicationSection, key, &count, &values);
    if (status != KT_OK) return status;
    entries->reserve(count);
    for (uint32_t i = 0; i < count && values != nullptr; ++i) {
        entries->emplace_back(values[i] != nullptr ? values[i] : "");
    }
    return KT_OK;
}

StatusCode WriteList(HouseInstance *instance, const char *key, const EntryList &entries) {
    kt::Vector<const char *> values;
    values.reserve(entries.size());
    for (const kt::String &entry : entries) values.push_back(entry.c_str());
    return WriteIniList(instance, kApplicationSection, key, static_cast<uint32_t>(values.size()),
                        values.empty() ? nullptr : values.data());
}

bool SplitEntry(std::string_view entry, std::string_view *dataId, std::string_view *directory) {
    if (entry.size() <= kDataIdLength || entry[kDataIdLength] != ',') return false;
    const size_t second = entry.find(',', kDataIdLength + 1);
    if (second == std::string_view::npos) return false;
    *dataId = entry.substr(0, kDataIdLength);
    *directory = entry.substr(second + 1);
    return true;
}

bool SameDataId(std::string_view a, std::string_view b) {
    return a.substr(0, kDataIdLength) == b.substr(0, kDataIdLength);
}

}  // namespace kt::house
