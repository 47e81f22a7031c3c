// Installed-data entries of a server that takes a monthly release of each
// country: "GBR,Britain 2026-03,gbr/2026-03" and so on, for the tests that
// rewrite the lists of the server configuration file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kt::test {

// One entry per country and month of the year, month by month, for the
// first `countries` of ten countries (at most ten).
inline std::vector<std::string> MonthlyReleases(int year, size_t countries = 10) {
    static const char *const kCountries[][3] = {
        {"GBR", "Britain", "gbr"},   {"FRA", "France", "fra"},        {"DEU", "Germany", "deu"},
        {"NLD", "Netherlands", "nld"}, {"DNK", "Denmark", "dnk"},     {"ESP", "Spain", "esp"},
        {"LUX", "Luxembourg", "lux"}, {"AUS", "Australia", "aus"},    {"SGP", "Singapore", "sgp"},
        {"USA", "United States", "usa"},
    };
    if (countries > 10) countries = 10;
    std::vector<std::string> entries;
    for (int month = 1; month <= 12; ++month) {
        for (size_t c = 0; c < countries; ++c) {
            char entry[96];
            std::snprintf(entry, sizeof entry, "%s,%s %04d-%02d,%s/%04d-%02d", kCountries[c][0], kCountries[c][1], year,
                          month, kCountries[c][2], year, month);
            entries.emplace_back(entry);
        }
    }
    return entries;
}

}  // namespace kt::test
