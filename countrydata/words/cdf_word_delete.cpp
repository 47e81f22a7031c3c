// Freeing the word rules of a handle.
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_memory.h"

namespace kt::cdf {

void DeleteWordBlock(CountryData *cd) {
    WordBlock *words = &cd->tWords;
    // Everything the block points to is released before the final assignment zeroes it; zeroing
    // first would lose the pointers and list handles needed here.
    for (FilterBlock &block : words->atFilters) KTFreeFixed(block.ptRecords);
    KTListDelete(words->hPostcodeTemplates);
    KTListDelete(words->hAbbreviations);
    DeleteSpecialAbbreviations(cd);
    KTFreeFixed(words->ptCommunes);
    *words = WordBlock{};
}

}  // namespace kt::cdf
