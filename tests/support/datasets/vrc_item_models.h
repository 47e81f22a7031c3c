// Country data texts whose address models lay out the elements a
// batch-cleaning verification client checks by name, written out by hand
// from the client's element positions (so that the check and this fixture
// cannot share one misreading). VrcItemModelKeys gives the level keys of a
// well-formed model for a data id; VrcItemCountryText wraps level keys into
// a minimal country data text that the creation core accepts.
#pragma once

#include <string>
#include <string_view>

namespace kt::test {

// The country level every model has.
inline constexpr const char *kVrcCountryLevels = "CountryLevels=1,1\n+Country\n";

inline constexpr const char *kVrcAusLevels =
    "PostcodeLevels=1,2\n+Postcode,Bordering locality postcode\n"
    "PlaceLevels=2,2,3\n+State code,State name\n+Locality,Non-returnable locality,Bordering locality\n"
    "POBoxLevels=1,11\n+PO Box,GPO Box,Care PO,Roadside Mail Box,Roadside Delivery,Community Mail Agent,"
    "Community Postal Agent,Private Bag,Locked Bag,Mail Service,Community Mail Bag\n"
    "StreetLevels=1,1\n+Street[Name[Type[Type Suffix\n"
    "PremiseLevels=4,3,1,1,2\n+Building number,Building name,Allotment\n+Building name 2\n+Building level\n"
    "+Flat/Unit,Sub-building number\n"
    "AncillaryData=1,2\n+DPID/DID,Primary point\n";

inline constexpr const char *kVrcDnkLevels = "PremiseLevels=3,1,1,1\n+Number\n+Floor\n+Apartment\n";

// France: FRA has no premise rows; FRP adds the number items; FRX keeps its
// INSEE code at place level 1 item 6 and has neither locality nor street name.
inline constexpr const char *kVrcFraLevels =
    "PostcodeLevels=1,2\n+Postcode,INSEE\n"
    "PlaceLevels=4,1,1,1,1\n+D\xE9partement\n+Town\n+Locality\n+Additional geographic data\n"
    "StreetLevels=1,1\n+Street name\n"
    "OrganisationLevels=2,1,1\n+Company name\n+Department\n";
inline constexpr const char *kVrcFrpPremiseLevels = "PremiseLevels=1,2\n+Number,Number Extension\n";
inline constexpr const char *kVrcFrxLevels =
    "PostcodeLevels=1,1\n+Postcode\n"
    "PlaceLevels=4,1,7,1,1\n+D\xE9partement\n+Town,Area 1,Area 2,Area 3,Area 4,Area 5,INSEE code\n+Lieu-dit\n"
    "+Additional geographic data\n"
    "OrganisationLevels=2,1,1\n+Company name\n+Department\n"
    "PremiseLevels=1,2\n+Number,Number Extension\n";

// Great Britain without organisation and person levels; the organisation
// levels with and without the business-name items; the person levels.
inline constexpr const char *kVrcGbrLevels =
    "PostcodeLevels=1,1\n+Postcode\n"
    "PlaceLevels=4,2,1,2,1\n+County,PNR county\n+Town\n+Dependent locality,PNR locality\n"
    "+Double dependent locality\n"
    "StreetLevels=2,1,1\n+Thoroughfare[Name[Descriptor\n+Dependent thoroughfare[Name[Descriptor\n"
    "PremiseLevels=2,2,2\n+Building number,Building name\n+Sub-building number,Sub-building name\n";
inline constexpr const char *kVrcGbrOrganisationLevels = "OrganisationLevels=2,1,1\n+Organisation\n+Department\n";
inline constexpr const char *kVrcGbbOrganisationLevels =
    "OrganisationLevels=2,3,1\n+Organisation,D&B Organisation,D&B Indexed Organisation\n+Department\n";
inline constexpr const char *kVrcGbPersonLevels = "PersonLevels=2,1,3\n+Surname\n+Forename,Middle initial,Title\n";

inline constexpr const char *kVrcNldLevels =
    "PremiseLevels=1,1\n+House number[Number[Extension\n"
    "StreetLevels=1,3\n+NEN street,TPG street,Official street\n"
    "PlaceLevels=2,1,3\n+Province\n+NEN town/city,TPG town/city,Unofficial town/city\n";

inline constexpr const char *kVrcSgpLevels =
    "PlaceLevels=2,1,1\n+Locality\n+Post Office\n"
    "PremiseLevels=1,2\n+Building number,Building name\n";
inline constexpr const char *kVrcSgfLevels =
    "PlaceLevels=2,1,1\n+Locality\n+Post Office\n"
    "PremiseLevels=3,2,1,1\n+Building number,Building name\n+Floor\n+Unit\n";

inline constexpr const char *kVrcUsaLevels =
    "PostcodeLevels=2,1,1\n+ZIP Code\n++4 code\n"
    "PlaceLevels=4,2,1,2,1\n+State code,State name\n+County name\n+City name,Non-returnable city name\n"
    "+Urbanization\n"
    "POBoxLevels=1,3\n+PO Box,General Delivery,PMB\n"
    "StreetLevels=1,2\n+Street,RR/HC\n"
    "PremiseLevels=1,1\n+Primary number\n"
    "OrganisationLevels=1,1\n+Building/firm name\n";

// The level keys of a model that passes the check for the data id (the
// country level included); the country level alone for a data id without
// rows of its own.
inline std::string VrcItemModelKeys(std::string_view dataId) {
    std::string keys = kVrcCountryLevels;
    if (dataId == "AUS") keys += kVrcAusLevels;
    if (dataId == "DNK") keys += kVrcDnkLevels;
    if (dataId == "FRA") keys += kVrcFraLevels;
    if (dataId == "FRP") keys += std::string(kVrcFraLevels) + kVrcFrpPremiseLevels;
    if (dataId == "FRX") keys += kVrcFrxLevels;
    if (dataId == "GBR" || dataId == "GBN" || dataId == "GBC" || dataId == "GBF") {
        keys += std::string(kVrcGbrLevels) + kVrcGbrOrganisationLevels;
        if (dataId != "GBR") keys += kVrcGbPersonLevels;
    }
    if (dataId == "GBB") keys += std::string(kVrcGbrLevels) + kVrcGbbOrganisationLevels;
    if (dataId == "NLD") keys += kVrcNldLevels;
    if (dataId == "SGP") keys += kVrcSgpLevels;
    if (dataId == "SGF") keys += kVrcSgfLevels;
    if (dataId == "USA") keys += kVrcUsaLevels;
    return keys;
}

// A country data text of the data id with the keys given: a section named by
// the data id with a name, variation 0's Comment, a default order and a line
// count, followed by the keys.
inline std::string VrcItemCountryText(std::string_view dataId, std::string_view keys) {
    std::string text = "[";
    text += dataId;
    text += "]\nCountryName=Test ";
    text += dataId;
    text += "\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n";
    text += keys;
    return text;
}

}  // namespace kt::test
