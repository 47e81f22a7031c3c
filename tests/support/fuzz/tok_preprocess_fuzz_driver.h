// The driver of the pre-processing fuzz target: an address text tokenised
// by one of ten tokeniser instances (FRX, GBR, DNK, SGP and USA, each with
// and without an input line specification), then run through the codes the
// verification client asks for that country: FRX codes 13, 37 and 38; GBR
// codes 13 and 32; DNK 13 and 34; SGP 13 and 35; USA 13 and 36. After
// every code the token model keeps its limits: at most 32 tokens and 32
// skipped parts, every text of a token, of the address and every extra
// string terminated within its 96 bytes, element lists within 624 and
// sorted, offsets and token indexes inside what they point into. Codes 37
// and 38 that answer 0 leave every token marked pre-processed; the other
// codes mark none. A code not built yet (-12001) is passed over.
// The test run replays the seed corpus through it.
//
// Input: byte 0 bits 0-2 the country (value modulo 5: FRX, GBR, DNK, SGP,
// USA); bit 3 the instance with the country's input lines; bit 4 tracing
// on; bits 5-6 the characters code 32 is given (0 "-/", 1 "-", 2 an empty
// text, 3 none); the rest is the address text (up to a NUL).
//
// TokPreprocessFuzzHost holds what a host holds while it tokenises: the
// country file in a program directory of its own, one small country data
// per country holding the keys the routines read (support/
// tok_prep_country_merge.h), and the ten instances.
// It needs the library started and must end before the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_status_tokeniser.h"
#include "kt_tokeniser.h"
#include "support/writers/country_file_writer.h"
#include "support/hosts/tok_code_calls.h"
#include "support/datasets/tok_prep_country_merge.h"
#include "tokeniser/tok_internal.h"

namespace kt::test {
namespace tok_preprocess_fuzz {

constexpr uint32_t kPrepCountries = 5;

struct PrepCountry {
    uint32_t engineCountry;
    uint32_t code;               // the country's pre-processing code after code 13 (FRX: 37, then 38)
    std::string (*data)();       // country data text
    const char *dataId;
    const char *lines;           // input line keys of section Layout
};

// FRX lines: the building line and the staircase line are premise lines.
constexpr const char *kPrepFrxLines =
    "InputLineCount=4\nInputLine1=O11,P21,P31\nInputLine2=P21,P22,P32\nInputLine3=P11,P12,S11,S12\n"
    "InputLine4=C11,L11,L21,L31\n";
constexpr const char *kPrepGbrLines = "InputLineCount=3\nInputLine1=P11,P12,S11\nInputLine2=L21\nInputLine3=L11,C11\n";
constexpr const char *kPrepDnkLines = "InputLineCount=2\nInputLine1=P11,P21,S11\nInputLine2=C11,L11\n";
constexpr const char *kPrepSgpLines = "InputLineCount=2\nInputLine1=P11,S11\nInputLine2=L11,C11\n";
constexpr const char *kPrepUsaLines =
    "InputLineCount=3\nInputLine1=P11,S11\nInputLine2=L21\nInputLine3=L11,L12,C11\n";

inline const PrepCountry kPrepCountryTable[kPrepCountries] = {
    {8, KT_TOK_FRA_PREPROCESS, TokPrepFrenchCountryText, "FRX", kPrepFrxLines},
    {9, KT_TOK_GBR_PREPROCESS, TokPrepGbrPostcodeCountryText, "GBR", kPrepGbrLines},
    {4, KT_TOK_DNK_PREPROCESS, TokPrepDnkPostcodeCountryText, "DNK", kPrepDnkLines},
    {12, KT_TOK_SGP_PREPROCESS, TokPrepSgpPostcodeCountryText, "SGP", kPrepSgpLines},
    {14, KT_TOK_USA_PREPROCESS, TokPrepUsaPostcodeCountryText, "USA", kPrepUsaLines},
};

// An ini environment over a text in memory, closed at the end of its scope.
class PrepIni {
public:
    explicit PrepIni(const std::string &text) {
        kt::ini::ResetEnv(&env_);
        ok_ = kt::ini::LoadText(&env_, text) == KT_OK;
    }
    ~PrepIni() { KTIniCloseEx(&env_); }
    PrepIni(const PrepIni &) = delete;
    PrepIni &operator=(const PrepIni &) = delete;

    bool ok() const { return ok_; }
    HINI get() { return &env_; }

private:
    IniEnv env_{};
    bool ok_ = false;
};

inline bool PrepFits(const char *text, size_t size) { return strnlen(text, size) < size; }

inline bool PrepSorted(const OLT *list, uint32_t count) {
    if (count > KT_TOK_MAX_ELEMENTS) return false;
    for (uint32_t n = 1; n < count; ++n) {
        if (kt::tokeniser::ElementBefore(list[n], list[n - 1])) return false;
    }
    return true;
}

// The limits of the token model after any code.
inline bool PrepTokenModelHolds(const TokeniserInstance &inst) {
    const TokenisedAddress &a = inst.tAddress;
    if (a.dwTokenCount > KT_TOK_MAX_TOKENS || a.dwSkippedCount > KT_TOK_MAX_SKIPPED) return false;
    if (!PrepFits(a.sAddressText, sizeof a.sAddressText) || !PrepFits(a.sBarcodeText, sizeof a.sBarcodeText) ||
        !PrepFits(a.sBarcodeSpecifier, sizeof a.sBarcodeSpecifier) ||
        !PrepFits(a.sEuroPrefix, sizeof a.sEuroPrefix) || !PrepFits(a.sPostcodeText, sizeof a.sPostcodeText)) {
        return false;
    }
    if (a.dwPostcodeToken != KT_TOK_NO_TOKEN && a.dwPostcodeToken >= a.dwTokenCount) return false;
    if (a.dwSplitBeforeCount > KT_TOK_MAX_TOKENS || a.dwSplitAfterCount > KT_TOK_MAX_TOKENS) return false;
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) {
        const Token &t = a.atTokens[n];
        for (const char *field : {t.sText, t.sNormalised, t.sPreRemovalNormalised, t.sPreRemovalText, t.sWordRule1,
                                  t.sWordRule2, t.sUnfiltered}) {
            if (!PrepFits(field, KT_TOK_TEXT_SIZE)) return false;
        }
        if (t.dwRangeSkip >= KT_TOK_TEXT_SIZE) return false;
        if (!PrepSorted(t.atEngineElements, t.dwEngineCount) || !PrepSorted(t.atFixedElements, t.dwFixedCount)) {
            return false;
        }
        if (t.dwPreProcessed > 1) return false;
    }
    for (uint32_t n = 0; n < a.dwSkippedCount; ++n) {
        if (!PrepFits(a.atSkipped[n].sText, sizeof a.atSkipped[n].sText)) return false;
    }
    return true;
}

// The extra strings as the client reads them (code 64): each terminated
// within its 96 bytes.
inline bool PrepExtraStringsHold(void *instance) {
    char **strings = nullptr;
    uint32_t count = 0;
    if (kt::test::TokCallExtraStrings(instance, &strings, &count) != KT_OK || (count != 0 && strings == nullptr)) {
        return false;
    }
    for (uint32_t n = 0; n < count; ++n) {
        if (strings[n] == nullptr || !PrepFits(strings[n], KT_TOK_TEXT_SIZE)) return false;
    }
    return true;
}

// Every token of the address marked (1) or unmarked (0) pre-processed.
inline bool PrepAllMarked(const TokenisedAddress &a, uint32_t mark) {
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) {
        if (a.atTokens[n].dwPreProcessed != mark) return false;
    }
    return true;
}

inline StatusCode PrepRun(TokRequest *header, void *instance, uint32_t code) {
    header->dwFunction = code;
    header->pvInstance = instance;
    KTTOKAccess(header);
    return static_cast<StatusCode>(header->iStatus);
}

}  // namespace tok_preprocess_fuzz

class TokPreprocessFuzzHost {
public:
    TokPreprocessFuzzHost() {
        using namespace tok_preprocess_fuzz;
        if (!dir_.ok()) return;
        dir_.Write(CountryFileWriter()
                       .Country("DNK", {"DENMARK"})
                       .Country("FRA", {"FRANCE"})
                       .Country("GBR", {"UNITED KINGDOM", "ENGLAND"})
                       .Country("SGP", {"SINGAPORE"})
                       .Country("USA", {"UNITED STATES", "USA"}));
        settings_ = std::make_unique<PrepIni>("[Settings]\n");
        noLines_ = std::make_unique<PrepIni>("[Layout]\n");
        if (!settings_->ok() || !noLines_->ok()) return;
        for (uint32_t c = 0; c < kPrepCountries; ++c) {
            const PrepCountry &country = kPrepCountryTable[c];
            data_[c] = std::make_unique<PrepIni>(country.data());
            lines_[c] = std::make_unique<PrepIni>(std::string("[Layout]\n") + country.lines);
            if (!data_[c]->ok() || !lines_[c]->ok()) return;
            if (kt::cdf::CreateCountryData(&cd_[c], data_[c]->get(), country.dataId, nullptr, KT_CDF_CREATE_VERIFY,
                                           nullptr) != KT_OK ||
                kt::cdf::LoadBatchSpecials(cd_[c], data_[c]->get(), "") != KT_OK) {
                return;
            }
            for (uint32_t withLines = 0; withLines < 2; ++withLines) {
                TokOpenRequest open{};
                kt::test::TokCallOpen(&open, settings_->get(), withLines ? lines_[c]->get() : noLines_->get(), cd_[c],
                                      country.engineCountry);
                instances_[c][withLines] = open.tHeader.pvInstance;
                if (open.tHeader.iStatus != KT_OK || open.tHeader.pvInstance == nullptr) return;
            }
        }
        ok_ = true;
    }
    ~TokPreprocessFuzzHost() {
        for (auto &pair : instances_) {
            for (void *&instance : pair) {
                if (instance == nullptr) continue;
                TokRequest close{};
                close.dwFunction = KT_TOK_CLOSE;
                close.pvInstance = instance;
                KTTOKAccess(&close);
                instance = nullptr;
            }
        }
        for (CountryData *&cd : cd_) {
            KTCDF_Delete(cd);
            cd = nullptr;
        }
    }
    TokPreprocessFuzzHost(const TokPreprocessFuzzHost &) = delete;
    TokPreprocessFuzzHost &operator=(const TokPreprocessFuzzHost &) = delete;

    bool ok() const { return ok_; }
    void *Instance(uint32_t country, bool withLines) const { return instances_[country][withLines ? 1 : 0]; }

private:
    CountryFileDir dir_;
    std::unique_ptr<tok_preprocess_fuzz::PrepIni> settings_;
    std::unique_ptr<tok_preprocess_fuzz::PrepIni> noLines_;
    std::unique_ptr<tok_preprocess_fuzz::PrepIni> data_[tok_preprocess_fuzz::kPrepCountries];
    std::unique_ptr<tok_preprocess_fuzz::PrepIni> lines_[tok_preprocess_fuzz::kPrepCountries];
    CountryData *cd_[tok_preprocess_fuzz::kPrepCountries] = {};
    void *instances_[tok_preprocess_fuzz::kPrepCountries][2] = {};
    bool ok_ = false;
};

// Runs the input; false when a check failed.
inline bool DriveTokPreprocess(const TokPreprocessFuzzHost &host, const uint8_t *data, size_t size) {
    using namespace tok_preprocess_fuzz;
    if (size < 1 || !host.ok()) return true;
    const uint32_t country = (data[0] & 7u) % kPrepCountries;
    void *instance = host.Instance(country, (data[0] & 8u) != 0);
    const auto &inst = *static_cast<const TokeniserInstance *>(instance);
    const TokenisedAddress &a = inst.tAddress;
    const char *begin = reinterpret_cast<const char *>(data + 1);
    const std::string text(begin, strnlen(begin, size - 1));

    // A host forgets the last address's extra strings before the next.
    TokRequest forget{};
    if (PrepRun(&forget, instance, KT_TOK_FORGET_EXTRA_STRINGS) != KT_OK) return false;

    TokTokeniseRequest tokenise{};
    tokenise.psAddress = text.c_str();
    tokenise.dwTrace = (data[0] >> 4) & 1u;
    const StatusCode tokenised = PrepRun(&tokenise.tHeader, instance, KT_TOK_TOKENISE);
    if (!PrepTokenModelHolds(inst)) return false;
    if (tokenised != KT_OK) return true;
    if (!PrepAllMarked(a, 0)) return false;

    // Code 13: the postcode, its text cut to the buffer.
    char postcode[8];
    std::memset(postcode, 'x', sizeof postcode);
    uint32_t tokenCount = 0xffffffffu;
    TokSplitPostcodeRequest split{};
    split.psBuffer = postcode;
    split.dwSize = sizeof postcode;
    split.pdwTokenCount = &tokenCount;
    StatusCode status = PrepRun(&split.tHeader, instance, KT_TOK_SPLIT_POSTCODE);
    if (status != KT_OK && status != KT_ERR_TOK_BAD_FUNCTION) return false;
    if (!PrepTokenModelHolds(inst) || !PrepAllMarked(a, 0)) return false;
    if (status == KT_OK && (tokenCount != a.dwTokenCount || !PrepFits(postcode, sizeof postcode))) return false;

    const uint32_t code = kPrepCountryTable[country].code;
    if (code == KT_TOK_GBR_PREPROCESS) {
        static const char *const kCharacters[] = {"-/", "-", "", nullptr};
        TokGbrPreProcessRequest gbr{};
        gbr.pvArgument = const_cast<char *>(kCharacters[(data[0] >> 5) & 3u]);
        status = PrepRun(&gbr.tHeader, instance, code);
    } else {
        TokRequest request{};
        status = PrepRun(&request, instance, code);
    }
    if (status != KT_OK && status != KT_ERR_TOK_BAD_FUNCTION) return false;
    if (!PrepTokenModelHolds(inst) || !PrepExtraStringsHold(instance)) return false;
    const bool french = code == KT_TOK_FRA_PREPROCESS;
    if (status == KT_OK && !PrepAllMarked(a, french ? 1 : 0)) return false;
    if (!french) return true;

    // FRX: the premise split follows, tokens it makes included.
    TokPremiseSplitRequest premise{};
    premise.dwTokenCount = 0xffffffffu;
    status = PrepRun(&premise.tHeader, instance, KT_TOK_FRENCH_PREMISE_SPLIT);
    if (status != KT_OK && status != KT_ERR_TOK_BAD_FUNCTION) return false;
    if (!PrepTokenModelHolds(inst) || !PrepExtraStringsHold(instance)) return false;
    return status != KT_OK || (premise.dwTokenCount == a.dwTokenCount && PrepAllMarked(a, 1));
}

}  // namespace kt::test
