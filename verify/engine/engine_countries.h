// The engine's numbering of the countries whose rules differ, as the
// engine's code names it: the numbers are owned by the public
// kt_engine_countries.h.
#pragma once

#include <cstdint>

#include "kt_engine_countries.h"

namespace kt::engine {

enum EngineCountry : uint32_t {
    kCountryNone = KT_ENGINE_COUNTRY_NONE,
    kCountryNul = KT_ENGINE_COUNTRY_NUL,
    kCountryAus = KT_ENGINE_COUNTRY_AUS,
    kCountryDeu = KT_ENGINE_COUNTRY_DEU,
    kCountryDnk = KT_ENGINE_COUNTRY_DNK,
    kCountryEsp = KT_ENGINE_COUNTRY_ESP,
    kCountryFra = KT_ENGINE_COUNTRY_FRA,
    kCountryFrp = KT_ENGINE_COUNTRY_FRP,
    kCountryFrx = KT_ENGINE_COUNTRY_FRX,
    kCountryGbr = KT_ENGINE_COUNTRY_GBR,
    kCountryLux = KT_ENGINE_COUNTRY_LUX,
    kCountryNld = KT_ENGINE_COUNTRY_NLD,
    kCountrySgp = KT_ENGINE_COUNTRY_SGP,
    kCountrySgf = KT_ENGINE_COUNTRY_SGF,
    kCountryUsa = KT_ENGINE_COUNTRY_USA,
};

}  // namespace kt::engine
