// A fixture for tests that reach the drill-down glue as a host does: an
// in-process server with the housekeeping glue and the drill-down glue, the
// sets GBR (the small town) and FRA (a grid of places) installed in the data
// directory, and data sets made current on the client's connection as the
// capture framework makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_house.h"
#include "kt_sieve_glue.h"
#include "support/hosts/glue_server_fixture.h"

namespace kt::test {

class SieveGlueServerTest : public GlueServerTest<KT_SIG_MSG_VERSION> {
protected:
    void StartGlues(CommsConnection *server) override;

    // Destroys the housekeeping instances SelectDataSet prepared, then
    // closes the server.
    void TearDown() override;

    // Installs GBR (the small town: organisations, no PO box area) and FRA
    // (fraPlaces places with streets only, no organisations), the tree and
    // dictionary files of each with a tail block naming its section; the
    // server configuration lists them, then the continuation lines
    // moreCountries ("+USA,America,usa\n"). ASSERTs inside.
    void InstallTownAndGrid(uint32_t fraPlaces, const std::string &moreCountries = "");

    // Makes a data set current on the client's connection at the server
    // through a housekeeping instance of its own (KTHouse prepare, then the
    // describe of code 11), as the capture framework does; the first
    // failing status.
    StatusCode SelectDataSet(const char *country);

    // The capability word of a drill-down reader opened directly on the
    // installed set base ("gbr", "fra").
    uint64_t CapabilitiesOf(const char *base);

    std::vector<HouseInstance *> houses_;
};

}  // namespace kt::test
