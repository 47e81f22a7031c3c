// Object codes and their letters: the letter of a code is its position in
// gacObjectCodes ("PROSCBLXIUTNADZE"); specifiers accept only the letters of
// the objects they can name.
#include <cstring>

#include "countrydata/model/cdf_specifier.h"
#include "kt_store.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The letters a specifier may begin with; H is another letter of the
// person (N).
constexpr const char *kSpecifierLetters = "ABCLNOPSX";

}  // namespace

uint32_t ParseObjectCode(const char *text) {
    if (text == nullptr || text[0] == '\0') return kNone;
    char letter = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(text[0])]);
    if (letter == 'H') letter = 'N';
    if (std::strchr(kSpecifierLetters, letter) == nullptr) return kNone;
    return static_cast<uint32_t>(std::strchr(gacObjectCodes, letter) - gacObjectCodes);
}

char GetObjectCode(uint32_t code) { return code < kObjectCodeCount ? gacObjectCodes[code] : '?'; }

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_ParseObjectCode(const char *psText) { return kt::cdf::ParseObjectCode(psText); }
