// The lookup tests run twice: probing every name, and through the key index
// that a handle carries while it is created. Both must give the same.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_lookup.h"
#include "support/cdf_fixture.h"

namespace kt::test {

enum class Probing { kPlain, kIndexed };

inline void PrintTo(Probing probing, std::ostream *os) { *os << (probing == Probing::kPlain ? "plain" : "indexed"); }

inline std::string ProbingName(const ::testing::TestParamInfo<Probing> &info) {
    return info.param == Probing::kPlain ? "Plain" : "Indexed";
}

class CdfLookupTest : public CountryDataTest, public ::testing::WithParamInterface<Probing> {
protected:
    // A handle over the text in the given variation, indexed when the run
    // asks for it.
    CountryData *Handle(IniText &cdf, const char *dataId, const char *language = nullptr, uint64_t flags = 0,
                        uint32_t variation = 0) {
        CountryData *cd = Create(cdf, dataId, language, flags);
        if (cd == nullptr) return nullptr;
        cd->dwCurrentVariation = variation;
        if (GetParam() == Probing::kIndexed) {
            EXPECT_EQ(kt::cdf::BuildKeyIndex(cdf.get(), &cd->ptKeyIndex), KT_OK);
        }
        return cd;
    }

    // The value found, or "-" followed by what the destination holds after
    // a miss.
    static std::string Get(const CountryData *cd, IniText &cdf, const char *key, uint32_t flags,
                           const char *defaultText = "") {
        char buffer[80];
        const int found = kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, key, defaultText, buffer, sizeof buffer, flags);
        return found == 1 ? std::string(buffer) : "-" + std::string(buffer);
    }
};

}  // namespace kt::test
