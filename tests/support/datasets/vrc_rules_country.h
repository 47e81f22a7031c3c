// The small country data over which the priority-rule tests and fuzz target
// compile rules: a street level with name and type and a place level. The
// compiler reads only the specifiers' objects, levels and items from it.
#pragma once

namespace kt::test {

inline constexpr const char kVrcRuleCountryId[] = "GBR";
inline constexpr const char kVrcRuleCountryText[] =
    "[GBR]\n"
    "CountryName=Britain\n"
    "Comment=Standard\n"
    "DefaultItemOrder=S11 S12 L11\n"
    "AddressLineCount=1\n"
    "StreetLevels=1,2\n"
    "+Name,Type\n"
    "PlaceLevels=1,1\n"
    "+Town\n";

}  // namespace kt::test
