// Freeing the examples and compiled push rules of a CountryData handle.
#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "kt_memory.h"

namespace kt::cdf {

void DestroyExampleAddress(LLD *address) { KTLL2_DestroyData(&address); }

void DeletePushBlock(CountryData *cd) {
    PushBlock &block = cd->tPush;
    for (uint32_t i = 0; i < block.dwExampleCount; ++i) {
        DestroyExampleAddress(block.ptExamples[i].ptAddress);
        KTFreeFixed(block.ptExamples[i].psDescription);
    }
    KTFreeFixed(block.ptExamples);
    if (block.ptRules != nullptr) DestroyPushInvalidRules(block.ptRules, block.dwRuleCount);
    KTFreeFixed(block.ptRules);
    block = PushBlock{};
}

}  // namespace kt::cdf
