// A capture session for tests that is not opened: every field zero, the
// root pick list current and crudest, the step-level stack empty (-1). The
// records it comes to own (pick-list entries, step levels, the engine list)
// are released with it. CaptureTest starts the library around it. The
// session entry serves it as an open session: it is entered in the
// registry of open sessions for its lifetime.
//
// CaptureOpenTest opens a session as a host does (Open on "KTLOCAL:", the
// in-process server started by the session) over the data set fixture's
// installed data set "GBR" and chooses it by SetCountry; Close ends it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture/picklist/uf_takeover.h"
#include "capture/session/uf_session_registry.h"
#include "capture/uf_session.h"
#include "capture/records/uf_records.h"
#include "capture/uf_instance.h"
#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_memory.h"
#include "support/datasets/capture_dataset.h"
#include "support/dataset_fixture.h"
#include "support/ini_text.h"
#include "support/kernel_fixture.h"

namespace kt::test {

class CaptureSession {
public:
    CaptureSession() : session_(new UFInstance()) {
        session_->ptCrude = &session_->tBase;
        session_->ptCurrent = &session_->tBase;
        session_->tStepLevelHead.swLevel = -1;
        kt::capture::RegisterOpenSession(session_.get());
    }
    ~CaptureSession() {
        kt::capture::ForgetOpenSession(session_.get());
        Release();
    }
    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    UFInstance *get() const { return session_.get(); }
    UFInstance *operator->() const { return session_.get(); }

private:
    void Release() {
        UFInstance &s = *session_;
        // What the record of the last Address kept.
        kt::capture::ReleaseKeptAddress(&s);
        ClearMatchHead(&s.tBase);
        kt::capture::SpareFreeItems(&s);
        ResetStepLevels(&s.tStepLevelHead);
        KTFreeFixed(s.tStepLevelHead.ptStepLevels);
        s.tStepLevelHead.ptStepLevels = nullptr;
        KTFreeFixed(s.pdwEngines);
        s.pdwEngines = nullptr;
        s.dwEngineRoom = 0;
        // The comparison buffers that comparing tags grew.
        KTFreeFixed(s.psCompareText1);
        KTFreeFixed(s.psCompareText2);
        s.psCompareText1 = s.psCompareText2 = nullptr;
        s.dwCompareTextSize = 0;
    }

    std::unique_ptr<UFInstance> session_;
};

// The library started as a host starts it, and one fresh session per test.
class CaptureTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        session_ = std::make_unique<CaptureSession>();
    }
    void TearDown() override {
        session_.reset();
        KernelTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }

private:
    std::unique_ptr<CaptureSession> session_;
};

// The keys of a small country data (section GBR): one street level, one
// place level, two address lines.
inline std::string CaptureCountryData() {
    return "CountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nStreetLevels=1,1\n+Street\n"
           "PlaceLevels=1,1\n+Town\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";
}

class CaptureOpenTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n");
    }
    void TearDown() override {
        CloseSession();
        // The settings text is freed while the library is still started.
        settings_.reset();
        DataSetTest::TearDown();
    }

    // Writes the data set's files below the data directory: the small town
    // of capture_dataset.h as a tree the server's store opens (its block
    // carrying the country data keys), its dictionary and an index file of
    // the same Date.
    // The server configuration installs "GBR" (gbr.*) and "FRA" (fra.*).
    void InstallDataSet(const std::string &countryKeys = CaptureCountryData(), const std::string &date = "01/02/2024",
                        const std::string &dataId = "GBR") {
        DataFileBlock block;
        block.section = dataId;
        block.date = date;
        std::string base = dataId;
        for (char &c : base) c = static_cast<char>(c - 'A' + 'a');
        WriteDataFile(DataDir(), base + ".mvx", block);
        const std::string dictionaryBlock = block.Text();
        block.keys = countryKeys + "[KTDefault]\nDate=" + block.date + "\n";
        ASSERT_NO_FATAL_FAILURE(WriteCaptureTown(DataDir(), base, block.Text(), dictionaryBlock));
    }

    // The settings ini handed to Open (the section "Capture").
    void SetSettings(const std::string &text) { settings_ = std::make_unique<IniText>(text); }

    // Open on the address; the status of Open. The request stays for the
    // test to read.
    StatusCode Open(const char *address = "KTLOCAL:") {
        open_ = UFOpenRequest{};
        open_.tHeader.qwSize = sizeof open_;
        open_.tHeader.dwVersion = 6;
        open_.tHeader.dwFunction = KT_UF_FN_OPEN;
        open_.psServerAddress = address;
        open_.qwOpenValue = 1000;
        open_.hSettingsIni = settings_ != nullptr ? settings_->get() : nullptr;
        open_.psSection = "Capture";
        const StatusCode status = kt::capture::UFOpen(&open_);
        session_ = static_cast<UFInstance *>(open_.tHeader.pvInstance);
        return status;
    }

    // SetCountry (version 7) for the identifier with the flags; buffers of
    // the test's own.
    StatusCode SetCountry(const char *identifier, uint64_t flags = 0) {
        country_ = UFSetCountryRequest{};
        country_.tHeader.qwSize = sizeof country_;
        country_.tHeader.dwVersion = 7;
        country_.tHeader.dwFunction = KT_UF_FN_SET_COUNTRY;
        country_.tHeader.pvInstance = session_;
        country_.qwFlags = flags;
        country_.psIdentifier = identifier;
        country_.psName = name_;
        country_.dwNameSize = sizeof name_;
        country_.psVersion = version_;
        country_.dwVersionSize = sizeof version_;
        country_.psFileDescription = description_;
        country_.dwFileDescriptionSize = sizeof description_;
        country_.psCountryCode = code_;
        country_.dwCountryCodeSize = sizeof code_;
        return kt::capture::SelectCountry(session_, &country_);
    }

    // The installed data set, a session opened on "KTLOCAL:" and the data
    // set chosen; the test fails when any step does.
    void OpenSession(const char *address = "KTLOCAL:") {
        InstallDataSet();
        ASSERT_EQ(Open(address), KT_OK);
        ASSERT_NE(session_, nullptr);
        ASSERT_EQ(SetCountry("GBR"), KT_OK);
    }

    void CloseSession() {
        if (session_ == nullptr) return;
        UFRequest close{};
        close.qwSize = sizeof close;
        close.dwFunction = KT_UF_FN_CLOSE;
        close.pvInstance = session_;
        kt::capture::UFClose(&close);
        session_ = nullptr;
    }

    UFInstance *Session() const { return session_; }

    UFOpenRequest open_{};
    UFSetCountryRequest country_{};
    char name_[64] = "";
    char version_[80] = "";
    char description_[64] = "";
    char code_[8] = "";

private:
    std::unique_ptr<IniText> settings_;
    UFInstance *session_ = nullptr;
};

}  // namespace kt::test
