// The driver of the US capitalisation fuzz target: US country data lines
// loaded into a USA handle, then one input text capitalised into a buffer
// of its own and in place, and the state and county names looked up. The
// test run replays the seed corpus through it.
//
// Input: byte 0 chooses the language (bit 0: "044", else "001") and the
// element the text belongs to (bits 1-2: any, S11, L21, X11); the rest is
// the input text up to the first line feed, then the country data lines
// (USFirstAfter=..., continuation lines "+..."), put after the header line
// of the USA section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/words/cdf_us.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_cdf_us.h"
#include "kt_countrydata.h"

namespace kt::test {
namespace cdf_us_fuzz {

struct UsFuzzElement {
    uint32_t object, level, item;
};
inline constexpr UsFuzzElement kElements[] = {
    {KT_CDF_NONE, KT_CDF_NONE, KT_CDF_NONE}, {3, 0, 0}, {6, 1, 0}, {7, 0, 0}};

// Capitalises the text both ways; false when the two disagree, the output
// grew or an English text kept a trailing comma.
inline bool CaseBothWays(CountryData *cd, const char *language, const std::string &input,
                         const UsFuzzElement &element) {
    std::vector<char> in(input.begin(), input.end());
    in.push_back('\0');
    const size_t length = std::strlen(in.data());
    std::vector<char> out(in.size(), '#');
    const StatusCode separate =
        KTCDF_USCaseSet(cd, language, in.data(), out.data(), element.object, element.level, element.item);
    if (std::memchr(out.data(), '\0', out.size()) == nullptr) return false;
    const StatusCode inPlace =
        KTCDF_USCaseSet(cd, language, in.data(), in.data(), element.object, element.level, element.item);
    if (separate != inPlace || std::strcmp(out.data(), in.data()) != 0) return false;
    const size_t written = std::strlen(out.data());
    if (written > length) return false;
    if (std::strcmp(language, "044") == 0 && written > 0 && out[written - 1] == ',') return false;
    return true;
}

}  // namespace cdf_us_fuzz

// Runs the input; false when a check failed.
inline bool DriveCdfUsCase(const uint8_t *data, size_t size) {
    using namespace cdf_us_fuzz;
    if (size == 0) return true;
    const char *language = (data[0] & 0x1) != 0 ? "001" : "044";
    const UsFuzzElement &element = kElements[(data[0] >> 1) & 0x3];
    const std::string_view body(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t lineEnd = body.find('\n');
    const std::string input(body.substr(0, lineEnd));
    const std::string keys = lineEnd == std::string_view::npos ? std::string() : std::string(body.substr(lineEnd + 1));

    bool ok = true;
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    CountryData *cd = nullptr;
    if (kt::ini::LoadText(&env, "[USA]\n" + keys) == KT_OK &&
        kt::cdf::CreateCountryHandle(&cd, &env, "USA", nullptr, 0, nullptr) == KT_OK) {
        kt::cdf::CreateUSResources(cd, &env, "");
        ok = CaseBothWays(cd, language, input, element);
        char name[16] = "";
        KTCDF_GetUSStateName(cd, input.c_str(), name, sizeof name);
        KTCDF_GetUSCountyName(cd, input.c_str(), data[0], name, sizeof name);
        if (std::memchr(name, '\0', sizeof name) == nullptr) ok = false;
        KTCDF_Delete(cd);
    }
    KTIniCloseEx(&env);
    return ok;
}

}  // namespace kt::test
