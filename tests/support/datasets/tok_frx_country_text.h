// A small French (FRX) country data text holding only the keys that French
// premise splitting reads: two word rules in both filter blocks (BATIMENT
// becomes BAT, BD becomes BOULEVARD), street descriptors, premise suffixes, the two
// sub-premise keyword lists with their markers, ordinal endings and words
// and the preposition forms. Load it with data id "FRX" and the
// verification creation flag, then the verification settings.
#pragma once

#include <string>

namespace kt::test {

inline std::string TokFrxCountryText() {
    return "[FRX]\nCountryName=France\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\n"
           "StreetLevels=1,1\n+Name\nPlaceLevels=1,1\n+Town\n"
           "Filters=P,T,BAT,BATIMENT\n+S1,T,BOULEVARD,BD\nNonCertFilters=P,T,BAT,BATIMENT\n+S1,T,BOULEVARD,BD\n"
           "StreetDesc=RUE,RUE\n+AV,AVENUE\n+RTE,ROUTE\n"
           "PremiseSuffix=BIS,BIS\n+TER,TER\n"
           // Line 2 list: bit 0x1000; line 3 list: bit 0x2000.
           "Line2SubPremKeywords=BATIMENT,BAT?\n+ESCALIER,ESC?\n+TOUR,TOUR!\n+RESIDENCE,RESIDENCE~\n"
           "+PORTE,PORTE^#\n+APPARTEMENT,APPT\n+LOGEMENT,LOGT?$\n"
           "Line3SubPremKeywords=ETAGE,ETAGE*\n"
           "SubPremOrdinals=PREMIER\n+REZ DE CHAUSSEE\n"
           "OrdinalSuffixMappings=E\n+EME\n+ER\n"
           "FrenchPrepositionForms=de\n+la\n+du\n+des\n";
}

}  // namespace kt::test
