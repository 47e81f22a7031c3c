// A fixture of the batch road as a GBR host runs it: the test's set
// installed as a GBR data set is (gbr_installation.h: its country data, its
// dictionary indexes made from the set's own records) and the batch library
// opened on section "Road" of a road.ini holding a GBR host's batch keys.
// A test writes its set in WriteData and may change the installed files in
// AdjustDataSet before the library starts; handle_ is the open batch handle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "support/writers/country_file_writer.h"

namespace kt::test {

class BatchGbrRoadTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        GbrInstallation install;
        install.dir = DataDir();
        SieveDataSet set(DataDir(), install.base);
        ASSERT_NO_THROW(WriteData(set, &install.index));
        ASSERT_NO_THROW(WriteGbrDataSetFiles(install));
        ASSERT_NO_FATAL_FAILURE(AdjustDataSet(install));
        prog_.WriteFile("country.ini", CountryFileWriter().Country("GBR").Text());

        // The batch keys of a GBR host: premise and street, then locality
        // levels, then the postcode; every GBR postcode shape.
        const std::string ini = config_.WriteFile("road.ini", "[Road]\n" + GbrBatchKeys());
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open(ini.c_str(), "Road", 0, &handle_), KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    // Writes the data set's tree and dictionary and its index words.
    virtual void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) = 0;
    // Changes the installed data set before the library starts; nothing here.
    virtual void AdjustDataSet(const GbrInstallation &) {}

    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

}  // namespace kt::test
