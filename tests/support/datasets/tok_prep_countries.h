// Small country data texts for the country pre-processing of GBR, DNK, SGP
// and USA, holding the identity keys every country data needs and otherwise only the
// keys those routines read: the object levels
// whose elements the DNK and SGP routines hand out and that the input
// lines of the tests name, and the US state list of the USA routine. Load
// each with its data id ("GBR", "DNK", "SGP", "USA"); the USA text needs
// the verification creation flag so that the US resources are read.
#pragma once

#include <string>

namespace kt::test {

// GBR reads no country keys: premise, street, place of two levels, country.
inline std::string TokPrepGbrCountryText() {
    return "[GBR]\nCountryName=Britland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\nPremiseLevels=1,2\n+Number,Name\nStreetLevels=1,1\n+Name\n"
           "PlaceLevels=2,1,1\n+Town\n+Locality\nCountryLevels=1,1\n+Country\n";
}

// DNK: premise number, floor and door; street; PO box; place; country.
inline std::string TokPrepDnkCountryText() {
    return "[DNK]\nCountryName=Daneland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\nPremiseLevels=3,1,1,1\n+Number\n+Floor\n+Door\nStreetLevels=1,1\n+Name\n"
           "POBoxLevels=1,1\n+Box\nPlaceLevels=1,1\n+Town\nCountryLevels=1,1\n+Country\n";
}

// SGP: premise, street, PO box, postcode, place and country.
inline std::string TokPrepSgpCountryText() {
    return "[SGP]\nCountryName=Singland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\nPremiseLevels=1,1\n+Number\nStreetLevels=1,1\n+Name\nPOBoxLevels=1,1\n+Box\n"
           "PostcodeLevels=1,1\n+Postcode\nPlaceLevels=1,1\n+Town\nCountryLevels=1,1\n+Country\n";
}

// USA: place of three levels (city, county, state) and the state list
// ("code,name") of the word resources.
inline std::string TokPrepUsaCountryText() {
    return "[USA]\nCountryName=Usland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\nPremiseLevels=1,1\n+Number\nStreetLevels=1,1\n+Name\n"
           "PlaceLevels=3,2,1,2\n+City,Alias\n+County\n+State,StateName\nCountryLevels=1,1\n+Country\n"
           "USStateList=IL,Illinois\n+NY,New York\n";
}

}  // namespace kt::test
