// The driver of the country data lookup fuzz target: arbitrary bytes as a
// country data text and the keys to look up in it, each lookup run twice,
// once probing every name and once through the handle's key index, on two
// environments loaded from the same text. The two must agree in the result,
// the text copied and the continuation lines that KTIniGetNextEx walks
// afterwards. The test run replays the seed corpus through it.
//
// Input: byte 0 lookup flags (bits 0-2), caller language "033" (bit 3),
// creation flag 0x1 (bit 4), key prefix "Picklist" with KT_INI_PLAIN_KEY
// on the environment (bit 5), destination size (bits 6-7: 64, 8, 1, 0);
// byte 1 the current variation (low nibble, 0 to 15) and the data id (high
// nibble, of GBR, USA, DEU, BEL, XY); then key names, one a line, up to
// the first byte 0x01, and the country data text after it (without 0x01
// the whole rest is the text). The key lines of the text are looked up too,
// with and without their language prefix and version tag.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"

namespace kt::test {
namespace cdf_fuzz {

constexpr size_t kMaxKeys = 48;
constexpr size_t kMaxLines = 8;

// The key names to look up: the given ones, then those of the text's key
// lines, each also without a leading three-digit prefix and version tag.
inline std::vector<std::string> KeyNames(std::string_view given, std::string_view text) {
    std::vector<std::string> keys;
    auto add = [&keys](std::string_view name) {
        if (keys.size() < kMaxKeys && name.size() < 64) keys.emplace_back(name);
    };
    for (size_t pos = 0; pos <= given.size() && !given.empty();) {
        const size_t end = std::min(given.find('\n', pos), given.size());
        add(given.substr(pos, end - pos));
        pos = end + 1;
    }
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            std::string_view name = line.substr(0, equals);
            add(name);
            if (name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                std::isdigit(static_cast<unsigned char>(name[1])) && std::isdigit(static_cast<unsigned char>(name[2]))) {
                name.remove_prefix(3);
                add(name);
            }
            if (name.size() > 1 && (name[0] == 'V' || name[0] == 'v')) {
                size_t digits = 1;
                while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
                if (digits > 1) add(name.substr(digits));
            }
        }
        pos = end + 1;
    }
    return keys;
}

// One side of the comparison: an environment over the text and a handle.
struct Side {
    IniEnv env{};
    CountryData *cd = nullptr;
    bool ready = false;

    Side(std::string_view text, const char *dataId, const char *language, uint64_t flags, uint32_t variation,
         bool indexed, bool prefixed) {
        kt::ini::ResetEnv(&env);
        if (kt::ini::LoadText(&env, text) != KT_OK) return;
        if (kt::cdf::CreateCountryHandle(&cd, &env, dataId, language, flags, nullptr) != KT_OK) return;
        cd->dwCurrentVariation = variation;
        if (indexed && kt::cdf::BuildKeyIndex(&env, &cd->ptKeyIndex) != KT_OK) return;
        if (prefixed) {
            KTIniKeyPrefixEx(&env, "Picklist");
            KTIniModeEx(&env, env.dwMode | KT_INI_PLAIN_KEY);
        }
        ready = true;
    }
    ~Side() {
        KTCDF_Delete(cd);
        KTIniCloseEx(&env);
    }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    // The result, the text and the continuation lines of one lookup.
    std::vector<std::string> Lookup(const std::string &key, uint32_t flags, size_t size) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const int found = kt::cdf::GetCDFStr(cd, &env, nullptr, key.c_str(), "default", buffer, size, flags);
        std::vector<std::string> result = {std::to_string(found), std::string(buffer, size)};
        for (size_t n = 0; n < kMaxLines; ++n) {
            char line[64];
            std::memset(line, '#', sizeof line);
            if (KTIniGetNextEx(&env, line, size) != 1) break;
            result.emplace_back(line, size);
        }
        result.push_back(std::to_string(kt::cdf::GetCDFLong(cd, &env, nullptr, key.c_str(), -7, flags)));
        return result;
    }
};

}  // namespace cdf_fuzz

// False when the indexed lookups differ from the plain ones.
inline bool DriveCdfLookup(const uint8_t *data, size_t size) {
    if (size < 2) return true;
    static constexpr const char *kDataIds[] = {"GBR", "USA", "DEU", "BEL", "XY"};
    static constexpr size_t kSizes[] = {64, 8, 1, 0};
    const uint8_t control = data[0];
    const uint32_t flags = control & 7u;
    const char *language = (control & 8u) != 0 ? "033" : nullptr;
    const uint64_t createFlags = (control & 16u) != 0 ? KT_CDF_CREATE_NO_CALLER_LANGUAGE : 0;
    const bool prefixed = (control & 32u) != 0;
    const size_t bufferSize = kSizes[control >> 6];
    const uint32_t variation = data[1] & 15u;
    const char *dataId = kDataIds[(data[1] >> 4) % std::size(kDataIds)];

    std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
    std::string_view given;
    const size_t split = rest.find('\x01');
    if (split != std::string_view::npos) {
        given = rest.substr(0, split);
        rest.remove_prefix(split + 1);
    }

    cdf_fuzz::Side plain(rest, dataId, language, createFlags, variation, false, prefixed);
    cdf_fuzz::Side indexed(rest, dataId, language, createFlags, variation, true, prefixed);
    if (plain.ready != indexed.ready) return false;
    if (!plain.ready) return true;
    // The patches change both texts alike.
    if (plain.env.qwTextLength != indexed.env.qwTextLength ||
        std::memcmp(plain.env.psText, indexed.env.psText, plain.env.qwTextLength) != 0) {
        return false;
    }
    for (const std::string &key : cdf_fuzz::KeyNames(given, rest)) {
        if (plain.Lookup(key, flags, bufferSize) != indexed.Lookup(key, flags, bufferSize)) return false;
    }
    return true;
}

}  // namespace kt::test
