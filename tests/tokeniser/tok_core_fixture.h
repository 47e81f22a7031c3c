// Fixtures of the tokeniser core tests: a TokenisedAddress on the heap for
// the parse and token-edit tests, input line specifications built in
// memory, and the host path: a country file in the program directory, a
// small country data (street of three levels with two items each) and an
// instance opened and closed through KTTOKAccess.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_tokeniser.h"
#include "support/cdf_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/hosts/tok_code_calls.h"
#include "tokeniser/tok_internal.h"

namespace kt::test {

inline std::unique_ptr<TokenisedAddress> TokCoreNewAddress() {
    auto address = std::make_unique<TokenisedAddress>();
    std::memset(address.get(), 0, sizeof(TokenisedAddress));
    return address;
}

// An input line specification held in memory: one line per entry, each
// restricted to its elements when it has any.
class TokCoreSpec {
public:
    explicit TokCoreSpec(std::vector<std::vector<OLT>> lines) : elements_(std::move(lines)) {
        lines_.resize(elements_.size());
        for (size_t n = 0; n < elements_.size(); ++n) {
            InputSpecLine &line = lines_[n];
            line = InputSpecLine{};
            line.dwElementCount = static_cast<uint32_t>(elements_[n].size());
            line.ptElements = elements_[n].data();
            line.iRestricted = elements_[n].empty() ? 0 : 1;
            for (const OLT &e : elements_[n]) line.qwObjectMask |= uint64_t{1} << e.wObjectCode;
            if (line.iRestricted) spec_.dwHasRestrictions = 1;
        }
        spec_.dwResolved = 1;
        spec_.dwLineCount = static_cast<uint32_t>(lines_.size());
        spec_.ptLines = lines_.data();
    }
    InputSpecLine &Line(size_t n) { return lines_[n]; }
    InputLineSpec *get() { return &spec_; }

private:
    std::vector<std::vector<OLT>> elements_;
    std::vector<InputSpecLine> lines_;
    InputLineSpec spec_{};
};

// The host path: the library started, a country file, a country data and
// instances opened through code 1 and closed at the end of the test.
class TokHostTest : public CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        countryFile_ = std::make_unique<CountryFileDir>();
        ASSERT_TRUE(countryFile_->ok());
        countryFile_->Write(CountryFileWriter().Country("GBR").Country("USA"));
        country_ = std::make_unique<IniText>(
            "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
            "AddressLineCount=1\nAddressLine1=S11\n"
            "StreetLevels=3,2,2,2\n+Name,Type\n+Dependent,Other\n+Third,Fourth\n"
            "PostcodeLevels=1,1\n+Postcode\n"
            "PlaceLevels=1,1\n+Town\n");
        ASSERT_TRUE(country_->ok());
        cd_ = CreateLoaded(*country_, "TST");
        settings_ = std::make_unique<IniText>("[Settings]\n");
        layout_ = std::make_unique<IniText>("[Layout]\n");
    }
    void TearDown() override {
        for (void *handle : handles_) Close(handle);
        handles_.clear();
        // The ini texts are library blocks and are closed while the library
        // still runs: after it ends the heap statistics are on again, and a
        // text allocated uncounted would be taken off the counters.
        settings_.reset();
        layout_.reset();
        country_.reset();
        countryFile_.reset();
        CountryDataTest::TearDown();
    }

    // Code 1 for the EngineCountry; the status, the instance in *handle.
    StatusCode Open(void **handle, uint32_t engineCountry = 9) {
        TokOpenRequest open{};
        open.tHeader.pvInstance = reinterpret_cast<void *>(0x1);  // overwritten by the open
        kt::test::TokCallOpen(&open, settings_->get(), layout_->get(), cd_, engineCountry);
        *handle = open.tHeader.pvInstance;
        if (*handle != nullptr) handles_.push_back(*handle);
        return static_cast<StatusCode>(open.tHeader.iStatus);
    }
    void *OpenOk(uint32_t engineCountry = 9) {
        void *handle = nullptr;
        EXPECT_EQ(Open(&handle, engineCountry), KT_OK);
        return handle;
    }
    StatusCode Close(void *handle) {
        TokRequest close{};
        close.dwFunction = KT_TOK_CLOSE;
        close.pvInstance = handle;
        KTTOKAccess(&close);
        std::erase(handles_, handle);
        return static_cast<StatusCode>(close.iStatus);
    }
    StatusCode Tokenise(void *handle, const char *text, TokTokeniseRequest *out = nullptr) {
        TokTokeniseRequest request{};
        request.tHeader.dwFunction = KT_TOK_TOKENISE;
        request.tHeader.pvInstance = handle;
        request.psAddress = text;
        KTTOKAccess(&request.tHeader);
        if (out != nullptr) *out = request;
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }
    TokTokenArraysRequest Arrays(void *handle) {
        TokTokenArraysRequest request{};
        request.tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
        request.tHeader.pvInstance = handle;
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        return request;
    }

    std::unique_ptr<CountryFileDir> countryFile_;
    std::unique_ptr<IniText> country_;
    std::unique_ptr<IniText> settings_;
    std::unique_ptr<IniText> layout_;
    CountryData *cd_ = nullptr;
    std::vector<void *> handles_;
};

}  // namespace kt::test
