// The driver of the Australian pre-processing fuzz target: an address text
// tokenised by an AUS tokeniser instance (with or without input lines that
// give the tokens user lists), its postcode split (code 13), then the
// client's Australian pre-processing over the tokens. Afterwards the token
// model keeps its limits (at most 32 tokens, every text terminated within
// its 96 bytes, element lists within 624 and sorted) and the status is 0
// or a negative status.
//
// Input: byte 0 bit 0 the instance with input lines; bit 1 certified mode;
// bit 2 CleaningAction "correct" (texts kept as typed); the rest is the
// address text (up to a NUL).
//
// VrcAusPreFuzzHost holds the country file, the AUS country data, the two
// tokeniser instances and a client instance record with the settings the
// pre-processing reads (no resource lists, no secondary information). It
// needs the library started and must end before the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kt_string.h"
#include "support/fuzz/tok_preprocess_fuzz_driver.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/country/vrc_country_aus_pre.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::test {

class VrcAusPreFuzzHost {
public:
    VrcAusPreFuzzHost() {
        using tok_preprocess_fuzz::PrepIni;
        if (!dir_.ok()) return;
        dir_.Write(CountryFileWriter().Country("AUS", {"AUSTRALIA"}));
        settings_ = std::make_unique<PrepIni>("[Settings]\n");
        noLines_ = std::make_unique<PrepIni>("[Layout]\n");
        lines_ = std::make_unique<PrepIni>(
            "[Layout]\nInputLineCount=3\nInputLine1=P11,P13,P41,S11\nInputLine2=L21,L22\nInputLine3=L11,C11\n");
        data_ = std::make_unique<PrepIni>(
            VrcItemCountryText("AUS", VrcItemModelKeys("AUS") + "RangeItems=-\n"));
        if (!settings_->ok() || !noLines_->ok() || !lines_->ok() || !data_->ok()) return;
        if (kt::cdf::CreateCountryData(&cd_, data_->get(), "AUS", nullptr, KT_CDF_CREATE_VERIFY, nullptr) != KT_OK)
            return;
        for (uint32_t withLines = 0; withLines < 2; ++withLines) {
            TokOpenRequest open{};
            TokCallOpen(&open, settings_->get(), withLines ? lines_->get() : noLines_->get(), cd_, 2);
            tokenisers_[withLines] = open.tHeader.pvInstance;
            if (open.tHeader.iStatus != KT_OK || open.tHeader.pvInstance == nullptr) return;
        }
        instance_ = std::make_unique<VRCInstance>();
        instance_->ptCountryData = cd_;
        instance_->dwEngineCountry = 2;
        VerifySettings &s = instance_->tSettings;
        KTStrCpyMax(s.sRangeItems, "-", sizeof s.sRangeItems);
        KTStrCpyMax(s.sFlatUnitItems, "/", sizeof s.sFlatUnitItems);
        kt::vrc::PopulateElementArray(instance_.get(), premise_, KT_TOK_MAX_ELEMENTS, &s.dwPremiseElemCount, 0x1,
                                      ~uint64_t{0}, ~uint64_t{0});
        s.ptPremiseElems = premise_;
        ok_ = true;
    }
    ~VrcAusPreFuzzHost() {
        for (void *&tokeniser : tokenisers_) {
            if (tokeniser == nullptr) continue;
            TokRequest close{};
            close.dwFunction = KT_TOK_CLOSE;
            close.pvInstance = tokeniser;
            KTTOKAccess(&close);
            tokeniser = nullptr;
        }
        KTCDF_Delete(cd_);
    }
    VrcAusPreFuzzHost(const VrcAusPreFuzzHost &) = delete;
    VrcAusPreFuzzHost &operator=(const VrcAusPreFuzzHost &) = delete;

    bool ok() const { return ok_; }
    void *Tokeniser(bool withLines) const { return tokenisers_[withLines ? 1 : 0]; }
    VRCInstance &Instance() const { return *instance_; }

private:
    CountryFileDir dir_;
    std::unique_ptr<tok_preprocess_fuzz::PrepIni> settings_, noLines_, lines_, data_;
    CountryData *cd_ = nullptr;
    void *tokenisers_[2] = {};
    std::unique_ptr<VRCInstance> instance_;
    OLT premise_[KT_TOK_MAX_ELEMENTS] = {};
    bool ok_ = false;
};

// Runs the input; false when a check failed.
inline bool DriveVrcAusPre(const VrcAusPreFuzzHost &host, const uint8_t *data, size_t size) {
    using namespace tok_preprocess_fuzz;
    if (size < 1 || !host.ok()) return true;
    void *tokeniser = host.Tokeniser((data[0] & 1u) != 0);
    const auto &inst = *static_cast<const TokeniserInstance *>(tokeniser);
    const char *begin = reinterpret_cast<const char *>(data + 1);
    const std::string text(begin, strnlen(begin, size - 1));

    TokTokeniseRequest tokenise{};
    tokenise.psAddress = text.c_str();
    if (PrepRun(&tokenise.tHeader, tokeniser, KT_TOK_TOKENISE) != KT_OK) return PrepTokenModelHolds(inst);
    VRCInstance &instance = host.Instance();
    VrcSearchState &search = instance.tSearch;
    search = VrcSearchState{};
    search.dwHasRestrictions = tokenise.dwHasRestrictions;
    TokSplitPostcodeRequest split{};
    split.psBuffer = search.sFoundPostcode;
    split.dwSize = sizeof search.sFoundPostcode;
    split.pdwTokenCount = &search.dwTokenCount;
    if (PrepRun(&split.tHeader, tokeniser, KT_TOK_SPLIT_POSTCODE) != KT_OK) return PrepTokenModelHolds(inst);
    TokTokenArraysRequest arrays{};
    if (PrepRun(&arrays.tHeader, tokeniser, KT_TOK_TOKEN_ARRAYS) != KT_OK) return false;
    search.dwTokenCount = arrays.dwTokenCount;
    search.ptTokens = arrays.ptTokens;

    instance.ptTokeniser = static_cast<TokeniserInstance *>(tokeniser);
    instance.tSettings.bCertification = (data[0] >> 1) & 1u;
    instance.tSettings.dwCleaningAction = (data[0] & 4u) != 0 ? KT_VRC_CLEAN_CORRECT : KT_VRC_CLEAN_ALL;
    const StatusCode status = kt::vrc::PerformAusPreprocessing(&instance, instance.tSettings.sFlatUnitItems);
    if (status > 0) return false;
    if (!PrepTokenModelHolds(inst)) return false;
    // What the client reads of the tokens stays the tokeniser's.
    return search.ptTokens == inst.tAddress.atTokens && search.dwTokenCount == inst.tAddress.dwTokenCount;
}

}  // namespace kt::test
