// The dummy PO box entry of a drill-down list: appended with the text the
// level's refine text makes when the engine's mode asks for it, once per
// level, and not when the mode or the list's status says otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/picklist/uf_takeover.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "support/capture/capture_fixture.h"
#include "support/cdf_fixture.h"
#include "support/capture/fake_engine.h"

namespace uf_takeover_pobox_test {

using kt::test::FakeEngine;

// Checks when AddDummyPOBoxEntry appends its entry to the session's root list and when it leaves
// the list alone. The fixture builds a session in which the entry is wanted: loaded country data
// with a PO box name, a scripted engine marked as the open one, one step level, and an engine mode
// that asks for the entry. One test calls the function twice on that state, the other spoils one
// condition per case. Results are read from the list, from the marks on the step level and from
// the requests the engine recorded.
class UFTakeoverPOBox : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        // The framework's texts, as an opened session registers them.
        KTRegisterLibrary("ktufwLD", "4.00", ":1 :1.0");
        cdf_ = std::make_unique<kt::test::IniText>(
            "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
            "POBoxName=P.O. Box\n");
        session_ = std::make_unique<kt::test::CaptureSession>();
        UFInstance *s = session_->get();
        s->hCDF = CreateLoaded(*cdf_, "GBR");
        ASSERT_NE(s->hCDF, nullptr);
        engine_ = std::make_unique<FakeEngine>(KT_UF_ENGINE_SIEVE);
        s->dwCurrentEngineID = KT_UF_ENGINE_SIEVE;
        s->pvEngineInstance = engine_->Instance();
        s->bHandling = 1;
        s->bInfoInPicklists = 1;
        s->dwSVMode = 3;
        // The marks that an entry was added live on a step level, so the session needs one before
        // the function is called.
        ASSERT_EQ(AddStepLevel(&s->tStepLevelHead, KT_UF_ENGINE_SIEVE, 0), KT_OK);
        Mode(1, 4);
    }
    void TearDown() override {
        // The session holds a bare pointer to the engine's instance and a handle made from the
        // country text, so it goes before both.
        session_.reset();
        engine_.reset();
        cdf_.reset();
        CountryDataTest::TearDown();
    }
    void Mode(uint64_t internal, uint64_t stage2) {
        // The two values are captured by copy because the handler runs after Mode has returned. A
        // later call to Mode replaces the answer, which the case loop relies on.
        engine_->OnCode(KT_UFE_GET_MODE, [internal, stage2](UFEngineRequest *request) {
            auto *mode = reinterpret_cast<UFEngineModeRequest *>(request);
            mode->qwInternalMode = internal;
            mode->qwStage2Flags = stage2;
            request->iStatus = 0;
        });
    }
    uint64_t Level(StepLevelItem item) {
        // The status of the lookup is ignored; starting at 0 makes a lookup that writes nothing
        // read as no marks.
        uint64_t value = 0;
        GetStepLevelInformation(&session_->get()->tStepLevelHead, item, &value);
        return value;
    }
    Picklist &List() { return session_->get()->tBase; }

    std::unique_ptr<kt::test::IniText> cdf_;
    std::unique_ptr<kt::test::CaptureSession> session_;
    std::unique_ptr<FakeEngine> engine_;
};

TEST_F(UFTakeoverPOBox, AppendedOncePerLevel) {
    ASSERT_EQ(kt::capture::AddDummyPOBoxEntry(session_->get()), KT_OK);
    ASSERT_EQ(List().dwExactMatches, 1u);
    const PicklistItem &entry = List().ptItems[0];
    EXPECT_EQ(entry.dwFlags, KT_UF_ITEM_DUMMY_PO_BOX);
    EXPECT_NE(std::string(entry.sPicklist).find("P.O. Box"), std::string::npos) << entry.sPicklist;
    EXPECT_EQ(entry.ptData, nullptr);
    EXPECT_NE(Level(KT_UF_LEVEL_INFORMATIONALS) & KT_UF_LEVEL_HAS_DUMMY_PO_BOX, 0u);
    // Adding the entry also sets bit 4 in the level's flags, apart from the mark among the
    // informationals.
    EXPECT_NE(Level(KT_UF_LEVEL_FLAGS) & 4u, 0u);

    // The level has its entry: the engine is not asked again.
    engine_->Forget();
    ASSERT_EQ(kt::capture::AddDummyPOBoxEntry(session_->get()), KT_OK);
    EXPECT_EQ(List().dwExactMatches, 1u);
    EXPECT_TRUE(engine_->Received().empty());
}

TEST_F(UFTakeoverPOBox, NotWhenTheModeOrTheSessionSaysNo) {
    struct Case {
        const char *name;
        uint64_t internal;
        uint64_t stage2;
        uint64_t svMode;
        uint32_t info;
        uint32_t cancelled;
    };
    // Each row departs from SetUp's values (1, 4, 3, 1, 0) in one field, so a failure points at
    // one condition. In the second row 0x200 is a stage-two flag without bit 4.
    const Case cases[] = {
        {"internal mode 2", 2, 4, 3, 1, 0},
        {"no stage-two PO box flag", 1, 0x200, 3, 1, 0},
        {"drill-down mode 1", 1, 4, 1, 1, 0},
        {"no information entries", 1, 4, 3, 0, 0},
        {"a cancelled search", 1, 4, 3, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UFInstance *s = session_->get();
        Mode(c.internal, c.stage2);
        s->dwSVMode = c.svMode;
        s->bInfoInPicklists = c.info;
        s->bCancelled = c.cancelled;
        ASSERT_EQ(kt::capture::AddDummyPOBoxEntry(s), KT_OK);
        // The rows share one session without clearing it. That works because none may add an
        // entry: list and level marks must still be empty when the next row starts.
        EXPECT_EQ(List().dwExactMatches, 0u);
        EXPECT_EQ(Level(KT_UF_LEVEL_INFORMATIONALS), 0u);
    }
}

}  // namespace uf_takeover_pobox_test
