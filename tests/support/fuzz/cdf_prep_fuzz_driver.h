// The driver of the input pre-processing fuzz target: a component and the
// filter, PO box, postcode template, locator and punctuation lines taken
// from the input, run through KTCDF_RemoveWords (and the other entries of
// the pre-processing) on a handle made per input. The test run replays the
// seed corpus through it.
//
// Input: byte 0 holds the certified flag (bit 0), whether a search text
// (bit 1) and a substitution list (bit 2) are asked for, the FRX country
// (bit 3), the input kind (bits 4-5: 0, 1, 64, 2), RemovePunctuation and
// CapitaliseFilter (bit 6) and the USA country code (bit 7); byte 1 the
// candidate object mask (bits 0-6 objects 0-6, bit 7 the person object);
// byte 2 the ItemSeparator character; byte 3 the buffer size (0: 512).
// The rest is the component, then one line per setting whose first
// character names the key: F Filters, N NonCertFilters, S SearchFilters,
// U UpdateFilters, P POBoxName, M POBoxMatch, T SpotPostcode, L a locator
// ("text,context"), R a RetainPunctuation character and its substitute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/words/cdf_words.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_cdf_words.h"
#include "kt_countrydata.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::test {
namespace prep_fuzz {

inline constexpr size_t kBufferSize = 512;
inline constexpr uint64_t kKinds[] = {0, 1, 64, 2};
inline constexpr OLT kCandidates[] = {{5, 0, 0}, {5, 0, 1}, {3, 0, 0},     {3, 1, 1},
                                      {0, 0, 0}, {6, 2, 0}, {11, 0, 0}, {3, 0xffff, 0xffff}};

struct Input {
    uint8_t control = 0, mask = 0, separator = ',', size = 0;
    std::string component;
    std::map<char, std::vector<std::string>> lines;
};

inline Input Split(const uint8_t *data, size_t size) {
    Input in;
    if (size > 0) in.control = data[0];
    if (size > 1) in.mask = data[1];
    if (size > 2) in.separator = data[2];
    if (size > 3) in.size = data[3];
    const std::string_view rest = size > 4 ? std::string_view(reinterpret_cast<const char *>(data) + 4, size - 4)
                                           : std::string_view();
    size_t from = 0;
    bool first = true;
    while (from <= rest.size()) {
        size_t end = rest.find('\n', from);
        if (end == std::string_view::npos) end = rest.size();
        const std::string line(rest.substr(from, end - from));
        if (first) {
            in.component = line;
            first = false;
        } else if (!line.empty()) {
            in.lines[line[0]].push_back(line.substr(1));
        }
        from = end + 1;
    }
    return in;
}

inline std::string CountryText(const Input &in) {
    static const std::pair<char, const char *> kKeys[] = {{'F', "Filters"},     {'N', "NonCertFilters"},
                                                          {'S', "SearchFilters"}, {'U', "UpdateFilters"},
                                                          {'P', "POBoxName"},   {'M', "POBoxMatch"},
                                                          {'T', "SpotPostcode"}};
    std::string text = "[TST]\nCountryName=Testland\n";
    for (const auto &[letter, key] : kKeys) {
        auto it = in.lines.find(letter);
        if (it == in.lines.end()) continue;
        for (size_t n = 0; n < it->second.size(); ++n) {
            text += (n == 0 ? std::string(key) + "=" : std::string("+")) + it->second[n] + "\n";
        }
    }
    return text;
}

inline bool Terminated(const char *buffer, size_t size) { return size == 0 || memchr(buffer, '\0', size) != nullptr; }

// The settings lists the input asks for, as their loaders would store them.
inline void AddSettingsLists(CountryData *cd, const Input &in) {
    auto it = in.lines.find('L');
    if (it != in.lines.end()) {
        cd->tSettings.hLocators = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(kt::cdf::LocatorEntry), nullptr);
        for (const std::string &line : it->second) {
            kt::cdf::LocatorEntry entry{};
            const size_t comma = line.find(',');
            KTStrCpyMax(entry.sText, (" " + line.substr(0, comma) + " ").c_str(), sizeof entry.sText);
            if (comma != std::string::npos) {
                KTStrCpyMax(entry.sContext, (" " + line.substr(comma + 1) + " ").c_str(), sizeof entry.sContext);
            }
            if (cd->tSettings.hLocators != nullptr) _ListAdd(cd->tSettings.hLocators, &entry, nullptr);
        }
    }
    it = in.lines.find('R');
    if (it != in.lines.end()) {
        cd->tSettings.hRetainPunctuation =
            _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(kt::cdf::PunctuationSubstitute), nullptr);
        for (const std::string &line : it->second) {
            if (line.empty() || cd->tSettings.hRetainPunctuation == nullptr) continue;
            kt::cdf::PunctuationSubstitute entry{};
            entry.byCharacter = static_cast<uint8_t>(line[0]);
            KTStrCpyMax(entry.sText, line.c_str() + 1, sizeof entry.sText);
            _ListAdd(cd->tSettings.hRetainPunctuation, &entry, nullptr);
        }
    }
}

// Runs the entries over the component; false when an output breaks its
// contract.
inline bool Run(CountryData *cd, const Input &in) {
    const size_t size = in.size == 0 ? kBufferSize : in.size;
    char text[kBufferSize], search[kBufferSize], remainder[kBufferSize], copy[kBufferSize];
    std::memset(search, 'x', sizeof search);
    std::memset(remainder, 'x', sizeof remainder);
    std::memset(copy, 'x', sizeof copy);
    KTStrCpyMax(text, in.component.c_str(), size);
    OLT candidates[std::size(kCandidates)];
    std::memcpy(candidates, kCandidates, sizeof candidates);
    uint32_t count = std::size(kCandidates);
    uint64_t mask = (in.mask & 0x7Fu) | ((in.mask & 0x80u) != 0 ? 0x800u : 0u);
    const uint64_t maskBefore = mask;
    uint32_t object = 0, levelMask = 0, itemMask = 0, index = 0;
    KTCDFSubstitutionList list{};
    const StatusCode status =
        KTCDF_RemoveWords(cd, in.control & 1, text, (in.control & 2) != 0 ? search : nullptr, remainder, copy, size,
                          kKinds[(in.control >> 4) & 3], &mask, &count, candidates, &object, &levelMask, &itemMask,
                          &index, (in.control & 4) != 0 ? &list : nullptr);
    bool ok = status == KT_OK || status == KT_ERR_NO_MEMORY;
    ok = ok && Terminated(text, size) && Terminated(copy, size) && count <= std::size(kCandidates);
    if (status == KT_OK) {
        ok = ok && std::strlen(text) <= 255 && Terminated(remainder, size);
        if ((in.control & 2) != 0) ok = ok && Terminated(search, size);
        ok = ok && (mask == maskBefore || mask == 0 || mask == 0x20);
        ok = ok && (index == KT_CDF_WORDS_NONE || object == 5);
    }
    ok = ok && list.dwCount <= list.dwCapacity;
    for (uint32_t n = 0; n < list.dwCount && ok; ++n) {
        const KTCDFSubstitution &entry = list.ptEntries[n];
        ok = Terminated(entry.sText, sizeof entry.sText) && entry.dwStart + entry.dwLength <= 255 &&
             entry.dwInputPosition <= 255;
    }
    KTFreeFixed(list.ptEntries);

    // The same component through the other entries.
    char work[256];
    KTStrCpyMax(work, in.component.c_str(), sizeof work);
    ok = ok && KTCDF_PreprocessWords(cd, work, work, sizeof work, count, candidates) == KT_OK && Terminated(work, 256);
    char postcode[16];
    int incomplete = 0;
    const char *rest = nullptr;
    const char *begin = in.component.c_str();
    if (KTCDF_IsPostcode(cd, begin, postcode, sizeof postcode, &incomplete, &rest) == 1) {
        ok = ok && rest >= begin && rest <= begin + in.component.size() && Terminated(postcode, sizeof postcode);
    }
    char cleaned[24];
    CleanInputString(cd, begin, cleaned, sizeof cleaned);
    ok = ok && Terminated(cleaned, sizeof cleaned);
    std::string reversed = in.component;
    ok = ok && ReverseString(reversed.data()) == std::strlen(reversed.c_str());
    return ok;
}

}  // namespace prep_fuzz

// One input through a handle made for it; false when an output breaks its
// contract.
inline bool DrivePrepRemoveWords(const uint8_t *data, size_t size) {
    using namespace prep_fuzz;
    const Input in = Split(data, size);
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    bool ok = true;
    CountryData *cd = nullptr;
    if (kt::ini::LoadText(&env, CountryText(in)) == KT_OK &&
        kt::cdf::CreateCountryHandle(&cd, &env, "TST", nullptr, 0, nullptr) == KT_OK) {
        // A loader that fails leaves what it read so far, all of it valid.
        kt::cdf::LoadFilters(cd, &env, "");
        kt::cdf::SpotPostcode(cd, &env, "");
        kt::cdf::LoadPOBoxData(cd, &env, "");
        KTStrCpyMax(cd->sLongISOCode, (in.control & 8) != 0 ? "FRX" : "TST", sizeof cd->sLongISOCode);
        KTStrCpyMax(cd->sCountryCode, (in.control & 0x80) != 0 ? "USA" : "TST", sizeof cd->sCountryCode);
        cd->tSettings.iItemSeparator = static_cast<int8_t>(in.separator);
        cd->tSettings.bRemovePunctuation = (in.control >> 6) & 1;
        cd->tSettings.bCapitaliseFilter = (in.control >> 6) & 1;
        AddSettingsLists(cd, in);
        ok = Run(cd, in);
        cd->tSettings.hLocators = KTListDelete(cd->tSettings.hLocators);
        cd->tSettings.hRetainPunctuation = KTListDelete(cd->tSettings.hRetainPunctuation);
        KTCDF_Delete(cd);
    }
    KTIniCloseEx(&env);
    return ok;
}

}  // namespace kt::test
