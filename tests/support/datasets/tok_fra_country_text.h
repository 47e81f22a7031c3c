// The French country data of the French pre-processing tests, data id
// "FRX": premise, street, postcode and place of one level each, the keys
// that pre-processing reads (premise suffixes after a number, words after
// which a number is no departement) and one five-digit postcode format so
// that code 13 can locate a postcode. Create it with the verification
// settings (KT_CDF_CREATE_VERIFY) and load them with LoadBatchSpecials.
#pragma once

#include <string>

namespace kt::test {

inline std::string TokFraCountryText() {
    return "[FRX]\nCountryName=Frenchland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\n"
           "PremiseLevels=1,1\n+Number\n"
           "StreetLevels=1,1\n+Name\n"
           "PostcodeLevels=1,1\n+Postcode\n"
           "PlaceLevels=1,1\n+Town\n"
           "PremiseSuffix=B,BIS\n+T,TER\n"
           "NonDepartementWords=CEDEX\n+ZA NORD\n"
           "PostcodeFormats=1\n"
           "PostcodeFormat1=PAT:nnnnn\n+LEN:Full\n+OLT:C11\n";
}

}  // namespace kt::test
