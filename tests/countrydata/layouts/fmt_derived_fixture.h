// Fixture of the derived-layout tests: a small country whose templates
// place organisation, premise, street, postcode and place elements on four
// lines (line 2 narrowed to 40), with the keys a test adds, and the
// element list of a layout written as specifiers, each followed by "+"
// when single-line output shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/model/cdf_model_fixture.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_format.h"

namespace kt::test {

// Templates: line 1 O11, line 2 P11 S11 (width 40), line 3 C11 C21,
// line 4 L11 L21, unless the test's keys name other lines; the keys of a
// test come first and so win over the defaults.
inline std::string DerivedCountry(const std::string &keys, const std::string &lines = "") {
    return "[GBR]\n" + keys +
           "CountryName=Britain\nComment=Standard\nDefaultItemOrder=O11 P11 S11 L11 L21 C11 C21\n"
           "OrganisationLevels=1,1\n+Company\nPremiseLevels=1,1\n+Number\nStreetLevels=1,2\n+Name,Type\n"
           "PlaceLevels=2,2,1\n+Town,@Locality\n+County\nPostcodeLevels=2,1,1\n+Outward\n+Inward\n" +
           (lines.empty() ? "AddressLineCount=4\nAddressLine1=O11\nAddressLine2=P11,S11,W40\n"
                            "AddressLine3=C11,C21\nAddressLine4=L11,L21\n"
                          : lines);
}

// "O11+ P11 ...": the elements in array order, "+" marking the shown ones.
inline std::string ShownElements(const FormatSpec *spec) {
    std::string list;
    for (uint32_t n = 0; n < spec->dwElementCount; ++n) {
        const FormatElement &element = spec->ptElements[n];
        char specifier[16];
        kt::cdf::PrintSpecifier(element.dwObject, element.dwLevel, element.dwItem, element.dwSubItem, specifier,
                                sizeof specifier);
        if (!list.empty()) list += ' ';
        list += specifier;
        if ((element.qwFlags & KT_FMT_ELEM_SINGLE_LINE) != 0) list += '+';
    }
    return list;
}

// Deletes the layout at the end of its scope, before the fixture deletes
// the country data.
struct SpecHolder {
    FormatSpec *spec = nullptr;
    SpecHolder() = default;
    SpecHolder(const SpecHolder &) = delete;
    SpecHolder &operator=(const SpecHolder &) = delete;
    ~SpecHolder() { KTFormat_DeleteSpec(spec); }
    FormatSpec **out() { return &spec; }
};

}  // namespace kt::test
