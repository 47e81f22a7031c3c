// The drill-down glue fixture: its glues, installed sets and data set
// selection.
#include "support/capture/sieve_glue_fixture.h"

#include <utility>

#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve_glue.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

void SieveGlueServerTest::StartGlues(CommsConnection *server) {
    // SelectDataSet needs this glue at the server; if it fails to start, the ASSERT returns before
    // the drill-down glue is tried.
    ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
    ASSERT_EQ(KTSieveServerGlue(server), KT_OK);
}

void SieveGlueServerTest::TearDown() {
    // The instances were prepared on client_, so they go before the base class takes the
    // connection down.
    for (HouseInstance *house : houses_) {
        HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
        KTHouse(&destroy);
    }
    houses_.clear();
    GlueServerTest::TearDown();
}

void SieveGlueServerTest::InstallTownAndGrid(uint32_t fraPlaces, const std::string &moreCountries) {
    // GBR opens the list and the rest follow as "+" lines, so moreCountries must keep that form;
    // the third field, such as gbr, is the base name the set is written under.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n" + moreCountries);
    SieveDataSet town(DataDir(), "gbr");
    WriteSieveTown(town);
    SieveDataSet grid(DataDir(), "fra");
    SieveGridOptions options;
    options.places = fraPlaces;
    WriteSieveGrid(grid, options);
    // Housekeeping reads the data set's date from the tree file's tail block.
    for (const auto &[id, base] : {std::pair{"GBR", "gbr"}, std::pair{"FRA", "fra"}}) {
        DataFileBlock block;
        block.section = id;
        ASSERT_EQ(SaveTailBlock(DataDir() + "/" + base + ".dts", block.Text()), KT_OK);
        ASSERT_EQ(SaveTailBlock(DataDir() + "/" + base + ".tpx", block.Text()), KT_OK);
    }
}

StatusCode SieveGlueServerTest::SelectDataSet(const char *country) {
    HouseInstance *house = nullptr;
    // Prepare gets the address of house and fills it in; later requests pass the instance itself.
    HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(client_)}, &house);
    StatusCode status = KTHouse(&prepare);
    if (status != KT_OK) return status;
    // Kept before the describe, so TearDown destroys the instance even when that fails.
    houses_.push_back(house);
    ClientDataSetInfo info{};
    HouseRequest describe = HouseRequestBlock(11, 1, {AsSlot(country), 0, AsSlot(&info)}, house);
    return KTHouse(&describe);
}

uint64_t SieveGlueServerTest::CapabilitiesOf(const char *base) {
    SieveDataSet set(DataDir(), base);
    // Reads the installed files without the server, so InstallTownAndGrid must run first.
    SieveHost host(set, SieveDictionaryPlace::kFile);
    EXPECT_TRUE(host.Ok()) << base;
    return host.Capabilities();
}

}  // namespace kt::test
