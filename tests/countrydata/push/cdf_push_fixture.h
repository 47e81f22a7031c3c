// The examples and push settings tests: handles made by the creation core
// over a country data text, on which the tests run the block's loaders
// themselves; the block is freed before the handle. Also readers of the
// address records that the examples build.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "kt_lld.h"
#include "support/cdf_fixture.h"

namespace kt::test {

class CdfPushTest : public CountryDataTest {
protected:
    void TearDown() override {
        for (CountryData *cd : loaded_) kt::cdf::DeletePushBlock(cd);
        loaded_.clear();
        CountryDataTest::TearDown();
    }

    CountryData *Handle(IniText &cdf, const char *dataId) {
        CountryData *cd = Create(cdf, dataId);
        if (cd != nullptr) loaded_.push_back(cd);
        return cd;
    }

private:
    std::vector<CountryData *> loaded_;
};

// The level of the object code and level number, or none.
inline const LLDLevel *PushTestLevel(const LLD *lld, uint32_t object, uint32_t level) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *obj = lld->pptObj[o];
        if (obj->wObjectCode != object) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            if (obj->pptLevel[l]->wLevelNum == level) return obj->pptLevel[l];
        }
    }
    return nullptr;
}

// The text of an element, or "<none>" when the address lacks it.
inline std::string PushTestText(const LLD *lld, uint32_t object, uint32_t level, uint32_t item) {
    const LLDLevel *lvl = PushTestLevel(lld, object, level);
    if (lvl == nullptr) return "<none>";
    for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
        if (lvl->ptTag[t].wTagNum == item) return lvl->ptTag[t].sTagData != nullptr ? lvl->ptTag[t].sTagData : "<null>";
    }
    return "<none>";
}

// The number of tags in the whole record.
inline uint32_t PushTestTagCount(const LLD *lld) {
    uint32_t count = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) count += lld->pptObj[o]->pptLevel[l]->wTagCount;
    }
    return count;
}

inline std::vector<uint8_t> PushTestBytes(const LLDLevel *level) {
    if (level == nullptr || level->pbyAncillary == nullptr) return {};
    return std::vector<uint8_t>(level->pbyAncillary, level->pbyAncillary + level->dwAncLength);
}

}  // namespace kt::test
