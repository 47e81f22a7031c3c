// StoreResources and DestroyResourceLists: the word-form lists of the
// verification settings, created in their declared order and filled from
// the country data's word lists family by family.
#include "verify/client/settings/vrc_resources.h"

#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::vrc {
namespace {

constexpr size_t kEntrySize = 256;   // an entry of the country data's lists
// As large as the entry buffer, so the marks of an entry read into kEntrySize bytes fit uncut.
constexpr size_t kMarksSize = 256;   // the marks field: up to 255 characters

// kInOrder serves the lists whose order or position carries meaning: the sub-premise keywords and
// the titles with their genders. The other text lists are kSorted, and lists of FuzzyForm records
// are kFuzzy.
enum class ListKind { kSorted, kFuzzy, kInOrder };

// One list of the record: where its handle lives, how it keeps its
// entries and the text signalled when it cannot be created.
struct ListSlot {
    // A pointer to member rather than a handle, so one constant table can drive both creation and
    // deletion for whichever record is passed in.
    HLIST ResourceLists::*list;
    ListKind kind;
    const char *failure;
};

// Fuzzy entries: form by byte value, then the larger number first.
int CompareFuzzyForms(const void *pvKey, const void *pvEntry, void *) {
    const auto *key = static_cast<const FuzzyForm *>(pvKey);
    const auto *entry = static_cast<const FuzzyForm *>(pvEntry);
    // Byte order, so "Rue" and "RUE" are different forms here, whereas the kSorted lists compare
    // with KTListStrICmp.
    const int byForm = std::strcmp(key->sForm, entry->sForm);
    if (byForm != 0) return byForm;
    // Zero needs both form and number to match, so a unique list can hold one form several times
    // under different numbers.
    if (key->dwNumber == entry->dwNumber) return 0;
    // With equal forms, a key numbered 5 gives -1 against an entry numbered 3 and so stands before
    // it. The values are compared, not subtracted, because an unsigned difference would wrap.
    return key->dwNumber > entry->dwNumber ? -1 : 1;
}

using R = ResourceLists;
// One row for each handle in ResourceLists, in declared order. A new list needs a row here:
// StoreResources creates and DestroyResourceLists deletes only what this table names, and the
// filling code uses the handles without a null check.
constexpr ListSlot kSlots[] = {
    {&R::hPreStreetDesc, ListKind::kSorted, "VRC: Couldn't create pre-processing street descriptor form list"},
    {&R::hSearchStreetDesc, ListKind::kSorted, "VRC: Couldn't create search street descriptor form list"},
    {&R::hPostStreetDesc, ListKind::kSorted, "VRC: Couldn't create post-match processing street descriptor form list"},
    {&R::hFuzzyStreetDesc, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) street descriptor form list"},
    {&R::hSearchPremise, ListKind::kSorted, "VRC: Couldn't create search premise form list"},
    {&R::hPostPremise, ListKind::kSorted, "VRC: Couldn't create post-match premise form list"},
    {&R::hFuzzyPremise, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) premise form list"},
    {&R::hPostPremiseSuffix, ListKind::kSorted, "VRC: Couldn't create post-match premise suffix form list"},
    {&R::hFuzzyPremiseSuffix, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) premise suffix form list"},
    {&R::hPostLieuDit, ListKind::kSorted, "VRC: Couldn't create post-match lieu-dit form list"},
    {&R::hFuzzyLieuDit, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) lieu-dit form list"},
    {&R::hPostIndustrialArea, ListKind::kSorted, "VRC: Couldn't create post-match industrial area form list"},
    {&R::hFuzzyIndustrialArea, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) industrial area form list"},
    {&R::hPostNonPAF, ListKind::kSorted, "VRC: Couldn't create post-match non-PAF element form list"},
    {&R::hFuzzyNonPAF, ListKind::kFuzzy,
     "VRC: Couldn't create post-match processing (fuzzy matching) non-PAF element form list"},
    {&R::hLine2SubPremKeywords, ListKind::kInOrder, "VRC: Couldn't create line 2 subprem keywords list"},
    {&R::hFuzzyLine2SubPremKeywords, ListKind::kFuzzy,
     "VRC: Couldn't create line 2 subprem keywords list (fuzzy matching)"},
    {&R::hLine3SubPremKeywords, ListKind::kInOrder, "VRC: Couldn't create line 3 subprem keywords list"},
    {&R::hFuzzyLine3SubPremKeywords, ListKind::kFuzzy,
     "VRC: Couldn't create line 3 subprem keywords list (fuzzy matching)"},
    {&R::hCareOfPrefixes, ListKind::kSorted, "VRC: Couldn't create \"Care Of\" prefix form list"},
    {&R::hStreetPrepositions, ListKind::kSorted, "VRC: Couldn't create street preposition form list"},
    {&R::hTitles, ListKind::kInOrder, "VRC: Couldn't create \"Title\" list"},
    {&R::hGenders, ListKind::kInOrder, "VRC: Couldn't create \"Gender\" list"},
    {&R::hNamePostfixes, ListKind::kSorted, "VRC: Couldn't create \"Name Postfixes\" list"},
    {&R::hSurnamePrefixes, ListKind::kSorted, "VRC: Couldn't create \"Surname Prefixes\" list"},
};

// Picks the list flags, comparison and entry size for a kind. A null result is passed on
// unreported; StoreResources signals it with the failure text of the slot.
HLIST CreateList(ListKind kind) {
    switch (kind) {
    case ListKind::kSorted: return _ListCreate(KT_LIST_UNIQUE, &KTListStrICmp, KT_LIST_STRINGS, nullptr);
    // Entries are whole FuzzyForm records of fixed size, so adds to such a list must pass a
    // FuzzyForm, not a text.
    case ListKind::kFuzzy: return _ListCreate(KT_LIST_UNIQUE, &CompareFuzzyForms, sizeof(FuzzyForm), nullptr);
    case ListKind::kInOrder: break;
    }
    // No comparison and no uniqueness: entries keep the order in which they were added, and
    // repeated ones stay.
    return _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
}

using CountFn = StatusCode (*)(CountryData *, uint64_t *);
using GetFn = StatusCode (*)(CountryData *, uint64_t, char *, size_t);

// A word-form family: its country data list and the record's lists that
// take its entries (a null member: the family ignores that mark).
struct FormFamily {
    CountFn count;
    GetFn get;
    HLIST ResourceLists::*pre;      // P
    uint64_t ResourceLists::*preCount;
    HLIST ResourceLists::*search;   // S
    uint64_t ResourceLists::*searchCount;
    // Unlike pre and search, post and fuzzy must be set in every family, because AddWordForm uses
    // them without a null check.
    HLIST ResourceLists::*post;     // M without a number
    uint64_t ResourceLists::*postCount;
    HLIST ResourceLists::*fuzzy;    // M with a number
    uint64_t ResourceLists::*fuzzyCount;
};

// Only the street descriptors take P, and only they and the premise forms take S. In the other
// families an entry such as "S,ABC" is passed over without an error. The two keyword families
// direct their unnumbered M entries to in-order lists, so for them the data's order survives.
constexpr FormFamily kFamilies[] = {
    {&KTCDF_StreetDescCount, &KTCDF_GetStreetDesc, &R::hPreStreetDesc, &R::qwPreStreetDescCount,
     &R::hSearchStreetDesc, &R::qwSearchStreetDescCount, &R::hPostStreetDesc, &R::qwPostStreetDescCount,
     &R::hFuzzyStreetDesc, &R::qwFuzzyStreetDescCount},
    {&KTCDF_PremiseCount, &KTCDF_GetPremise, nullptr, nullptr, &R::hSearchPremise, &R::qwSearchPremiseCount,
     &R::hPostPremise, &R::qwPostPremiseCount, &R::hFuzzyPremise, &R::qwFuzzyPremiseCount},
    {&KTCDF_PremiseSuffixCount, &KTCDF_GetPremiseSuffix, nullptr, nullptr, nullptr, nullptr, &R::hPostPremiseSuffix,
     &R::qwPostPremiseSuffixCount, &R::hFuzzyPremiseSuffix, &R::qwFuzzyPremiseSuffixCount},
    {&KTCDF_LieuDitDescCount, &KTCDF_GetLieuDitDesc, nullptr, nullptr, nullptr, nullptr, &R::hPostLieuDit,
     &R::qwPostLieuDitCount, &R::hFuzzyLieuDit, &R::qwFuzzyLieuDitCount},
    {&KTCDF_IndustrialAreaCount, &KTCDF_GetIndustrialArea, nullptr, nullptr, nullptr, nullptr,
     &R::hPostIndustrialArea, &R::qwPostIndustrialAreaCount, &R::hFuzzyIndustrialArea,
     &R::qwFuzzyIndustrialAreaCount},
    {&KTCDF_NonPAFDescCount, &KTCDF_GetNonPAFDesc, nullptr, nullptr, nullptr, nullptr, &R::hPostNonPAF,
     &R::qwPostNonPAFCount, &R::hFuzzyNonPAF, &R::qwFuzzyNonPAFCount},
    {&KTCDF_Line2SubPremKeywordCount, &KTCDF_GetLine2SubPremKeyword, nullptr, nullptr, nullptr, nullptr,
     &R::hLine2SubPremKeywords, &R::qwLine2SubPremKeywordsCount, &R::hFuzzyLine2SubPremKeywords,
     &R::qwFuzzyLine2SubPremKeywordsCount},
    {&KTCDF_Line3SubPremKeywordCount, &KTCDF_GetLine3SubPremKeyword, nullptr, nullptr, nullptr, nullptr,
     &R::hLine3SubPremKeywords, &R::qwLine3SubPremKeywordsCount, &R::hFuzzyLine3SubPremKeywords,
     &R::qwFuzzyLine3SubPremKeywordsCount},
};

// A family without word forms: each entry trimmed, added when not empty.
struct PlainFamily {
    CountFn count;
    GetFn get;
    HLIST ResourceLists::*list;
    uint64_t ResourceLists::*listCount;
};

// Entries here are taken whole, so a comma is part of the text and not a separator. Titles are
// handled apart in StoreTitles, since their getter also returns a gender and they fill two lists.
constexpr PlainFamily kPlainFamilies[] = {
    {&KTCDF_CareOfCount, &KTCDF_GetCareOf, &R::hCareOfPrefixes, &R::qwCareOfPrefixesCount},
    {&KTCDF_StreetPrepCount, &KTCDF_GetStreetPrep, &R::hStreetPrepositions, &R::qwStreetPrepositionsCount},
    {&KTCDF_NamePostfixesCount, &KTCDF_GetNamePostfix, &R::hNamePostfixes, &R::qwNamePostfixesCount},
    {&KTCDF_SurnamePrefixCount, &KTCDF_GetSurnamePrefix, &R::hSurnamePrefixes, &R::qwSurnamePrefixesCount},
};

// Asks the list for its size instead of counting adds, because entries may have been skipped or
// sent to another list. A null list member means the family has no such list; its count member is
// null as well and is not touched.
StatusCode StoreCount(ResourceLists &lists, HLIST ResourceLists::*list, uint64_t ResourceLists::*count) {
    if (list == nullptr) return KT_OK;
    return KTListEntries(lists.*list, &(lists.*count));
}

// One word-form entry "marks,form[,number]" into the family's lists.
StatusCode AddWordForm(ResourceLists &lists, const FormFamily &family, const char *entry) {
    char marks[kMarksSize];
    // For the street descriptor "SM,RUE,5", marks becomes "SM", rest points at "RUE,5", and the
    // next split leaves field "RUE" and number "5". RUE then goes to the search list, and RUE with
    // 5 to the fuzzy list.
    const char *rest = KTStrCpyDelim(marks, entry, sizeof marks, ',');
    // The marks are independent capital letters in any order, and one entry may carry several.
    // Other characters in the field are ignored.
    const bool pre = std::strchr(marks, 'P') != nullptr;
    const bool search = std::strchr(marks, 'S') != nullptr;
    const bool post = std::strchr(marks, 'M') != nullptr;
    // An entry without a known mark or without a form is skipped with KT_OK, so it doesn't end the
    // reading of the family.
    if ((!pre && !search && !post) || rest == nullptr) return KT_OK;
    // The same size as FuzzyForm::sForm, so the trimmed copy below fits.
    char field[kVrcFuzzyFormSize];
    const char *number = KTStrCpyDelim(field, rest, sizeof field, ',');
    FuzzyForm form{};
    KTStrTrim(form.sForm, field);
    if (form.sForm[0] == '\0') return KT_OK;
    // The default only fills the record: an entry without a number goes to the post list as plain
    // text, so this value isn't stored with it.
    form.dwNumber = number != nullptr ? static_cast<uint32_t>(KTStrVal(number, nullptr)) : kVrcNoFormNumber;

    StatusCode status = KT_OK;
    if (pre && family.pre != nullptr) status = _ListAdd(lists.*family.pre, form.sForm, nullptr);
    if (status == KT_OK && search && family.search != nullptr) {
        status = _ListAdd(lists.*family.search, form.sForm, nullptr);
    }
    if (status == KT_OK && post) {
        // The presence of a number decides, not its value: "M,RUE" goes to the post list,
        // "M,RUE,5" to the fuzzy list alone, and an explicit 65535 still counts as numbered.
        status = number != nullptr ? _ListAdd(lists.*family.fuzzy, &form, nullptr)
                                   : _ListAdd(lists.*family.post, form.sForm, nullptr);
    }
    return status;
}

StatusCode StoreFormFamily(ResourceLists &lists, CountryData *cd, const FormFamily &family) {
    uint64_t count = 0;
    // If the count can't be read, status keeps the loop and the steps after it from running, and
    // the failure is returned as it came.
    StatusCode status = family.count(cd, &count);
    char entry[kEntrySize];
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        status = family.get(cd, i, entry, sizeof entry);
        if (status == KT_OK) status = AddWordForm(lists, family, entry);
    }
    // Counts are taken once all entries are in. When an entry fails, the family's counts keep the
    // zeros of the fresh record although its lists may already hold forms.
    if (status == KT_OK) status = StoreCount(lists, family.pre, family.preCount);
    if (status == KT_OK) status = StoreCount(lists, family.search, family.searchCount);
    if (status == KT_OK) status = StoreCount(lists, family.post, family.postCount);
    if (status == KT_OK) status = StoreCount(lists, family.fuzzy, family.fuzzyCount);
    return status;
}

StatusCode StorePlainFamily(ResourceLists &lists, CountryData *cd, const PlainFamily &family) {
    uint64_t count = 0;
    StatusCode status = family.count(cd, &count);
    char entry[kEntrySize];
    char trimmed[kEntrySize];
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        status = family.get(cd, i, entry, sizeof entry);
        if (status != KT_OK) break;
        // Trimming comes before the empty test, so an entry of blanks alone is dropped too.
        KTStrTrim(trimmed, entry);
        if (trimmed[0] != '\0') status = _ListAdd(lists.*family.list, trimmed, nullptr);
    }
    return status == KT_OK ? StoreCount(lists, family.list, family.listCount) : status;
}

// Title i and its gender letter at position i of the two lists; an empty
// title is left out of both, so they stay parallel.
StatusCode StoreTitles(ResourceLists &lists, CountryData *cd) {
    uint64_t count = 0;
    StatusCode status = KTCDF_TitleCount(cd, &count);
    char entry[kEntrySize];
    char trimmed[kEntrySize];
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        // Set anew for each title, so a letter from the title before can't carry over.
        char gender = 'A';
        status = KTCDF_GetTitle(cd, i, entry, &gender, sizeof entry);
        if (status != KT_OK) break;
        KTStrTrim(trimmed, entry);
        if (trimmed[0] == '\0') continue;
        // hGenders is a list of strings, so the single letter is given a terminator before it is
        // inserted.
        const char genderText[2] = {gender, '\0'};
        status = _ListInsert(lists.hTitles, i, trimmed);
        if (status == KT_OK) status = _ListInsert(lists.hGenders, i, genderText);
    }
    // The one count stands for both lists; hGenders has none of its own.
    return status == KT_OK ? KTListEntries(lists.hTitles, &lists.qwTitlesCount) : status;
}

}  // namespace

StatusCode StoreResources(VerifySettings *ptSettings, CountryData *ptCountry) {
    // Zeroed, so after a failure part way through, handles not yet created are null and counts not
    // yet stored are 0.
    auto *lists = static_cast<ResourceLists *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ResourceLists)));
    if (lists == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Storing address element parsing resources", 1);
    // Attached before anything else can fail, so DestroySettings can reach a partly built record.
    // The old pointer is overwritten without being released, so an earlier record must be
    // destroyed first.
    ptSettings->ptResourceLists = lists;
    // All lists are created before the first family is read, because one entry can go to several
    // lists and the adds expect their handles to exist.
    for (const ListSlot &slot : kSlots) {
        lists->*slot.list = CreateList(slot.kind);
        if (lists->*slot.list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, slot.failure, 1);
    }
    for (const FormFamily &family : kFamilies) {
        const StatusCode status = StoreFormFamily(*lists, ptCountry, family);
        if (status != KT_OK) return status;
    }
    for (const PlainFamily &family : kPlainFamilies) {
        const StatusCode status = StorePlainFamily(*lists, ptCountry, family);
        if (status != KT_OK) return status;
    }
    return StoreTitles(*lists, ptCountry);
}

void DestroyResourceLists(ResourceLists **pptLists) {
    // Since the pointer is set to null at the end, a second call returns here.
    if (pptLists == nullptr || *pptLists == nullptr) return;
    ResourceLists *lists = *pptLists;
    // Walks the same table as the creation. After a partial build this includes handles that are
    // still null.
    for (const ListSlot &slot : kSlots) KTListDelete(lists->*slot.list);
    // The record goes last, because the list handles are read from it.
    KTFreeFixed(lists);
    *pptLists = nullptr;
}

}  // namespace kt::vrc
