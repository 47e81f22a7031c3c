// Fixture of the input line specification tests: the small country data of
// LinespecCountry (support/fuzz/linespec_fuzz_driver.h) made from ini text with
// the verification settings, a tokeniser instance held by the test (zeroed,
// as an open makes it) or one opened through KTTOKAccess, and helpers that
// write a layout section of InputLine keys and print element lists as
// specifiers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_countrydata.h"
#include "kt_tokeniser.h"
#include "support/cdf_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/fuzz/linespec_fuzz_driver.h"
#include "support/hosts/tok_code_calls.h"
#include "tokeniser/tok_internal.h"

namespace kt::test {

// The ini text of a layout section "Layout" with the given input lines:
// InputLineCount is their number, InputLine<n> each text.
inline std::string LinespecLayout(const std::vector<std::string> &lines) {
    std::string text = "[Layout]\nInputLineCount=" + std::to_string(lines.size()) + "\n";
    for (size_t n = 0; n < lines.size(); ++n) text += "InputLine" + std::to_string(n + 1) + "=" + lines[n] + "\n";
    return text;
}

// An element list as specifiers ("S12 L11"; object letter, level + 1,
// item + 1 in hexadecimal).
inline std::string LinespecElements(const OLT *elements, uint32_t count) {
    static const char kLetters[] = "PROSCBLXIUTNADZE";
    std::string out;
    char text[8];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%c%X%X", elements[i].wObjectCode < 16 ? kLetters[elements[i].wObjectCode] : '?',
                      elements[i].wLevel + 1, elements[i].wTag + 1);
        out += (i ? " " : "") + std::string(text);
    }
    return out;
}

inline std::string LinespecElements(const InputSpecLine &line) {
    return LinespecElements(line.ptElements, line.dwElementCount);
}

struct TokInstanceDeleter {
    void operator()(TokeniserInstance *instance) const {
        DestroySpec(&instance->tGenericSpec);
        for (InputLineSpec &spec : instance->atLineSpecs) DestroySpec(&spec);
        delete instance;
    }
};
using TokInstancePtr = std::unique_ptr<TokeniserInstance, TokInstanceDeleter>;

class LinespecTest : public CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        country_ = std::make_unique<IniText>(LinespecCountry());
        ASSERT_TRUE(country_->ok());
        cd_ = CreateLoaded(*country_, "TST", nullptr, KT_CDF_CREATE_VERIFY);
        ASSERT_NE(cd_, nullptr);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd_, country_->get(), ""), KT_OK);
    }
    void TearDown() override {
        instance_.reset();
        country_.reset();
        CountryDataTest::TearDown();
    }

    // A zeroed instance over the test's country data whose generic
    // specification is read from the lines; the reading's status.
    StatusCode Read(const std::vector<std::string> &lines) {
        instance_.reset(new TokeniserInstance{});
        instance_->ptCountryData = cd_;
        IniText layout(LinespecLayout(lines));
        EXPECT_TRUE(layout.ok());
        return TOKCreateInputLineSpec(&instance_->tGenericSpec, layout.get(), "Layout");
    }

    // Reads the lines (which must read) and resolves them for the country.
    StatusCode Resolve(const std::vector<std::string> &lines, uint32_t engineCountry = 9) {
        EXPECT_EQ(Read(lines), KT_OK);
        return TOKResolveInputSpec(instance_.get(), engineCountry);
    }

    const InputLineSpec &Resolved(uint32_t engineCountry = 9) const { return instance_->atLineSpecs[engineCountry]; }

    std::unique_ptr<IniText> country_;
    CountryData *cd_ = nullptr;
    TokInstancePtr instance_;
};

// The path a host takes: a country file in the program directory, an
// instance opened through KTTOKAccess (code 1) over the test's country
// data with the layout's input lines, closed at the end of the test.
class LinespecHostTest : public LinespecTest {
protected:
    void SetUp() override {
        LinespecTest::SetUp();
        countryFile_ = std::make_unique<CountryFileDir>();
        ASSERT_TRUE(countryFile_->ok());
        countryFile_->Write(CountryFileWriter().Country("GBR").Country("USA"));
    }
    void TearDown() override {
        Close();
        layout_.reset();
        settings_.reset();
        countryFile_.reset();
        LinespecTest::TearDown();
    }

    // Opens an instance for the EngineCountry with the input lines; the
    // status of code 1. The instance (also after a failing step) is kept
    // for the codes that follow and closed by Close or the end of the test.
    StatusCode Open(const std::vector<std::string> &lines, uint32_t engineCountry = 9) {
        Close();
        layout_ = std::make_unique<IniText>(LinespecLayout(lines));
        settings_ = std::make_unique<IniText>("[Settings]\n");
        TokOpenRequest open{};
        kt::test::TokCallOpen(&open, settings_->get(), layout_->get(), cd_, engineCountry);
        handle_ = open.tHeader.pvInstance;
        return static_cast<StatusCode>(open.tHeader.iStatus);
    }

    void Close() {
        if (handle_ == nullptr) return;
        TokRequest close{};
        close.dwFunction = KT_TOK_CLOSE;
        close.pvInstance = handle_;
        KTTOKAccess(&close);
        EXPECT_EQ(close.iStatus, KT_OK);
        handle_ = nullptr;
    }

    // The header of a request of the code on the open instance.
    template <typename Request>
    Request Make(uint32_t code) {
        Request request{};
        request.tHeader.dwFunction = code;
        request.tHeader.pvInstance = handle_;
        return request;
    }

    // Tokenises the text (code 4); its status.
    StatusCode Tokenise(const char *text) {
        auto request = Make<TokTokeniseRequest>(KT_TOK_TOKENISE);
        request.psAddress = text;
        KTTOKAccess(&request.tHeader);
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }

    TokeniserInstance *Instance() const { return static_cast<TokeniserInstance *>(handle_); }

    std::unique_ptr<CountryFileDir> countryFile_;
    std::unique_ptr<IniText> layout_;
    std::unique_ptr<IniText> settings_;
    void *handle_ = nullptr;
};

}  // namespace kt::test
