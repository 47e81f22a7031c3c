// Freeing the prompt, picklist and sort-order block of a handle.
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_memory.h"

namespace kt::cdf {

void DeletePromptBlock(CountryData *cd) {
    PromptBlock *prompts = &cd->tPrompts;
    DestroySearchPromptData(cd);
    DeleteElementSortOrder(cd);
    KTFreeFixed(prompts->pdwSortOrder);
    KTFreeFixed(prompts->piNoShowSV1Levels);
    KTListDelete(prompts->hUSAStreetDesc);
    KTListDelete(prompts->hUSASubPremDesc);
    *prompts = PromptBlock{};
}

}  // namespace kt::cdf
