// Freeing the verification settings: the filter blocks with the postcode
// templates and the punctuation substitutes (first, when a handle is
// deleted), and everything else the settings loader hung on the handle.
#include <initializer_list>

#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/words/cdf_words.h"
#include "kt_format.h"
#include "kt_memory.h"

namespace kt::cdf {
namespace {

// Deletes the member lists of the restriction entries, then the list.
HLIST DeleteRestrictionList(HLIST restrictions) {
    // Preset so that the loop has a defined bound even if KTListEntries stores nothing.
    uint64_t count = 0;
    KTListEntries(restrictions, &count);
    for (uint64_t i = 0; i < count; ++i) {
        auto *entry = static_cast<InputRestrictionEntry *>(KTListLock(restrictions, i));
        if (entry == nullptr) continue;
        // Each entry owns a separate member list, made in AddRestrictionLine. It has to go while
        // the entry can still be reached, since deleting the outer list takes the handles with it.
        entry->hMembers = KTListDelete(entry->hMembers);
        KTListUnLock(restrictions, i);
    }
    return KTListDelete(restrictions);
}

}  // namespace

// Each field is overwritten as its memory goes, because the handle lives on after this call:
// DeleteSettingsBlock later passes hRetainPunctuation to KTListDelete again and must not find the
// old handle there.
void DestroyFilters(CountryData *cd) {
    WordBlock &words = cd->tWords;
    for (FilterBlock &block : words.atFilters) {
        KTFreeFixed(block.ptRecords);
        block = FilterBlock{};
    }
    words.hPostcodeTemplates = KTListDelete(words.hPostcodeTemplates);
    cd->tSettings.hRetainPunctuation = KTListDelete(cd->tSettings.hRetainPunctuation);
}

void DeleteSettingsBlock(CountryData *cd) {
    SettingsBlock &s = cd->tSettings;
    for (char *&rule : s.apsPriorityRules) KTFreeFixed(rule);
    KTListDelete(s.hRetainPunctuation);
    KTListDelete(s.hLocators);
    for (HLIST list : s.ahEquivalences) KTListDelete(list);
    DeleteRestrictionList(s.hInputRestrictions);
    KTListDelete(s.hSingleSelectElements);
    KTListDelete(s.hSingleInputLineElements);
    // The rows hold plain bytes and no pointers, so one free per side releases them all.
    for (KTCDFItemConstraint *rows : s.aptItemConstraints) KTFreeFixed(rows);
    KTFreeFixed(s.ptMistakeChecks);
    for (HLIST list : {s.hStreetDesc, s.hCleanStreetResource, s.hPremise, s.hPremiseSuffix, s.hTowns,
                       s.hLocalities, s.hStreetPrep, s.hTitles, s.hSurnamePrefix, s.hPostfix, s.hSecondaryInfo,
                       s.hPostcodeRegex, s.hCareOf, s.hGroupInputs, s.hSingleInputs}) {
        KTListDelete(list);
    }
    for (auto &side : s.ahStageScripts) {
        for (HLIST list : side) KTListDelete(list);
    }
    // The deletes above leave old handles in the fields, so this reset must follow them all. It
    // also clears the row counts together with their arrays, which the next AppendSettingsRow call
    // relies on.
    s = SettingsBlock{};

    // Unlike the settings, this block is not reset as a whole: just the fields named here are
    // released and overwritten, and the rest of it is left alone.
    KTCDFResources &r = cd->tResources;
    for (HLIST *list : {&r.hLieuDitDesc, &r.hIndustrialArea, &r.hNonPAFDesc, &r.hLine2SubPremKeywords,
                        &r.hLine3SubPremKeywords}) {
        *list = KTListDelete(*list);
    }
    r.ptAFNORLayout = KTFormat_DeleteSpec(r.ptAFNORLayout);
}

}  // namespace kt::cdf
