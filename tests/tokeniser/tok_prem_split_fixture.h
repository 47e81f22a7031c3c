// Fixture of the French premise splitting tests: the host path with the
// small FRX country data (its verification settings loaded), an FRX
// instance, tokenising with code 4 and the split with code 38, the
// premise lines through code 66 and token elements through code 5.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "support/datasets/tok_frx_country_text.h"
#include "tests/tokeniser/tok_core_fixture.h"
#include "tests/tokeniser/tok_rows_fixture.h"
#include "tokeniser/prep/tok_prem_split.h"

namespace kt::test {

class TokPremSplitTest : public TokHostTest {
protected:
    void SetUp() override {
        TokHostTest::SetUp();
        frx_ = std::make_unique<IniText>(TokFrxCountryText());
        ASSERT_TRUE(frx_->ok());
        cd_ = CreateLoaded(*frx_, "FRX", nullptr, KT_CDF_CREATE_VERIFY);
        ASSERT_NE(cd_, nullptr);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd_, frx_->get(), ""), KT_OK);
    }
    void TearDown() override {
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        frx_.reset();
        TokHostTest::TearDown();
    }

    // The lists the word tests read, as the split reads them.
    kt::tokeniser::prem::PremLists Lists() {
        KTCDFResources *resources = nullptr;
        KTCDF_GetHandleToResources(cd_, &resources);
        return kt::tokeniser::prem::PremLists{cd_, resources, KT_OK};
    }

    // Code 4 then code 38 as a host runs them; the status of code 38.
    StatusCode TokeniseAndSplit(void *handle, const char *address, uint32_t *tokenCount = nullptr) {
        EXPECT_EQ(Tokenise(handle, address), KT_OK);
        return Split(handle, tokenCount);
    }
    StatusCode Split(void *handle, uint32_t *tokenCount = nullptr) {
        TokPremiseSplitRequest request{};
        request.tHeader.dwFunction = KT_TOK_FRENCH_PREMISE_SPLIT;
        request.tHeader.pvInstance = handle;
        request.dwTokenCount = 0xdead;
        KTTOKAccess(&request.tHeader);
        if (tokenCount != nullptr) *tokenCount = request.dwTokenCount;
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }
    // The instance's three premise line numbers (code 66).
    uint32_t *PremiseLines(void *handle) {
        TokPremiseLinesRequest request{};
        request.tHeader.dwFunction = KT_TOK_FRENCH_PREMISE_LINES;
        request.tHeader.pvInstance = handle;
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        return request.pdwPremiseLines;
    }
    // Code 5: token index's engine list becomes the elements.
    void SetEngineElements(void *handle, uint32_t index, std::vector<OLT> elements) {
        TokSetTokenRequest request{};
        request.tHeader.dwFunction = KT_TOK_SET_TOKEN;
        request.tHeader.pvInstance = handle;
        request.dwIndex = index;
        request.dwKind = KT_TOK_KIND_ENGINE;
        request.tSet = ElementSet{1, static_cast<uint32_t>(elements.size()), elements.data()};
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    }
    std::vector<TokRow> Rows(void *handle) {
        const TokTokenArraysRequest arrays = Arrays(handle);
        return TokRowsOf(arrays.ptTokens, arrays.dwTokenCount);
    }

    std::unique_ptr<IniText> frx_;
};

}  // namespace kt::test
