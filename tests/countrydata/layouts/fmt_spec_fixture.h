// Fixture of the layout tests: a small country (default order P11 S11 L21
// C11, with L22, C21 and a person level besides) made through the creation
// core, layout sections in an ini text of their own, and the layouts built
// from them, deleted at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_record.h"
#include "kt_format.h"
#include "tests/countrydata/model/cdf_model_fixture.h"

namespace kt::test {

inline constexpr const char *kFmtCountryKeys =
    "PremiseLevels=1,1\n+Premise\n"
    "StreetLevels=1,1\n+Street\n"
    "PlaceLevels=2,1,2\n+Town\n+District,Locality\n"
    "PostcodeLevels=2,1,1\n+Postcode\n+Sector\n"
    "PersonLevels=1,1\n+Person\n"
    "AddressLineCount=2\n";   // the lines of the country's own layouts

// The country's text: the model above, order P11 S11 L21 C11, two lines for
// the layouts of the country data itself, and the keys given.
inline std::string FmtCountry(const std::string &keys = "", const std::string &order = "P11 S11 L21 C11") {
    return CdfModelCountry(std::string(kFmtCountryKeys) + keys, order);
}

// A layout section "[Layout]" with the keys given.
inline std::string FmtSection(const std::string &keys) { return "[Layout]\n" + keys; }

class FmtSpecTest : public CdfModelTest {
protected:
    void TearDown() override {
        for (FormatSpec *spec : specs_) KTFormat_DeleteSpec(spec);
        specs_.clear();
        layouts_.clear();
        CdfModelTest::TearDown();
    }

    // The status of building the layout of section "Layout" of the text;
    // the layout (NULL on failure) is deleted at the end of the test.
    StatusCode TryLayout(CountryData *cd, const std::string &section, FormatSpec **out, const char *prefix = "") {
        layouts_.push_back(std::make_unique<IniText>(section));
        *out = nullptr;
        const StatusCode status = KTFormat_CreateSpecEx(out, cd, layouts_.back()->get(), "Layout", prefix);
        Keep(*out);
        return status;
    }
    FormatSpec *Layout(CountryData *cd, const std::string &section) {
        FormatSpec *spec = nullptr;
        EXPECT_EQ(TryLayout(cd, section, &spec), KT_OK) << ErrorTexts();
        EXPECT_NE(spec, nullptr);
        return spec;
    }
    FormatSpec *Keep(FormatSpec *spec) {
        if (spec != nullptr) specs_.push_back(spec);
        return spec;
    }
    // Forgets a layout the test deleted itself.
    void Forget(FormatSpec *spec) { std::erase(specs_, spec); }

    // The elements as "S11@0-1" (specifier, first and last line), joined by
    // blanks; literal text as its text in quotes, Overlay items as D and
    // set and item numbers.
    static std::string Elements(const FormatSpec *spec) {
        std::string all;
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            const FormatElement &el = spec->ptElements[e];
            if (!all.empty()) all += ' ';
            if (el.dwObject == KT_FMT_LITERAL_OBJECT) {
                all += std::string("\"") + (el.psText != nullptr ? el.psText : "") + "\"";
            } else {
                all += "PROSCBLXIUTNADZE"[el.dwObject & 15];
                all += el.dwLevel == KT_CDF_NONE ? '0' : static_cast<char>('1' + el.dwLevel);
                all += el.dwItem == KT_CDF_NONE ? '0' : static_cast<char>('1' + el.dwItem);
            }
            all += '@' + std::to_string(el.dwFirstLine) + '-' + std::to_string(el.dwLastLine);
        }
        return all;
    }
    static const FormatElement *Find(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item) {
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            const FormatElement &el = spec->ptElements[e];
            if (el.dwObject == object && el.dwLevel == level && el.dwItem == item) return &el;
        }
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<IniText>> layouts_;
    std::vector<FormatSpec *> specs_;
};

}  // namespace kt::test
