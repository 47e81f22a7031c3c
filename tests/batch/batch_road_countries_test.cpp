// The batch road through KTBatchGX_* on the small AUS and FRX sets, each
// installed as a real data set of its country is (aus_installation.h,
// frx_installation.h: the country data with its element model, the stages
// of the country's own search strategy, street descriptors and priority
// rules; the dictionary indexes; the host's batch keys in the
// installation's own ktfarol.ini). Judged against the writer's own list of
// addresses and the lines its layout prints of them: an address written as
// the data holds it comes back at confidence 9, a misspelt street or place
// is found below 9, and a missing postcode is completed.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_instance.h"
#include "capture/session/uf_session_registry.h"
#include "capture/uf_instance.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_verify_client.h"
#include "support/datasets/aus_installation.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/frx_installation.h"
#include "support/datasets/installation_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "verify/client/vrc_instance.h"

namespace kt::test {
namespace {

// What a case asks of the match code's confidence.
enum class RoadConfidence { kNine, kBelowNine, kAny };

struct RoadCountryCase {
    const char *what;
    const char *input;
    size_t address;           // in the writer's list
    RoadConfidence confidence;
    char postcodeAction = 0;  // 1 unchanged, 2 added, 3 changed; 0 not asked
};

class BatchRoadCountryTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    // Opens the batch section of the installation's own configuration
    // file, written with the data set into the data directory.
    void Open() {
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }

    // Cleans each case's input and judges the answer against the address
    // of the writer's list that it names.
    void Check(const char *dataId, const std::vector<InstalledAddress> &addresses, const InstallationLayout &layout,
               const std::vector<RoadCountryCase> &cases) {
        for (const RoadCountryCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ": " + c.input);
            ASSERT_LT(c.address, addresses.size());
            const InstalledAddress &truth = addresses[c.address];
            const std::vector<std::string> expected = PrintedLines(layout, truth);

            int search = -1;
            char postcode[16] = "x", iso[4] = "x", code[32] = "x";
            ASSERT_EQ(KTBatchGX_Clean(handle_, c.input, &search, postcode, sizeof postcode, iso, code, sizeof code),
                      KT_OK);
            EXPECT_STREQ(iso, dataId);
            EXPECT_EQ(postcode, truth.postcode);
            std::vector<std::string> lines;
            int count = 0;
            EXPECT_EQ(KTBatchGX_FormattedLineCount(search, &count), KT_OK);
            for (int n = 0; n < count; ++n) {
                char line[128] = "";
                EXPECT_EQ(KTBatchGX_GetFormattedLine(search, n, line, sizeof line), KT_OK);
                if (line[0] != '\0') lines.emplace_back(line);
            }
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);

            const std::string match = code;
            ASSERT_GE(match.size(), 3u);
            EXPECT_EQ(match[0], 'R') << match;
            if (c.confidence == RoadConfidence::kNine) { EXPECT_EQ(match[1], '9') << match; }
            if (c.confidence == RoadConfidence::kBelowNine) { EXPECT_LT(match[1], '9') << match; }
            if (c.postcodeAction != 0) { EXPECT_EQ(match[2], c.postcodeAction) << match; }
        }
    }

    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// The set's street tags hold the type as a second form of the street
// ("BARKLY" and "STREET"), so the data names the street BARKLY: written so,
// the address is exact. Written with its type the address is found as
// well; the exact test of the street then sets the input's BARKLY STREET
// against the data's BARKLY, so its confidence is not asked here.
TEST_F(BatchRoadCountryTest, AustralianAddressesAsHostsWriteThem) {
    ASSERT_NO_THROW(WriteAusInstallation({DataDir()}));
    ASSERT_NO_FATAL_FAILURE(Open());
    constexpr size_t kFitzroy = 0, kBarkly = 1;
    using C = RoadConfidence;
    Check("AUS", AusInstalledAddresses(), AusLayout(),
          {
              {"exact", "7 BARKLY, ST KILDA, 3182", kBarkly, C::kNine, '1'},
              {"exact", "5 FITZROY, ST KILDA, 3182", kFitzroy, C::kNine, '1'},
              {"one line", "7 BARKLY ST KILDA 3182", kBarkly, C::kNine},
              {"postcode first", "3182, 5 FITZROY, ST KILDA", kFitzroy, C::kNine},
              {"with the street type", "7 BARKLY STREET, ST KILDA, 3182", kBarkly, C::kAny},
              {"misspelt street", "7 BARKLEY STREET, ST KILDA, 3182", kBarkly, C::kBelowNine},
              {"misspelt street", "5 FITZRY, ST KILDA, 3182", kFitzroy, C::kBelowNine},
              {"misspelt locality", "7 BARKLY, ST KILDE, 3182", kBarkly, C::kBelowNine},
          });
}

// Without its postcode the address is found from its locality (the
// drill-down steps from ST KILDA to its streets) and the postcode added.
TEST_F(BatchRoadCountryTest, AustralianPostcodeMissingIsCompleted) {
    ASSERT_NO_THROW(WriteAusInstallation({DataDir()}));
    ASSERT_NO_FATAL_FAILURE(Open());
    Check("AUS", AusInstalledAddresses(), AusLayout(),
          {{"postcode missing", "7 BARKLY, ST KILDA", 1, RoadConfidence::kAny, '2'}});
}

// A French certified match is 9 only when the country data's reliability
// rule holds: street and commune exact, and a postcode given exact. A
// commune misspelt by one letter replaced is found; two letters swapped
// (PARSI) are two edits, beyond the place lookup.
TEST_F(BatchRoadCountryTest, FrenchAddressesAsHostsWriteThem) {
    ASSERT_NO_THROW(WriteFrxInstallation({DataDir()}));
    ASSERT_NO_FATAL_FAILURE(Open());
    constexpr size_t kRivoli = 0;
    using C = RoadConfidence;
    Check("FRX", FrxInstalledAddresses(), FrxLayout(),
          {
              {"exact", "12 RUE DE RIVOLI, 75001 PARIS", kRivoli, C::kNine, '1'},
              {"one line", "12 RUE DE RIVOLI 75001 PARIS", kRivoli, C::kNine, '1'},
              {"lower case", "12 rue de rivoli, 75001 paris", kRivoli, C::kNine, '1'},
              {"misspelt street", "12 RUE DE RIVOLO, 75001 PARIS", kRivoli, C::kBelowNine, '1'},
              {"misspelt street", "12 RUE DE RIVLOI, 75001 PARIS", kRivoli, C::kBelowNine, '1'},
              {"misspelt commune", "12 RUE DE RIVOLI, 75001 PARIZ", kRivoli, C::kBelowNine, '1'},
              {"postcode missing", "12 RUE DE RIVOLI, PARIS", kRivoli, C::kNine, '2'},
              {"postcode one digit wrong", "12 RUE DE RIVOLI, 75011 PARIS", kRivoli, C::kBelowNine, '3'},
          });
}

// Keeps the process-wide trace mask that a configuration's BatchTrace sets.
class RoadTraceMask {
public:
    RoadTraceMask() : saved_(gdwTracing) {}
    ~RoadTraceMask() { gdwTracing = saved_; }
    RoadTraceMask(const RoadTraceMask &) = delete;
    RoadTraceMask &operator=(const RoadTraceMask &) = delete;

private:
    uint32_t saved_;
};

// A tag's line in the scoring trace: its text in 41 columns and its code.
std::string RoadTagLine(const std::string &text, const char *element, const char *code) {
    std::string line = text.substr(0, 40);
    line.resize(41, ' ');
    return line + " (" + element + "): " + code + " \n";
}

// One search of the French certified value: the country data's
// SpecialPostcode rule, the input and the value the client's match holds.
struct FrenchCertifiedCase {
    const char *rule;
    const char *what;
    const char *input;
    uint32_t certified;
    bool postcodeExact;  // the postcode is written with the address
};

// With the rule C11E (the postcode matched exactly) the value is 1 for the
// address written with its postcode and 0 without it; with the rule
// inverted (!C11E) it is the other way round, so the value is the rule's
// result and not whether a postcode was mapped.
const std::vector<FrenchCertifiedCase> &FrenchCertifiedCases() {
    static const std::vector<FrenchCertifiedCase> cases = {
        {"C11E", "postcode given", "12 RUE DE RIVOLI, 75001 PARIS", 1, true},
        {"C11E", "postcode missing", "12 RUE DE RIVOLI, PARIS", 0, false},
        {"!C11E", "postcode given", "12 RUE DE RIVOLI, 75001 PARIS", 0, true},
        {"!C11E", "postcode missing", "12 RUE DE RIVOLI, PARIS", 1, false},
    };
    return cases;
}

// The FRX installation with the SpecialPostcode rule and the engine log
// of every search (BatchTrace 2).
FrxInstallation FrenchCertifiedInstallation(const std::string &dir, const std::string &rule) {
    FrxInstallation install;
    install.dir = dir;
    install.specialPostcodeRule = rule;
    install.extraBatchKeys = "BatchTrace=2\n";
    return install;
}

// Cleans each case of the rule through the batch instance (opened on the
// installation with that rule) and checks the certified value the client's
// match holds, and the engine log of the search (passed on to the
// library's log): each element of a scored candidate has its line with its
// match code, here the street and postcode of the writer's address.
void CheckFrenchCertified(int handle, const std::string &rule) {
    const InstalledAddress truth = FrxInstalledAddresses().at(0);
    int checked = 0;
    for (const FrenchCertifiedCase &c : FrenchCertifiedCases()) {
        if (c.rule != rule) continue;
        ++checked;
        SCOPED_TRACE(rule + ", " + c.what);
        LogCapture capture;
        int search = -1;
        char postcode[16] = "", iso[4] = "", code[32] = "";
        ASSERT_EQ(KTBatchGX_Clean(handle, c.input, &search, postcode, sizeof postcode, iso, code, sizeof code), KT_OK);
        EXPECT_EQ(postcode, truth.postcode);
        const batch::SearchSlot &slot = batch::SlotOf(search);
        ASSERT_LT(slot.chosen.dwDataId, static_cast<uint32_t>(batch::kCountryCount));
        // The slot keeps the session's handle; the registry knows its session.
        const UFInstance *session = capture::OpenSessionOf(slot.sessions[slot.chosen.dwDataId]);
        ASSERT_NE(session, nullptr);
        const auto *engine = static_cast<const VRCInstance *>(session->pvEngineInstance);
        ASSERT_NE(engine, nullptr);
        ASSERT_GE(engine->tSearch.qwMatchCount, 1u);
        EXPECT_EQ(engine->tSearch.ptMatches[0].dwFrxCertified, c.certified);
        EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);

        const std::string log = capture.Joined();
        const std::string street = RoadTagLine(truth.street, "3,0,0", "Exact match");
        EXPECT_NE(log.find(street), std::string::npos) << street << "\nin\n" << log;
        if (c.postcodeExact) {
            const std::string line = RoadTagLine(truth.postcode, "4,0,0", "Exact match");
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
    }
    EXPECT_EQ(checked, 2) << rule;
}

// A certified French match carries the result of the country data's
// SpecialPostcode rule from the engine into the client's match: with C11E,
// 1 for the address written with its postcode and 0 without it. (A data
// set's country data is read once per test: one rule per test.)
TEST_F(BatchRoadCountryTest, FrenchCertifiedValueReachesTheClientsMatch) {
    RoadTraceMask restore;
    ASSERT_NO_THROW(WriteFrxInstallation(FrenchCertifiedInstallation(DataDir(), "C11E")));
    ASSERT_NO_FATAL_FAILURE(Open());
    CheckFrenchCertified(handle_, "C11E");
}

// With the rule inverted the values are too: 0 with the postcode, 1
// without it.
TEST_F(BatchRoadCountryTest, FrenchCertifiedValueIsTheRuleResultNotThePostcode) {
    RoadTraceMask restore;
    ASSERT_NO_THROW(WriteFrxInstallation(FrenchCertifiedInstallation(DataDir(), "!C11E")));
    ASSERT_NO_FATAL_FAILURE(Open());
    CheckFrenchCertified(handle_, "!C11E");
}

}  // namespace
}  // namespace kt::test
