// The word lists that parse input (street descriptors, premise words, the
// French place and sub-premise keywords, towns, localities, titles, name
// prefixes and postfixes, secondary information, "care of" words), the
// AFNOR layout read between them, and the postcode patterns.
#include <cstddef>
#include <cstring>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_format.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Lists are created with sizeof of these structs as the entry size, so their layout is pinned: 256
// bytes of title text, then the gender byte.
static_assert(sizeof(TitleEntry) == 257 && offsetof(TitleEntry, chGender) == 256);
// Two halves of 256 bytes, the pattern and then its element text.
static_assert(sizeof(PostcodePatternEntry) == 512 && offsetof(PostcodePatternEntry, sElement) == 256);

// Diacritics go, the case stays.
constexpr uint32_t kWordDiacriticsMode = 16;

// The form decides both how a line is changed before it is stored and what kind of list holds it:
// kTitle needs TitleEntry records, the other two plain texts.
enum class ParsingWordForm { kAsWritten, kPlain, kTitle };

// A word list key: where its list lives, how a line is stored and the text
// of a failing list creation.
struct ParsingWordListKey {
    const char *key;
    // A function rather than a stored address, because the tables are constants while the lists
    // live in a record known only at run time, some in tSettings and some in tResources.
    HLIST *(*list)(CountryData *cd);
    ParsingWordForm form;
    const char *failureText;
};

// Read from top to bottom before the AFNOR layout; the entries that follow the layout belong in
// kTrailingWordLists.
constexpr ParsingWordListKey kLeadingWordLists[] = {
    {"StreetDesc", [](CountryData *cd) { return &cd->tSettings.hStreetDesc; }, ParsingWordForm::kPlain,
     "Couldn't allocate street descriptor parsing list"},
    {"CleanStreetResource", [](CountryData *cd) { return &cd->tSettings.hCleanStreetResource; }, ParsingWordForm::kPlain,
     "Couldn't allocate clean street resource"},
    {"Premise", [](CountryData *cd) { return &cd->tSettings.hPremise; }, ParsingWordForm::kPlain,
     "Couldn't allocate premise parsing list"},
    {"PremiseSuffix", [](CountryData *cd) { return &cd->tSettings.hPremiseSuffix; }, ParsingWordForm::kPlain,
     "Couldn't allocate premise suffix parsing list"},
    {"LieuDitDesc", [](CountryData *cd) { return &cd->tResources.hLieuDitDesc; }, ParsingWordForm::kPlain,
     "Couldn't allocate town lieu-dit parsing list"},
    {"IndustrialArea", [](CountryData *cd) { return &cd->tResources.hIndustrialArea; }, ParsingWordForm::kPlain,
     "Couldn't allocate industrial area parsing list"},
    {"NonPAFDesc", [](CountryData *cd) { return &cd->tResources.hNonPAFDesc; }, ParsingWordForm::kPlain,
     "Couldn't allocate non-PAF element parsing list"},
    {"Line2SubPremKeywords", [](CountryData *cd) { return &cd->tResources.hLine2SubPremKeywords; },
     ParsingWordForm::kPlain, "Couldn't allocate line 2 subpremise keyword list"},
    {"Line3SubPremKeywords", [](CountryData *cd) { return &cd->tResources.hLine3SubPremKeywords; },
     ParsingWordForm::kPlain, "Couldn't allocate line 3 subpremise keyword list"},
};

// Title is the only list stored as records with a gender, and SecondaryInfo the only one that
// keeps its diacritics.
constexpr ParsingWordListKey kTrailingWordLists[] = {
    {"Towns", [](CountryData *cd) { return &cd->tSettings.hTowns; }, ParsingWordForm::kPlain,
     "Couldn't allocate town parsing list"},
    {"Localities", [](CountryData *cd) { return &cd->tSettings.hLocalities; }, ParsingWordForm::kPlain,
     "Couldn't allocate locality parsing list"},
    {"StreetPrep", [](CountryData *cd) { return &cd->tSettings.hStreetPrep; }, ParsingWordForm::kPlain,
     "Couldn't allocate street preposition list"},
    {"Title", [](CountryData *cd) { return &cd->tSettings.hTitles; }, ParsingWordForm::kTitle,
     "Couldn't allocate title parsing list"},
    {"SurnamePrefix", [](CountryData *cd) { return &cd->tSettings.hSurnamePrefix; }, ParsingWordForm::kPlain,
     "Couldn't allocate surname prefix list"},
    {"Postfix", [](CountryData *cd) { return &cd->tSettings.hPostfix; }, ParsingWordForm::kPlain,
     "Couldn't allocate name postfixes parsing list"},
    {"SecondaryInfo", [](CountryData *cd) { return &cd->tSettings.hSecondaryInfo; }, ParsingWordForm::kAsWritten,
     "Couldn't allocate secondary info list"},
};

// Kept out of both tables because it is read last, after the postcode patterns.
constexpr ParsingWordListKey kCareOfList = {"CareOf", [](CountryData *cd) { return &cd->tSettings.hCareOf; },
                                     ParsingWordForm::kPlain, "Couldn't allocate \"Care Of\" list"};

// Turns one line into the entry its list expects. The as-written form returns before the
// diacritics are removed; the title form is split only afterwards, so its text is plain too.
StatusCode AddParsingWordLine(CountryData *cd, HLIST list, ParsingWordForm form, const char *line) {
    if (form == ParsingWordForm::kAsWritten) return _ListAdd(list, line, nullptr);
    char plain[kSettingsLineSize];
    KTRemoveDiacriticsEx(kWordDiacriticsMode, static_cast<int>(cd->dwDataLanguage), plain, sizeof plain,
                         line, KT_STR_WHOLE);
    if (form == ParsingWordForm::kPlain) return _ListAdd(list, plain, nullptr);
    // Zeroed first, since the list is given the whole fixed-size entry, including the bytes behind
    // the text.
    TitleEntry title{};
    FillTitleEntry(plain, &title);
    return _ListAdd(list, &title, nullptr);
}

// The kind of list created here must match what AddParsingWordLine adds for the same form. A new
// form with its own record type has to be handled in both places, or the list would hold entries
// of the wrong layout.
StatusCode LoadParsingWordList(CountryData *cd, HINI cdf, const char *section, const ParsingWordListKey &words) {
    HLIST *list = words.list(cd);
    const StatusCode status =
        words.form == ParsingWordForm::kTitle
            ? CreateSettingsList(list, KT_LIST_UNSORTED, nullptr, sizeof(TitleEntry), words.failureText)
            : CreateSettingsTextList(list, words.failureText);
    if (status != KT_OK) return status;
    // The callback reads *list when a line arrives, which is after the creation above has stored
    // the handle.
    return ForEachSettingsLine(cd, cdf, section, words.key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
                               [&](const char *text) { return AddParsingWordLine(cd, *list, words.form, text); });
}

// Built only when AFNORLineCount is present with a value; the build's
// status is the step's.
StatusCode LoadAfnorLayout(CountryData *cd, HINI cdf, const char *section) {
    // Serves only to find out whether the key has a value; the number itself is not used here, and
    // the builder is given the key's name instead.
    char count[16];
    if (!ReadSettingsValueLine(cd, cdf, section, "AFNORLineCount", count, sizeof count)) return KT_OK;
    FormatSpec *&layout = cd->tResources.ptAFNORLayout;
    // An earlier layout is deleted before a new one is built. When the key has no value the return
    // above comes first, and an existing layout stays in place.
    layout = KTFormat_DeleteSpec(layout);
    const StatusCode status = _Format_CreateSpecExtra(&layout, cd, cdf, section, "FRX", "AFNORLineCount", "AFNORLine");
    // A successful build may still leave no layout, hence the test for null.
    if (status == KT_OK && layout != nullptr) KTFormat_EnableSpecialAbbrevs(layout);
    return status;
}

// Each pattern line, with the element text of an "OLT:" line right after it.
StatusCode LoadPostcodePatterns(CountryData *cd, HINI cdf, const char *section) {
    HLIST &patterns = cd->tSettings.hPostcodeRegex;
    StatusCode status = CreateSettingsList(&patterns, KT_LIST_UNSORTED, nullptr, sizeof(PostcodePatternEntry),
                                           "Couldn't allocate YGrep Regex pattern list.");
    if (status != KT_OK) return status;
    char line[kSettingsLineSize];
    // Without the key the list has already been created and simply stays empty.
    if (!ReadSettingsValueLine(cd, cdf, section, "PostcodeRegex", line, sizeof line)) return KT_OK;
    // Reads one line ahead: at the top of each round, line holds the next pattern. The lines "A",
    // "OLT:b", "C" give the entries (A, b) and (C, empty): the first round takes A, sees and
    // consumes the OLT line and fetches C, and the second takes C and finds no more.
    for (bool more = true; more && status == KT_OK;) {
        PostcodePatternEntry entry{};
        // Copied out before the next read, which overwrites the same buffer.
        KTStrCpyMax(entry.sPattern, line, sizeof entry.sPattern);
        more = KTIniGetNextEx(cdf, line, sizeof line) != 0;
        // The prefix is matched with its case and counts only straight after a pattern; a second
        // such line in a row would be stored as a pattern itself.
        if (more && std::strncmp(line, "OLT:", 4) == 0) {
            KTStrCpyMax(entry.sElement, line + 4, sizeof entry.sElement);
            more = KTIniGetNextEx(cdf, line, sizeof line) != 0;
        }
        // Runs even when no line is left, otherwise the last pattern would be lost.
        status = _ListAdd(patterns, &entry, nullptr);
    }
    return status;
}

}  // namespace

// Splits "text,gender" at the first comma. "Mrs,F" gives the text "Mrs" and the gender F; "Dr",
// without a comma, gives "Dr" and A.
void FillTitleEntry(const char *text, TitleEntry *entry) {
    const char *comma = std::strchr(text, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - text) : std::strlen(text);
    // The size includes the terminator: for "Mrs,F" the length is 3 and the size 4, which cuts the
    // copy off before the comma. Longer texts are limited to the field.
    KTStrCpyMax(entry->sText, text, length + 1 < sizeof entry->sText ? length + 1 : sizeof entry->sText);
    // Only the character right after the comma is looked at, so "Mr, M" with a blank, or a small
    // m, ends up as A. When the comma is last, this reads the terminator.
    const char gender = comma != nullptr ? comma[1] : '\0';
    entry->chGender = gender == 'F' || gender == 'M' ? gender : 'A';
}

// The status is tested before each step, so after a failure the loops run on without reading
// anything and the first error is returned.
StatusCode LoadParsingWordLists(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = KT_OK;
    for (const ParsingWordListKey &words : kLeadingWordLists) {
        if (status == KT_OK) status = LoadParsingWordList(cd, cdf, section, words);
    }
    if (status == KT_OK) status = LoadAfnorLayout(cd, cdf, section);
    for (const ParsingWordListKey &words : kTrailingWordLists) {
        if (status == KT_OK) status = LoadParsingWordList(cd, cdf, section, words);
    }
    if (status == KT_OK) status = LoadPostcodePatterns(cd, cdf, section);
    if (status == KT_OK) status = LoadParsingWordList(cd, cdf, section, kCareOfList);
    return status;
}

}  // namespace kt::cdf
