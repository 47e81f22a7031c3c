/* The engine countries: the verification engine's numbering of the
 * countries whose rules differ. A country row's EngineCountry (the
 * tokeniser's country table), the engine's settings and the client's
 * requests carry these numbers; every folder that tests for a country by
 * its number uses these names. */
#ifndef KT_ENGINE_COUNTRIES_H
#define KT_ENGINE_COUNTRIES_H

#define KT_ENGINE_COUNTRY_NONE  0u  /* no country row */
#define KT_ENGINE_COUNTRY_NUL   1u  /* "NUL": a country without searches */
#define KT_ENGINE_COUNTRY_AUS   2u
#define KT_ENGINE_COUNTRY_DEU   3u
#define KT_ENGINE_COUNTRY_DNK   4u
#define KT_ENGINE_COUNTRY_ESP   5u
#define KT_ENGINE_COUNTRY_FRA   6u
#define KT_ENGINE_COUNTRY_FRP   7u
#define KT_ENGINE_COUNTRY_FRX   8u
#define KT_ENGINE_COUNTRY_GBR   9u
#define KT_ENGINE_COUNTRY_LUX   10u
#define KT_ENGINE_COUNTRY_NLD   11u
#define KT_ENGINE_COUNTRY_SGP   12u
#define KT_ENGINE_COUNTRY_SGF   13u
#define KT_ENGINE_COUNTRY_USA   14u
#define KT_ENGINE_COUNTRY_COUNT 15u /* the numbers run from 0 to COUNT - 1 */

#endif
