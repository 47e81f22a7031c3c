// The driver of the special abbreviations fuzz target: a line and the
// entries of a special abbreviation action taken from the input, shortened
// through ApplySpecialAbbreviations on a small country and layout made per
// input. The test run replays the seed corpus through it.
//
// Input: byte 0 holds the rule's mode (bits 0-1), the 32-character switch
// (bit 2), whether the entries go to the 32-character action instead of
// the first-kind one (bit 3) and the rule's condition (bits 4-5: "*",
// "S11", "!S11", "L11.S11"); byte 1 is the line's nominal width; the rest
// is the line text, then one entry ("letters,from-text,to-text") per
// further line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_list.h"
#include "kt_memory.h"

namespace kt::test {
namespace special_abbrev_fuzz {

inline constexpr const char *kConditions[] = {"*", "S11", "!S11", "L11.S11"};

inline std::string CountryText(uint8_t control) {
    return std::string("[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\n"
                       "StreetLevels=1,1\n+Street\nPlaceLevels=1,1\n+Town\nAddressLineCount=1\n"
                       "SpecialAbbrevs=AV,M,X,Y\nSpecialAbbrevs2=TT,M,X,Y\n"
                       "SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=") +
           kConditions[(control >> 4) & 0x3] + ",00000" + static_cast<char>('0' + (control & 0x3)) + ",AV,TT\n";
}

inline std::string LayoutText(uint8_t control) {
    return std::string("[Layout]\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\nSpecialAbbreviations=1\n") +
           ((control & 0x4) != 0 ? "SpecialAbbreviations32=1\n" : "");
}

// The ini environments, country data and layout of one input, freed at the
// end of its scope.
class Setting {
public:
    explicit Setting(uint8_t control) {
        kt::ini::ResetEnv(&country_);
        kt::ini::ResetEnv(&layout_);
        if (kt::ini::LoadText(&country_, CountryText(control)) != KT_OK) return;
        if (kt::ini::LoadText(&layout_, LayoutText(control)) != KT_OK) return;
        if (kt::cdf::CreateCountryData(&cd_, &country_, "GBR", nullptr, 0, nullptr) != KT_OK) return;
        KTFormat_CreateSpecEx(&spec_, cd_, &layout_, "Layout", "");
    }
    ~Setting() {
        KTFormat_DeleteSpec(spec_);
        KTCDF_Delete(cd_);
        KTIniCloseEx(&layout_);
        KTIniCloseEx(&country_);
    }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

    CountryData *country() const { return cd_; }
    FormatSpec *layout() const { return spec_; }

private:
    IniEnv country_{};
    IniEnv layout_{};
    CountryData *cd_ = nullptr;
    FormatSpec *spec_ = nullptr;
};

// Replaces the action's entries by the lines given.
inline bool FillAction(kt::cdf::SpecialAbbrevAction &action, const std::vector<std::string> &entries) {
    if (action.hWords == nullptr || KTListReset(action.hWords) != KT_OK) return false;
    for (const std::string &entry : entries) {
        if (_ListAdd(action.hWords, entry.c_str(), nullptr) != KT_OK) return false;
    }
    return true;
}

}  // namespace special_abbrev_fuzz

// False when a check failed: the status is not 0, the line is longer than
// its nominal width, the layout line's width was not set back, a flag
// other than 0x40000 and 0x1000 was added, or the text changed without
// 0x40000 other than by a cut marked 0x1000.
inline bool DriveSpecialAbbrev(const uint8_t *data, size_t size) {
    using namespace special_abbrev_fuzz;
    if (size < 2) return true;
    const uint8_t control = data[0];
    const uint32_t width = data[1];
    const std::string_view body(reinterpret_cast<const char *>(data + 2), size - 2);
    const size_t end = body.find('\n');
    const std::string text(body.substr(0, end).substr(0, body.substr(0, end).find('\0')));
    std::vector<std::string> entries;
    for (size_t start = end; start != std::string_view::npos && start < body.size();) {
        const size_t next = body.find('\n', start + 1);
        entries.emplace_back(body.substr(start + 1, next == std::string_view::npos ? next : next - start - 1));
        start = next;
    }

    Setting setting(control);
    if (setting.layout() == nullptr || setting.country()->tWords.tSpecial.adwTableCount[0] != 1 ||
        setting.country()->tWords.tSpecial.adwTableCount[1] != 1)
        return false;
    kt::cdf::SpecialAbbreviations &special = setting.country()->tWords.tSpecial;
    if (!FillAction(special.atTables[(control & 0x8) != 0 ? 1 : 0][0], entries)) return false;

    auto *block = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (block == nullptr) return false;
    std::memcpy(block, text.c_str(), text.size() + 1);
    constexpr uint64_t kOwnFlags = 0x20;
    FormattedLine line{block, kOwnFlags};
    FormatLine &layoutLine = setting.layout()->ptLines[0];
    layoutLine.dwNominalWidth = width;
    layoutLine.dwWidth = static_cast<uint32_t>(text.size());
    const StatusCode status = ApplySpecialAbbreviations(setting.layout(), &line, &layoutLine, 0);

    bool ok = status == KT_OK && line.psText != nullptr && std::strlen(line.psText) <= width &&
              layoutLine.dwWidth == width &&
              (line.qwFlags & ~(kOwnFlags | KT_FADDR_LINE_ABBREVIATED | KT_FADDR_LINE_OVERFLOW)) == 0;
    if (ok && (line.qwFlags & KT_FADDR_LINE_ABBREVIATED) == 0) {
        const std::string expected = text.size() > width ? text.substr(0, width) : text;
        ok = expected == line.psText && ((line.qwFlags & KT_FADDR_LINE_OVERFLOW) != 0) == (text.size() > width);
    }
    KTFreeFixed(line.psText);
    return ok;
}

}  // namespace kt::test
