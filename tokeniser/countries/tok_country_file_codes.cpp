// Country codes of the country file turned into EngineCountry values
// through the tokeniser's country table.
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "tokeniser/countries/tok_country_list.h"

namespace kt::tok {

uint32_t EngineCountryOfCode(const char *psCode) {
    for (const TokCountry &row : gatTokCountry) {
        if (_StrICmp(row.sCode, psCode) == 0) return row.dwEngineCountry;
    }
    return 1;
}

}  // namespace kt::tok
