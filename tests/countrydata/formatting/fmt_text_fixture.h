// Fixture of the element text tests: a small country with sub-items on a
// street and a PO box item, two PO box names, the keys a test adds, layouts
// over it, and the text of one layout element for an address.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "countrydata/formatting/fmt_address.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"
#include "support/writers/lld_builder.h"

namespace kt::test {

// Street S11 has the sub-items Main (key '/') and Second (key '-'); PO box
// B11 has Name (key '/') and Number, B21 none. PO box names: 0 "PO Box"
// (placed before the number), 1 "PF" (after it). Country X11 with the ISO
// code items X12 "GBX" and X13 "GY".
inline std::string FmtTextCountry(const std::string &keys = "") {
    return CdfModelCountry("PremiseLevels=1,1\n+Number\n"
                           "StreetLevels=1,2\n+Name[/]Main[-]Second,Type\n"
                           "PlaceLevels=2,1,1\n+Town\n+District\n"
                           "POBoxLevels=2,1,1\n+Box[/]Name[b]Number\n+Bag\n"
                           "POBoxName=PO Box\n+Postfach#PF\n"
                           "CountryLevels=1,1\n+Country\nLongISOCode=GBX\nShortISOCode=GY\n"
                           "AddressLineCount=2\n" +
                               keys,
                           "P11 S11 L11");
}

class FmtTextTest : public FmtSpecTest {
protected:
    // The index of the first element of the layout with this object, level
    // and item (the test fails when there is none).
    static uint32_t IndexOf(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item) {
        const FormatElement *element = Find(spec, object, level, item);
        EXPECT_NE(element, nullptr) << object << "/" << level << "/" << item;
        return element != nullptr ? static_cast<uint32_t>(element - spec->ptElements) : spec->dwElementCount;
    }

    // The text of layout element `index` for the address; the status
    // through *status when given (else it must be 0).
    static std::string Text(const FormatSpec *spec, const LLD *lld, uint32_t index, StatusCode *status = nullptr,
                            const kt::cdf::OverlayLookupResult *overlay = nullptr) {
        char text[kt::cdf::kElementTextSize];
        std::memset(text, 'x', sizeof text);
        const StatusCode got =
            kt::cdf::GetAddressItem(spec, lld, overlay, index, text, sizeof text, nullptr, nullptr, 0);
        if (status != nullptr) {
            *status = got;
        } else {
            EXPECT_EQ(got, KT_OK);
        }
        return text;
    }
};

}  // namespace kt::test
