// Sections 74 to 104 of the initialise request: the word lists of the
// verification settings (street descriptors, premise forms and suffixes,
// the French lists), the country data's word lists, the secondary
// information words and the name lists. Every entry of a list the settings
// own is read locked; an entry that cannot be locked (also one past the
// list's end, when the list holds fewer entries than it counts) stops the
// writer with -1001 and the list's text.
#include <cstring>
#include <iterator>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "verify/client/init/vrc_init_scoring_steps.h"
#include "verify/client/settings/vrc_resources.h"

namespace kt::vrc {
namespace {

// Size of the country data's word-list texts (255 characters).
constexpr size_t kWordText = 256;

// One entry of an owned list, locked for the life of the object.
class LockedListEntry {
public:
    // Tries the lock at once. A failure is not reported here but leaves entry_ null, so each user
    // must test get() before reading the entry.
    LockedListEntry(HLIST hList, uint64_t qwIndex) : list_(hList), index_(qwIndex), entry_(KTListLock(hList, qwIndex)) {}
    ~LockedListEntry() {
        // Only an entry that was really locked is released. Because this runs at the end of the
        // scope, the early returns in the readers need no unlock of their own.
        if (entry_ != nullptr) KTListUnLock(list_, index_);
    }
    // A copy would release the same entry a second time.
    LockedListEntry(const LockedListEntry &) = delete;
    LockedListEntry &operator=(const LockedListEntry &) = delete;
    // The pointer is good only while this object lives, so callers copy the data out within the
    // same loop pass.
    const void *get() const { return entry_; }

private:
    HLIST list_;
    uint64_t index_;
    void *entry_;
};

// The common failure exit of the settings' list readers: the code is the same for all, and the
// text tells which list it was.
StatusCode LockFailed(const char *psText) { return _ErrorSignal(KT_ERR_NO_MEMORY, psText, 1); }

// The first qwCount texts of a text list.
StatusCode ReadTextList(HLIST hList, uint64_t qwCount, const char *psLockText, InitTextList &out) {
    // Texts are added behind those already in out, which is not cleared. The count is the
    // caller's, not the list's length: with a count of 3 and two entries, two texts are added and
    // the lock at index 2 fails.
    for (uint64_t i = 0; i < qwCount; ++i) {
        LockedListEntry entry(hList, i);
        if (entry.get() == nullptr) return LockFailed(psLockText);
        // Stored while the entry is still locked; the lock ends with this pass of the loop.
        out.emplace_back(static_cast<const char *>(entry.get()));
    }
    return KT_OK;
}

// The first qwCount entries of a fuzzy list: the form and its number.
StatusCode ReadFuzzyList(HLIST hList, uint64_t qwCount, const char *psLockText, InitFuzzyList &out) {
    for (uint64_t i = 0; i < qwCount; ++i) {
        LockedListEntry entry(hList, i);
        if (entry.get() == nullptr) return LockFailed(psLockText);
        // The lock returns an untyped pointer, so the compiler cannot check that the list holds
        // FuzzyForm entries. Pairing a text list with this reader would misread its bytes.
        const auto *form = static_cast<const FuzzyForm *>(entry.get());
        // The length is bounded by the array, so a form that fills it without a terminator is
        // taken whole and nothing behind it is read. The number is cut to 16 bits.
        out.push_back({kt::WireString(form->sForm, strnlen(form->sForm, sizeof form->sForm)),
                       static_cast<uint16_t>(form->dwNumber)});
    }
    return KT_OK;
}

// Holds pointers to members and not handles, so a source can be a compile-time constant and be
// applied to whichever lists and record the caller passes.
struct TextListSource {
    HLIST ResourceLists::*list;
    uint64_t ResourceLists::*count;
    InitTextList InitialiseRecord::*field;
    const char *lockText;
};

// The fuzzy counterpart of TextListSource. Only the type of the record field differs, which keeps
// a text list field from being named in a fuzzy source.
struct FuzzyListSource {
    HLIST ResourceLists::*list;
    uint64_t ResourceLists::*count;
    InitFuzzyList InitialiseRecord::*field;
    const char *lockText;
};

// A word list of the verification settings: a text list or a fuzzy list.
struct ResourceListSource {
    // Exactly one of the two pointers must be set. text is tested first, and when it is null fuzzy
    // is used without a test of its own.
    const TextListSource *text;
    const FuzzyListSource *fuzzy;
};

// Applies the source's member pointers to the given lists and record, then hands over to the
// reader for that kind of list. An error carries the source's own lock text.
StatusCode ReadResourceList(const ResourceLists &lists, const ResourceListSource &source, InitialiseRecord &record) {
    if (source.text != nullptr) {
        const TextListSource &s = *source.text;
        return ReadTextList(lists.*s.list, lists.*s.count, s.lockText, record.*s.field);
    }
    const FuzzyListSource &s = *source.fuzzy;
    return ReadFuzzyList(lists.*s.list, lists.*s.count, s.lockText, record.*s.field);
}

using RL = ResourceLists;
using IR = InitialiseRecord;

// In this and the following sources the handle, count and field must belong to the same list. The
// handles share one type and so do the counts, so the compiler would accept a handle paired with
// another list's count.
constexpr TextListSource kSearchStreetDesc{&RL::hSearchStreetDesc, &RL::qwSearchStreetDescCount,
                                           &IR::searchStreetDesc, "VRC: Unable to lock street desc search list"};
constexpr TextListSource kPostStreetDesc{&RL::hPostStreetDesc, &RL::qwPostStreetDescCount, &IR::postStreetDesc,
                                         "VRC: Unable to lock street desc post-match list"};
constexpr FuzzyListSource kFuzzyStreetDesc{&RL::hFuzzyStreetDesc, &RL::qwFuzzyStreetDescCount,
                                           &IR::fuzzyStreetDesc,
                                           "VRC: Unable to lock street desc post-match list for fuzzy matching"};
constexpr TextListSource kSearchPremise{&RL::hSearchPremise, &RL::qwSearchPremiseCount, &IR::searchPremise,
                                        "VRC: Unable to lock premise list"};
constexpr TextListSource kPostPremise{&RL::hPostPremise, &RL::qwPostPremiseCount, &IR::postPremise,
                                      "VRC: Unable to lock premise post-match list"};
constexpr FuzzyListSource kFuzzyPremise{&RL::hFuzzyPremise, &RL::qwFuzzyPremiseCount, &IR::fuzzyPremise,
                                        "VRC: Unable to lock premise post-match list for fuzzy matching"};
constexpr TextListSource kPostPremiseSuffix{&RL::hPostPremiseSuffix, &RL::qwPostPremiseSuffixCount,
                                            &IR::postPremiseSuffix,
                                            "VRC: Unable to lock premise suffix post-match list"};
constexpr FuzzyListSource kFuzzyPremiseSuffix{
    &RL::hFuzzyPremiseSuffix, &RL::qwFuzzyPremiseSuffixCount, &IR::fuzzyPremiseSuffix,
    "VRC: Unable to lock premise suffix post-match list for fuzzy matching"};
constexpr TextListSource kPostLieuDit{&RL::hPostLieuDit, &RL::qwPostLieuDitCount, &IR::postLieuDit,
                                      "VRC: Unable to lock lieu-dit descriptor post-match list"};
constexpr FuzzyListSource kFuzzyLieuDit{&RL::hFuzzyLieuDit, &RL::qwFuzzyLieuDitCount, &IR::fuzzyLieuDit,
                                        "VRC: Unable to lock lieu-dit descriptor post-match list for fuzzy matching"};
constexpr TextListSource kPostIndustrialArea{&RL::hPostIndustrialArea, &RL::qwPostIndustrialAreaCount,
                                             &IR::postIndustrialArea,
                                             "VRC: Unable to lock industrial area post-match list"};
constexpr FuzzyListSource kFuzzyIndustrialArea{
    &RL::hFuzzyIndustrialArea, &RL::qwFuzzyIndustrialAreaCount, &IR::fuzzyIndustrialArea,
    "VRC: Unable to lock industrial area post-match list for fuzzy matching"};
constexpr TextListSource kPostNonPAF{&RL::hPostNonPAF, &RL::qwPostNonPAFCount, &IR::postNonPAF,
                                     "VRC: Unable to lock non-PAF element post-match list"};
constexpr FuzzyListSource kFuzzyNonPAF{&RL::hFuzzyNonPAF, &RL::qwFuzzyNonPAFCount, &IR::fuzzyNonPAF,
                                       "VRC: Unable to lock non-PAF element post-match list for fuzzy matching"};
constexpr TextListSource kLine2Keywords{&RL::hLine2SubPremKeywords, &RL::qwLine2SubPremKeywordsCount,
                                        &IR::line2SubPremKeywords, "VRC: Unable to lock line 2 subprem keywords list"};
constexpr FuzzyListSource kFuzzyLine2Keywords{
    &RL::hFuzzyLine2SubPremKeywords, &RL::qwFuzzyLine2SubPremKeywordsCount, &IR::fuzzyLine2SubPremKeywords,
    "VRC: Unable to lock line 2 subprem keywords list for fuzzy matching"};
constexpr TextListSource kLine3Keywords{&RL::hLine3SubPremKeywords, &RL::qwLine3SubPremKeywordsCount,
                                        &IR::line3SubPremKeywords, "VRC: Unable to lock line 3 subprem keywords list"};
constexpr FuzzyListSource kFuzzyLine3Keywords{
    &RL::hFuzzyLine3SubPremKeywords, &RL::qwFuzzyLine3SubPremKeywordsCount, &IR::fuzzyLine3SubPremKeywords,
    "VRC: Unable to lock line 3 subprem keywords list for fuzzy matching"};
// The care-of, preposition, postfix and surname prefix sources have no fuzzy partner and stand in
// none of the tables below. CollectWordLists names each of them directly.
constexpr TextListSource kCareOf{&RL::hCareOfPrefixes, &RL::qwCareOfPrefixesCount, &IR::careOfPrefixes,
                                 "VRC: Unable to lock careof list"};
constexpr TextListSource kStreetPrepositions{&RL::hStreetPrepositions, &RL::qwStreetPrepositionsCount,
                                             &IR::streetPrepositions, "VRC: Unable to lock street preposition list"};
constexpr TextListSource kNamePostfixes{&RL::hNamePostfixes, &RL::qwNamePostfixesCount, &IR::namePostfixes,
                                        "VRC: Unable to lock name postfix list"};
constexpr TextListSource kSurnamePrefixes{&RL::hSurnamePrefixes, &RL::qwSurnamePrefixesCount, &IR::surnamePrefixes,
                                          "VRC: Unable to lock surname prefix list"};

// Sections 74 to 76 and 78 to 82 (77 comes from the country data between them).
constexpr ResourceListSource kStreetLists[] = {
    {&kSearchStreetDesc, nullptr}, {&kPostStreetDesc, nullptr}, {nullptr, &kFuzzyStreetDesc}};
// Kept apart from the street lists because section 77 has to be read between the two groups. The
// row order is the reading order, so it also decides which failing list is reported first.
constexpr ResourceListSource kPremiseLists[] = {{&kSearchPremise, nullptr},      {&kPostPremise, nullptr},
                                                {nullptr, &kFuzzyPremise},       {&kPostPremiseSuffix, nullptr},
                                                {nullptr, &kFuzzyPremiseSuffix}};
// Sections 83 to 92 (FRX).
constexpr ResourceListSource kFrenchLists[] = {
    {&kPostLieuDit, nullptr},   {nullptr, &kFuzzyLieuDit},       {&kPostIndustrialArea, nullptr},
    {nullptr, &kFuzzyIndustrialArea}, {&kPostNonPAF, nullptr},   {nullptr, &kFuzzyNonPAF},
    {&kLine2Keywords, nullptr}, {nullptr, &kFuzzyLine2Keywords}, {&kLine3Keywords, nullptr},
    {nullptr, &kFuzzyLine3Keywords}};

// end is one past the last row, as std::end gives it, so tables of three, five and ten rows share
// this loop. An empty range returns KT_OK.
StatusCode ReadResourceLists(const ResourceLists &lists, const ResourceListSource *first,
                             const ResourceListSource *end, InitialiseRecord &record) {
    for (const ResourceListSource *source = first; source != end; ++source) {
        const StatusCode status = ReadResourceList(lists, *source, record);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// The French word lists of the country data (sections 93 to 97), taken as
// it holds them.
struct CountryWordListSource {
    // Gives the number of words through the pointer; the return value is only the status.
    StatusCode (*count)(CountryData *, uint64_t *);
    // The accessor of section 77 also takes a buffer size, so it does not fit this type and has
    // its own reader.
    StatusCode (*get)(CountryData *, uint64_t, char *);
    InitTextList InitialiseRecord::*field;
};

// Each row must name the count and get functions of the same list, as the count sets how far the
// index of the other may run.
constexpr CountryWordListSource kFrenchWordLists[] = {
    {KTCDF_KeywordsToExpandCount, KTCDF_GetKeywordToExpand, &IR::keywordsToExpand},
    {KTCDF_FrenchPrepositionFormsCount, KTCDF_GetFrenchPrepositionForms, &IR::frenchPrepositionForms},
    {KTCDF_RetentionExclusionWordsCount, KTCDF_GetRetentionExclusionWords, &IR::retentionExclusionWords},
    {KTCDF_SubPremOrdinalsCount, KTCDF_GetSubPremOrdinal, &IR::subPremOrdinals},
    {KTCDF_OrdinalSuffixMappingsCount, KTCDF_GetOrdinalSuffixMapping, &IR::ordinalSuffixMappings},
};

StatusCode ReadCountryWordList(CountryData *cd, const CountryWordListSource &source, InitialiseRecord &record) {
    uint64_t count = 0;
    StatusCode status = source.count(cd, &count);
    // A failed count never enters the loop, because the status is tested before the index. A count
    // of 0 adds nothing and returns KT_OK.
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        // Declared inside the loop so that each word starts from a zeroed buffer and nothing of a
        // longer word before it can remain.
        char text[kWordText] = {};
        status = source.get(cd, i, text);
        (record.*source.field).emplace_back(text);
    }
    return status;
}

// Section 77.
StatusCode ReadCleanStreetResources(CountryData *cd, InitialiseRecord &record) {
    uint64_t count = 0;
    StatusCode status = KTCDF_CleanStreetResCount(cd, &count);
    // Works like ReadCountryWordList: status is part of the loop condition, so the first failing
    // call ends the loop and its status is returned.
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        char text[kWordText] = {};
        status = KTCDF_GetCleanStreetRes(cd, i, text, sizeof text);
        record.cleanStreetResources.emplace_back(text);
    }
    return status;
}

// Section 98: every text of the full list in its order, then every text
// of the complete list in its sorted order. A definition the settings did
// not accept has no entries, so each list is sent as it stands.
StatusCode ReadSecondaryInfo(const VerifySettings &settings, InitialiseRecord &record) {
    const SecInfoResources *resources = settings.ptSecInfoResources;
    // Missing secondary information is not an error. Both record lists stay as they are and the
    // caller goes on to the next section.
    if (resources == nullptr) return KT_OK;
    // Zero to start with, so a list for which KTListEntries writes no number is read as empty.
    uint64_t full = 0, complete = 0;
    KTListEntries(resources->tLists.hFullList, &full);
    KTListEntries(resources->tLists.hCompleteList, &complete);
    // The count comes from the list itself, whereas the resource lists are read up to a count kept
    // beside them in the settings.
    StatusCode status = ReadTextList(resources->tLists.hFullList, full,
                                     "VRC: Unable to lock full secondary info resource list", record.secInfoFull);
    // The complete list is read only after the full list succeeded, so a failure of the first is
    // not overwritten.
    if (status == KT_OK) {
        status = ReadTextList(resources->tLists.hCompleteList, complete,
                              "VRC: Unable to lock complete secondary info resource list", record.secInfoComplete);
    }
    return status;
}

// Sections 101 and 102: each title with its gender.
StatusCode ReadTitles(const ResourceLists &lists, InitialiseRecord &record) {
    // Titles and genders are parallel lists joined by index, and the titles' count serves for
    // both. With three titles and two genders, two pairs are stored and the third pass fails with
    // the gender text.
    for (uint64_t i = 0; i < lists.qwTitlesCount; ++i) {
        LockedListEntry title(lists.hTitles, i);
        if (title.get() == nullptr) return LockFailed("VRC: Unable to lock title list");
        // If this lock fails, the return still releases the title locked above. In the normal case
        // the gender is released first, then the title.
        LockedListEntry gender(lists.hGenders, i);
        if (gender.get() == nullptr) return LockFailed("VRC: Unable to lock gender list");
        // Both entries have to be locked at this point, as the pair is built from the two locked
        // texts.
        record.titles.push_back(
            {static_cast<const char *>(title.get()), static_cast<const char *>(gender.get())});
    }
    return KT_OK;
}

}  // namespace

// Each step runs only while status is KT_OK, so the first failure is what the caller gets and the
// later lists stay unread. The readers append and do not clear, so the record should arrive with
// these lists empty.
StatusCode CollectWordLists(const ScoringSource &source, InitialiseRecord &record) {
    // Dereferenced without a test, so the settings must have their resource lists before this
    // call.
    const ResourceLists &lists = *source.settings.ptResourceLists;
    StatusCode status = ReadResourceLists(lists, std::begin(kStreetLists), std::end(kStreetLists), record);
    // Placed between the two table reads because section 77 lies between the street lists and the
    // premise lists.
    if (status == KT_OK) status = ReadCleanStreetResources(source.country, record);
    if (status == KT_OK) status = ReadResourceLists(lists, std::begin(kPremiseLists), std::end(kPremiseLists), record);
    // For countries other than FRX the fifteen French lists, ten from the settings and five from
    // the country data, are not touched.
    if (status == KT_OK && source.frx()) {
        status = ReadResourceLists(lists, std::begin(kFrenchLists), std::end(kFrenchLists), record);
        for (const CountryWordListSource &list : kFrenchWordLists) {
            // Catches a failure of the settings' French lists as well as one from the previous
            // pass. Without it the assignment below would replace an error with the status of the
            // next list, which could be KT_OK.
            if (status != KT_OK) break;
            status = ReadCountryWordList(source.country, list, record);
        }
    }
    if (status == KT_OK) status = ReadSecondaryInfo(source.settings, record);
    // The braces build a temporary source with no fuzzy part, which lasts until the call returns.
    // This is section 99, and the street prepositions after it are section 100.
    if (status == KT_OK) status = ReadResourceList(lists, {&kCareOf, nullptr}, record);
    if (status == KT_OK) status = ReadResourceList(lists, {&kStreetPrepositions, nullptr}, record);
    // Fills sections 101 and 102 in one pass, so it has to stay between the street prepositions
    // and the name postfixes (section 103).
    if (status == KT_OK) status = ReadTitles(lists, record);
    if (status == KT_OK) status = ReadResourceList(lists, {&kNamePostfixes, nullptr}, record);
    // Section 104, the last one. Its status, or that of an earlier failure, is what the function
    // returns.
    if (status == KT_OK) status = ReadResourceList(lists, {&kSurnamePrefixes, nullptr}, record);
    return status;
}

}  // namespace kt::vrc
