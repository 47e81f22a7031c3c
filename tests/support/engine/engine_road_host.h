// A fixture for tests that run one country's addresses whole, as a host
// runs them: the country's set installed in the data directory, the
// engine's glue serving it over the transport of the test's parameter, and
// a batch verification session (EngineRoadSession) that the deriving
// fixture opens on the host's connection. Header only, as engine_fixture.h
// is: the test programs define the server process it may start.
#pragma once

#include <cstdint>
#include <string>

#include "support/writers/country_file_writer.h"
#include "support/writers/datafile_writer.h"
#include "support/engine/engine_fixture.h"
#include "support/engine/engine_road_session.h"

namespace kt::test {

// Match-info ids of the host's first match: type letter, address action,
// postcode action, confidence.
inline constexpr uint64_t kRoadTypeLetterInfo = 1, kRoadAddressActionInfo = 5, kRoadPostcodeActionInfo = 6,
                          kRoadConfidenceInfo = 7;

class EngineRoadHostTest : public EngineGlueHostTest {
protected:
    // For a set the deriving fixture wrote as base.dts and base.tpx in the
    // data directory: marks both with a tail block naming section country
    // (housekeeping knows a data set by them), writes the tokeniser's
    // country file for the country, starts the host and makes the
    // country's data set current on its connection. ASSERTs inside.
    void StartCountryHost(const char *country, const char *base) {
        const std::string block = std::string("[") + country + "]\nDate=01/02/2024\n";
        for (const char *extension : {".dts", ".tpx"}) {
            const std::string file = DataDir() + "/" + base + extension;
            ASSERT_EQ(SaveTailBlock(file, block), KT_OK) << file;
        }
        prog_.WriteFile("country.ini", CountryFileWriter().Country(country).Text());
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
        ASSERT_EQ(SelectDataSet(connection_, country), KT_OK);
    }

    // Closes the session while the library is still started.
    void TearDown() override {
        road_.Close();
        EngineGlueHostTest::TearDown();
    }

    using RoadMatch = EngineRoadMatch;
    RoadMatch Search(const char *text) { return road_.Search(text); }

    EngineRoadSession road_;
};

}  // namespace kt::test
