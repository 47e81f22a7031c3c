// What a tokeniser benchmark holds while it runs addresses through
// KTTOKAccess as a host does: a country file in a temporary program
// directory, country data made from a text, settings and an input line
// specification in memory, and an instance opened through code 1 (closed,
// and the rest freed, in reverse order). Shared by the tokeniser's
// benchmarks; each gives its own country text, layout and countries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "countrydata/scoring/cdf_scoring.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_tokeniser.h"
#include "support/writers/country_file_writer.h"
#include "support/hosts/tok_code_calls.h"

namespace kt::bench {

// An ini environment over a text in memory, closed at the end of its scope.
class TokBenchIniText {
public:
    explicit TokBenchIniText(std::string_view text) {
        kt::ini::ResetEnv(&env_);
        ok_ = kt::ini::LoadText(&env_, text) == KT_OK;
    }
    ~TokBenchIniText() { KTIniCloseEx(&env_); }
    TokBenchIniText(const TokBenchIniText &) = delete;
    TokBenchIniText &operator=(const TokBenchIniText &) = delete;

    bool ok() const { return ok_; }
    HINI get() { return &env_; }

private:
    IniEnv env_{};
    bool ok_ = false;
};

// How the host's country data and instance are made.
struct TokBenchHostSetup {
    std::string countryText;      // the country data's ini text
    const char *dataId = "TST";   // its section, the country data's id
    std::string layoutText;       // the input line specification, section [Layout]
    uint32_t engineCountry = 0;   // the instance's EngineCountry
    uint32_t createFlags = 0;     // for CreateCountryData
    bool batchSpecials = false;   // load the batch specials from the country text
    bool recognition = false;     // load the recognition settings from the country text
};

class TokBenchHost {
public:
    // The country file holds the countries; ok() tells whether every step
    // (country data, its loads, code 1) succeeded.
    TokBenchHost(const kt::test::CountryFileWriter &countries, const TokBenchHostSetup &setup)
        : country_(setup.countryText), settings_("[Settings]\n"), layout_(setup.layoutText) {
        if (!dir_.ok() || !country_.ok() || !settings_.ok() || !layout_.ok()) return;
        dir_.Write(countries);
        if (kt::cdf::CreateCountryData(&cd_, country_.get(), setup.dataId, nullptr, setup.createFlags, nullptr) !=
                KT_OK ||
            (setup.batchSpecials && kt::cdf::LoadBatchSpecials(cd_, country_.get(), "") != KT_OK) ||
            (setup.recognition && kt::cdf::LoadRecognitionSettings(cd_, country_.get(), "") != KT_OK)) {
            return;
        }
        TokOpenRequest open{};
        kt::test::TokCallOpen(&open, settings_.get(), layout_.get(), cd_, setup.engineCountry);
        instance_ = open.tHeader.pvInstance;
        ok_ = open.tHeader.iStatus == KT_OK && instance_ != nullptr;
    }
    ~TokBenchHost() {
        if (instance_ != nullptr) {
            TokRequest close{};
            close.dwFunction = KT_TOK_CLOSE;
            close.pvInstance = instance_;
            KTTOKAccess(&close);
        }
        KTCDF_Delete(cd_);
    }
    TokBenchHost(const TokBenchHost &) = delete;
    TokBenchHost &operator=(const TokBenchHost &) = delete;

    bool ok() const { return ok_; }
    void *instance() const { return instance_; }

private:
    kt::test::CountryFileDir dir_;
    TokBenchIniText country_;
    TokBenchIniText settings_;
    TokBenchIniText layout_;
    CountryData *cd_ = nullptr;
    void *instance_ = nullptr;
    bool ok_ = false;
};

}  // namespace kt::bench
