// The driver of the country file fuzz target: arbitrary bytes read as the
// country file's ini text into a country list, the list checked (texts
// within their fields, the sorted lists in order and every descriptor
// found again by its own text, the foreign-city and conflict lists of
// every home country reachable), then freed. The test run replays the
// seed corpus through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "tokeniser/countries/tok_country_list.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::test {

namespace country_file_fuzz {

inline bool Terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Every entry of a record list that begins with the descriptor layout is
// terminated within its fields, in order, and found by its own text.
inline bool DescriptorListSound(HLIST list) {
    uint64_t count = 0;
    if (KTListEntries(list, &count) != KT_OK) return false;
    CountryDescriptor previous{};
    for (uint64_t i = 0; i < count; ++i) {
        CountryDescriptor entry{};
        if (KTListGet(list, i, &entry) != KT_OK) return false;
        if (!Terminated(entry.sCode, sizeof entry.sCode) ||
            !Terminated(entry.sDescriptor, sizeof entry.sDescriptor)) {
            return false;
        }
        if (i > 0 && kt::tok::DescriptorCompare(previous.sDescriptor, entry.sDescriptor) > 0) return false;
        uint64_t index = 0;
        int found = 0;
        if (KTListFind(list, &entry, &index, &found) != KT_OK || found == 0) return false;
        previous = entry;
    }
    return true;
}

}  // namespace country_file_fuzz

inline bool DriveCountryFile(const uint8_t *data, size_t size) {
    using namespace country_file_fuzz;
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, std::string_view(reinterpret_cast<const char *>(data), size)) != KT_OK) return true;
    CountryList *list = nullptr;
    const StatusCode status = kt::tok::BuildCountryList(&env, &list);
    KTIniCloseEx(&env);
    if (status != KT_OK) return list == nullptr;
    bool ok = list != nullptr && DescriptorListSound(list->hDescriptors);
    uint64_t count = 0;
    KTListEntries(list->hDescriptors, &count);
    for (uint64_t i = 0; ok && i < count; ++i) {
        CountryDescriptor entry{};
        KTListGet(list->hDescriptors, i, &entry);
        if (entry.hForeignCities != nullptr) ok = DescriptorListSound(entry.hForeignCities);
    }
    KTListEntries(list->hEuroRules, &count);
    for (uint64_t i = 0; ok && i < count; ++i) {
        EuroPostcodeRule rule{};
        ok = KTListGet(list->hEuroRules, i, &rule) == KT_OK && Terminated(rule.sCode, sizeof rule.sCode) &&
             Terminated(rule.sPrefix, sizeof rule.sPrefix) && Terminated(rule.sFormat, sizeof rule.sFormat);
    }
    for (uint32_t home = 0; ok && home < KT_TOK_COUNTRY_COUNT; ++home) {
        HLIST cities = nullptr;
        HLIST conflicts = nullptr;
        ok = kt::tok::LoadForeignCities(*list, home, &cities, &conflicts) == KT_OK;
        uint64_t entries = 0;
        if (conflicts != nullptr) ok = ok && KTListEntries(conflicts, &entries) == KT_OK;
    }
    kt::tok::FreeCountryList(list);
    return ok;
}

}  // namespace kt::test
