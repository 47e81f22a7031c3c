// The engine's numbering of the countries whose rules differ.
#pragma once

#include <cstdint>

namespace kt::engine {

enum EngineCountry : uint32_t {
    kCountryNone = 0,
    kCountryNul = 1,
    kCountryAus = 2,
    kCountryDeu = 3,
    kCountryDnk = 4,
    kCountryEsp = 5,
    kCountryFra = 6,
    kCountryFrp = 7,
    kCountryFrx = 8,
    kCountryGbr = 9,
    kCountryLux = 10,
    kCountryNld = 11,
    kCountrySgp = 12,
    kCountrySgf = 13,
    kCountryUsa = 14,
};

}  // namespace kt::engine
