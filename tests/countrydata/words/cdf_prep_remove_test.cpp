// KTCDF_RemoveWords: the outputs of one component (substituted text, object
// and masks, remainder, search text, input copy), the candidates and input
// kinds that admit a filter, the substitution list, PO box names, and the
// edge cases of the pre-processing as one table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_cdf_words.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/plain_memory_fixture.h"
#include "tests/countrydata/words/cdf_prep_fixture.h"

namespace {

using kt::test::CdfPrepTest;
using kt::test::PrepListOwner;
using kt::test::PrepRemoved;

constexpr uint32_t kRemoveNone = KT_CDF_WORDS_NONE;

TEST_F(CdfPrepTest, AStreetTypeIsNormalisedAndAnnouncesTheStreet) {
    CountryData *cd = Prepared("Filters=S,E,ST,STREET\n");
    ASSERT_NE(cd, nullptr);
    const PrepRemoved r = Remove(cd, "HIGH STREET", 1);
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.text, "HIGH ST");
    EXPECT_EQ(r.object, 3u);
    EXPECT_EQ(r.levelMask, 0xFFu);
    EXPECT_EQ(r.itemMask, 0xFFu);
    EXPECT_EQ(r.poBoxIndex, kRemoveNone);
    EXPECT_EQ(r.remainder, "HIGH");
    EXPECT_EQ(r.inputCopy, "HIGH STREET");
    EXPECT_EQ(r.search, "HIGH ST");
}

// The certified flag picks Filters or NonCertFilters; the search text is
// the substituted text after a pass of SearchFilters, which does not touch
// the text itself.
TEST_F(CdfPrepTest, CertifiedNonCertifiedAndSearchFiltersEachHaveTheirPass) {
    CountryData *cd = Prepared("Filters=S,E,ROAD,RD\nNonCertFilters=S,E,RD,ROAD\nSearchFilters=S,E,RD,ROAD\n");
    ASSERT_NE(cd, nullptr);
    const PrepRemoved certified = Remove(cd, "HIGH RD", 1, 0, {}, 1);
    EXPECT_EQ(certified.text, "HIGH ROAD");
    EXPECT_EQ(certified.search, "HIGH RD");
    const PrepRemoved nonCertified = Remove(cd, "HIGH ROAD", 1, 0, {}, 0);
    EXPECT_EQ(nonCertified.text, "HIGH RD");
    EXPECT_EQ(nonCertified.remainder, "HIGH");
}

// Input kind 0 applies a filter only when a candidate has its element;
// kind 64 only place filters; person filters always need a candidate.
TEST_F(CdfPrepTest, TheInputKindAndTheCandidatesAdmitFilters) {
    CountryData *cd = Prepared("Filters=S,E,ROAD,RD\n+L,E,TOWN,TN\n+N101,T,MISTER,MR\n");
    ASSERT_NE(cd, nullptr);
    struct Row {
        const char *input;
        uint64_t kind;
        uint64_t mask;
        std::vector<OLT> candidates;
        const char *text;
    };
    const Row rows[] = {
        {"HIGH RD", 0, 0, {}, "HIGH RD"},
        {"HIGH RD", 0, 0x8, {{3, 0, 0}}, "HIGH ROAD"},
        {"HIGH RD", 0, 0x8, {{3, 1, 0}}, "HIGH ROAD"},      // level mask 0xFF of a bare letter
        {"HIGH RD", 0, 0x8, {{6, 0, 0}}, "HIGH RD"},         // no street candidate
        {"HIGH RD", 0, 0x40, {{3, 0, 0}}, "HIGH RD"},        // street bit not in the mask
        {"HIGH RD", 0, 0x8, {{3, 0xffff, 0xffff}}, "HIGH ROAD"},
        {"HIGH RD", 64, 0, {}, "HIGH RD"},
        {"NEW TN", 64, 0, {}, "NEW TOWN"},
        {"HIGH RD", 2, 0, {}, "HIGH ROAD"},
        {"MR SMITH", 2, 0, {}, "MR SMITH"},
        {"MR SMITH", 2, 0x800, {{11, 0, 0}}, "MISTER SMITH"},
        {"MR SMITH", 2, 0x800, {{11, 1, 0}}, "MR SMITH"},   // level mask 1: level 0 only
    };
    for (const Row &row : rows) {
        const PrepRemoved r = Remove(cd, row.input, row.kind, row.mask, row.candidates);
        EXPECT_EQ(r.text, row.text) << row.input << " kind " << row.kind << " mask " << row.mask;
    }
}

// Where in the text each position letter accepts its word.
TEST_F(CdfPrepTest, PositionLettersAcceptTheWordWhereTheySay) {
    struct Row {
        const char *filter;
        const char *input;
        const char *text;
    };
    const Row rows[] = {
        {"S,S,NORTH,N", "N HIGH", "NORTH HIGH"},
        {"S,S,NORTH,N", "12 N HIGH", "12 NORTH HIGH"},      // after a blank after a number
        {"S,S,NORTH,N", "A  N HIGH", "A  NORTH HIGH"},      // after a blank after a blank
        {"S,S,NORTH,N", "HIGH N ROAD", "HIGH N ROAD"},
        {"S,S,NORTH,N", "NE ROAD", "NE ROAD"},              // inside a word
        {"S,S,NORTH,N", "N'S ROAD", "N'S ROAD"},
        {"S,S,NORTH,N", "N-ROAD", "NORTH-ROAD"},
        {"S,T,SAINT,ST", "ST JOHN", "SAINT JOHN"},
        {"S,T,SAINT,ST", "WEST STJOHN", "WEST SAINTJOHN"},
        {"S,T,SAINT,ST", "EAST JOHN", "EAST JOHN"},
        {"S,E,ROAD,RD", "HIGH RD", "HIGH ROAD"},
        {"S,E,ROAD,RD", "HIGH RD 12", "HIGH ROAD 12"},
        {"S,E,ROAD,RD", "HIGH RD NORTH", "HIGH ROAD NORTH"},  // a locator's text
        {"S,E,ROAD,RD", "HIGH RD WEST-END", "HIGH ROAD WEST-END"},  // a locator's context
        {"S,E,ROAD,RD", "HIGH RD SOUTH", "HIGH RD SOUTH"},
        {"S,E,ROAD,RD", "HIGH RD 12A", "HIGH RD 12A"},
        {"S,E,ROAD,RD", "RD HIGH", "RD HIGH"},
        {"S,E,ROAD,RD", "RD", "RD"},
        {"S,P,AVENUE,AV", "GRAND AV PARK", "GRAND AVENUE PARK"},
        {"S,P,AVENUE,AV", "G AV PARK", "G AV PARK"},
        {"S,P,AVENUE,AV", "GRAND2 AV PARK", "GRAND2 AV PARK"},
        {"S,P,AVENUE,AV", "GRAND AV PARK 2", "GRAND AV PARK 2"},
        {"S,P,AVENUE,AV", "GRAND AV", "GRAND AV"},
        {"S,D,STRASSE,STR", "HAUPTSTR", "HAUPTSTRASSE"},
        {"S,D,STRASSE,STR", "HAUPTSTR 5", "HAUPTSTRASSE 5"},
        {"S,D,STRASSE,STR", "STR HAUPT", "STR HAUPT"},
        {"S,D,STRASSE,STR", "HAUPTSTRX", "HAUPTSTRX"},
        {"S,SM,DE,D", "RUE D PAIX", "RUE DE PAIX"},
        {"S,S,DE,D", "RUE D PAIX", "RUE D PAIX"},           // M needs its letter
        {"S,SM,DE,D", "RUE D", "RUE D"},
    };
    for (const Row &row : rows) {
        CountryData *cd = Prepared(std::string("Filters=") + row.filter + "\n");
        ASSERT_NE(cd, nullptr);
        Locator(cd, "North", "West End");
        EXPECT_EQ(Remove(cd, row.input).text, row.text) << row.filter << " on " << row.input;
    }
}

// "#" and "$" capture runs that the replacement writes back (as input text,
// so they stay in the remainder); PO box words skip dots and blanks.
TEST_F(CdfPrepTest, WildcardsAndPOBoxWordsMatchRunsAndDots) {
    struct Row {
        const char *filter;
        const char *input;
        const char *text;
        const char *remainder;
    };
    const Row rows[] = {
        {"P,S,NO #,N#", "N12 HIGH", "NO 12 HIGH", "12 HIGH"},
        {"P,S,NO #,N#", "N12A HIGH", "N12A HIGH", "N12A HIGH"},      // digits only ...
        {"P,S,NO #,N# HIGH", "N12A HIGH", "NO 12A", "12A"},         // ... unless a blank follows "#"
        {"P,S,NO #,N#", "NX HIGH", "NX HIGH", "NX HIGH"},
        {"L,T,SAINT $,ST-$", "ST-JOHN", "SAINT JOHN", "JOHN"},
        {"B,T,PO BOX,P O BOX", "P.O. BOX 12", "PO BOX 12", "12"},
        {"B,T,PO BOX,P O BOX", "P. O.BOX. 12", "PO BOX 12", "12"},
        {"B,T,PO BOX,P O BOX", "POBOX 12", "PO BOX 12", "12"},
        {"P,T,FLAT,FL", "F.L 12", "F.L 12", "F L 12"},              // dots count outside PO box words
    };
    for (const Row &row : rows) {
        CountryData *cd = Prepared(std::string("Filters=") + row.filter + "\n");
        ASSERT_NE(cd, nullptr);
        const PrepRemoved r = Remove(cd, row.input);
        EXPECT_EQ(r.text, row.text) << row.filter << " on " << row.input;
        EXPECT_EQ(r.remainder, row.remainder) << row.filter << " on " << row.input;
    }
}

// The first replacing filter gives the object; filters are tried longest
// word first, each over the whole text.
TEST_F(CdfPrepTest, TheFirstReplacingFilterGivesTheObject) {
    CountryData *cd = Prepared("Filters=P101,T,FLAT,FLT\n+S2,E,ROAD,RD\n");
    ASSERT_NE(cd, nullptr);
    const PrepRemoved r = Remove(cd, "FLT 3 HIGH RD");
    EXPECT_EQ(r.text, "FLAT 3 HIGH ROAD");
    EXPECT_EQ(r.object, 0u);
    EXPECT_EQ(r.levelMask, 1u);
    EXPECT_EQ(r.itemMask, 1u);
    EXPECT_EQ(r.remainder, "3 HIGH");
}

// Each substitution is recorded with its start and length in the final
// text and the input position of the replaced text; a later replacement
// before an entry moves its start.
TEST_F(CdfPrepTest, TheSubstitutionListRecordsEachReplacement) {
    CountryData *cd = Prepared("Filters=S,E,STREET,STR\n+P,T,FLAT,FL\n");
    ASSERT_NE(cd, nullptr);
    PrepListOwner owner;
    const PrepRemoved r = Remove(cd, "FL 3 HIGH STR", 1, 0, {}, 1, &owner.list);
    EXPECT_EQ(r.text, "FLAT 3 HIGH STREET");
    ASSERT_EQ(owner.list.dwCount, 2u);
    EXPECT_EQ(owner.list.dwCapacity, 10u);
    const KTCDFSubstitution &street = owner.list.ptEntries[0];
    EXPECT_STREQ(street.sText, "STR");
    EXPECT_EQ(street.dwStart, 12u);
    EXPECT_EQ(street.dwLength, 6u);
    EXPECT_EQ(street.dwInputPosition, 10u);
    const KTCDFSubstitution &flat = owner.list.ptEntries[1];
    EXPECT_STREQ(flat.sText, "FL");
    EXPECT_EQ(flat.dwStart, 0u);
    EXPECT_EQ(flat.dwLength, 4u);
    EXPECT_EQ(flat.dwInputPosition, 0u);

    // A second call appends; its entries' input positions are its own.
    const PrepRemoved again = Remove(cd, "2 STR", 1, 0, {}, 1, &owner.list);
    EXPECT_EQ(again.text, "2 STREET");
    ASSERT_EQ(owner.list.dwCount, 3u);
    EXPECT_EQ(owner.list.ptEntries[2].dwStart, 2u);
    EXPECT_EQ(owner.list.ptEntries[2].dwInputPosition, 2u);
    EXPECT_EQ(owner.list.ptEntries[0].dwStart, 12u);
}

// A later replacement inside an earlier one: the earlier entry stretches
// over it and stays within the text.
TEST_F(CdfPrepTest, AnEntryCoversALaterReplacementInsideIt) {
    CountryData *cd = Prepared("Filters=P,T,FLAT,FLT\n+S,D,ATTE,AT\n");
    ASSERT_NE(cd, nullptr);
    PrepListOwner owner;
    const PrepRemoved r = Remove(cd, "FLT 3", 1, 0, {}, 1, &owner.list);
    EXPECT_EQ(r.text, "FLATTE 3");
    ASSERT_EQ(owner.list.dwCount, 2u);
    EXPECT_EQ(owner.list.ptEntries[0].dwStart, 0u);
    EXPECT_EQ(owner.list.ptEntries[0].dwLength, 6u);
    EXPECT_EQ(owner.list.ptEntries[1].dwStart, 2u);
    EXPECT_EQ(owner.list.ptEntries[1].dwLength, 4u);
    EXPECT_EQ(owner.list.ptEntries[1].dwInputPosition, 0u);
}

TEST_F(CdfPrepTest, TheSubstitutionListGrowsByTenEntries) {
    CountryData *cd = Prepared("Filters=P,T,FLAT,FL\n");
    ASSERT_NE(cd, nullptr);
    PrepListOwner owner;
    std::string input;
    for (int n = 0; n < 11; ++n) input += "FL ";
    const PrepRemoved r = Remove(cd, input, 1, 0, {}, 1, &owner.list);
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(owner.list.dwCount, 11u);
    EXPECT_EQ(owner.list.dwCapacity, 20u);
    EXPECT_EQ(owner.list.ptEntries[10].dwStart, 50u);
    EXPECT_EQ(owner.list.ptEntries[10].dwInputPosition, 30u);
}

// A replacement that would take the text past 255 characters is not made
// and counts as rejected; one that reaches exactly 255 is made.
TEST_F(CdfPrepTest, AReplacementNeverTakesTheTextPast255Characters) {
    CountryData *cd = Prepared("Filters=S,E,STREET,ST\n");
    ASSERT_NE(cd, nullptr);
    const std::string tooLong = std::string(252, 'A') + " ST";
    PrepListOwner owner;
    const PrepRemoved refused = Remove(cd, tooLong, 1, 0, {}, 1, &owner.list);
    EXPECT_EQ(refused.status, KT_OK);
    EXPECT_EQ(refused.text, tooLong);
    EXPECT_EQ(refused.object, kRemoveNone);
    EXPECT_EQ(owner.list.dwCount, 0u);

    const std::string fits = std::string(248, 'A') + " ST";
    const PrepRemoved made = Remove(cd, fits, 1);
    EXPECT_EQ(made.text, std::string(248, 'A') + " STREET");
    EXPECT_EQ(made.text.size(), 255u);
    EXPECT_EQ(made.object, 3u);
}

// The outputs' punctuation: the separator replaces a blank before it,
// RetainPunctuation characters stay, others become one blank, trailing
// blanks and commas go, diacritics go; RemovePunctuation makes the
// normalised form the text.
TEST_F(CdfPrepTest, PunctuationIsNormalisedInTheRemainderAndOnRequestInTheText) {
    CountryData *cd = Prepared("");
    ASSERT_NE(cd, nullptr);
    Retain(cd, '&', "&");
    PrepRemoved r = Remove(cd, "SMITH & JONES , CAF\xC9 -- LTD.,", 1);
    EXPECT_EQ(r.text, "SMITH & JONES , CAF\xC9 -- LTD.,");
    EXPECT_EQ(r.remainder, "SMITH & JONES, CAFE LTD");
    EXPECT_EQ(r.search, "SMITH & JONES, CAFE LTD");

    cd->tSettings.bRemovePunctuation = 1;
    r = Remove(cd, "SMITH & JONES , CAF\xC9 -- LTD.,", 1);
    EXPECT_EQ(r.text, "SMITH & JONES, CAFE LTD");

    cd->tSettings.iItemSeparator = '/';
    r = Remove(cd, "A ,B / C", 1);
    EXPECT_EQ(r.text, "A B/ C");
}

// PO box names: the outputs, the rebuilt text and the flags that make the
// remainder "-#"; the candidates are reduced to PO box elements of the
// name's type.
TEST_F(CdfPrepTest, POBoxNamesAreRecognisedAtTheStart) {
    CountryData *cd = Prepared("POBoxName=PO BOX\n+Post Office Box#POB\n+P.O. BOX\n+LOCKED BAG@\n"
                               "POBoxMatch=0\n+0\n+1\n");
    ASSERT_NE(cd, nullptr);
    struct Row {
        const char *input;
        const char *text;
        uint32_t index;
        uint32_t typeMask;
        const char *remainder;
    };
    const Row rows[] = {
        {"PO BOX 0012", "12", 0, 1, "PO BOX 0012"},
        {"po box", "", 0, 1, "po box"},                    // a plain name alone keeps the remainder
        {"POB", "", 1, 2, "-#"},                           // an alias alone
        {"POB 7", "7", 1, 2, "POB 7"},
        {"P.O. BOX 5, SMITHTOWN", "5 SMITHTOWN", 2, 5, "P O BOX 5, SMITHTOWN"},
        {"LOCKED BAGS 9", "S 9", 3, 8, "LOCKED BAGS 9"},   // a prefix name begins the words
        {"LOCKED BAG", "", 3, 8, "-#"},                   // a name that is not plain, alone
        {"HIGH STREET", "HIGH STREET", kRemoveNone, kRemoveNone, "HIGH STREET"},
        {"12 PO BOX", "12 PO BOX", kRemoveNone, kRemoveNone, "12 PO BOX"},
        {"POBOX 12", "12", 0, 1, "POBOX 12"},               // compared without blanks
    };
    for (const Row &row : rows) {
        const PrepRemoved r = Remove(cd, row.input, 1);
        EXPECT_EQ(r.text, row.text) << row.input;
        EXPECT_EQ(r.poBoxIndex, row.index) << row.input;
        EXPECT_EQ(r.itemMask, row.typeMask) << row.input;
        EXPECT_EQ(r.object, row.index == kRemoveNone ? kRemoveNone : 5u) << row.input;
        EXPECT_EQ(r.levelMask, row.index == kRemoveNone ? kRemoveNone : 1u) << row.input;
        EXPECT_EQ(r.remainder, row.remainder) << row.input;
    }
}

TEST_F(CdfPrepTest, APOBoxNameReducesTheCandidatesToItsType) {
    CountryData *cd = Prepared("POBoxName=PO BOX\n+LOCKED BAG\n");
    ASSERT_NE(cd, nullptr);
    const std::vector<OLT> candidates = {{5, 0, 0}, {5, 0, 1}, {5, 1, 0}, {3, 0, 0}};

    PrepRemoved r = Remove(cd, "PO BOX 3", 1, 0x28, candidates);
    EXPECT_EQ(r.object, 5u);
    EXPECT_EQ(r.itemMask, 1u);
    EXPECT_EQ(r.mask, 0x20u);
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_EQ(r.candidates[0].wTag, 0u);

    // Without a candidate of the name's type the outputs stay unset.
    r = Remove(cd, "LOCKED BAG 3", 1, 0x28, {{5, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(r.object, kRemoveNone);
    EXPECT_EQ(r.poBoxIndex, kRemoveNone);
    EXPECT_EQ(r.mask, 0x28u);
    EXPECT_EQ(r.candidates.size(), 2u);

    // A mask without the PO box bit looks for no PO box name.
    r = Remove(cd, "PO BOX 3", 1, 0x8, {{3, 0, 0}});
    EXPECT_EQ(r.text, "PO BOX 3");
    EXPECT_EQ(r.object, kRemoveNone);
}

// The edge cases of input pre-processing, one row each.
TEST_F(CdfPrepTest, EdgeCasesOfInputPreprocessing) {
    struct Row {
        const char *name;
        const char *keys;
        const char *longIso;
        const char *input;
        uint64_t kind;
        const char *text;
        uint32_t object;
        uint32_t index;
        const char *remainder;
    };
    const Row rows[] = {
        {"kind 0, no candidates: only trailing blanks go", "Filters=S,E,ST,STREET\n", "TST", "HIGH STREET   ", 0,
         "HIGH STREET", kRemoveNone, kRemoveNone, "HIGH STREET"},
        {"FRX: a PO box filter replaces but gives no object", "Filters=B,T,PO BOX,BP\n", "FRX", "BP 12", 1, "PO BOX 12",
         kRemoveNone, kRemoveNone, "12"},
        {"elsewhere the PO box filter gives its object", "Filters=B,T,PO BOX,BP\n", "TST", "BP 12", 1, "PO BOX 12", 5,
         kRemoveNone, "12"},
        {"a lone alias PO box name", "POBoxName=Post Office Box#PO BOX\n", "TST", "PO BOX", 1, "", 5, 0, "-#"},
    };
    for (const Row &row : rows) {
        CountryData *cd = Prepared(row.keys);
        ASSERT_NE(cd, nullptr);
        KTStrCpyMax(cd->sLongISOCode, row.longIso, sizeof cd->sLongISOCode);
        const PrepRemoved r = Remove(cd, row.input, row.kind);
        EXPECT_EQ(r.status, KT_OK) << row.name;
        EXPECT_EQ(r.text, row.text) << row.name;
        EXPECT_EQ(r.object, row.object) << row.name;
        EXPECT_EQ(r.poBoxIndex, row.index) << row.name;
        EXPECT_EQ(r.remainder, row.remainder) << row.name;
    }
}

// As a host makes the handle: the model, then the verification settings
// (creation flag 0x100), which bring the separator, the retained
// punctuation, the locators and RemovePunctuation from the country data.
TEST_F(CdfPrepTest, AHandleCreatedWithTheVerificationSettingsUsesThem) {
    kt::test::IniText cdf(
        "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
        "AddressLine1=S11\nStreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\nPOBoxLevels=1,1\n+Box\n"
        "Filters=S2,E,ROAD,RD\nPOBoxName=PO BOX\nItemSeparator=47\nRetainPunctuation=&\n"
        "Locators=E,North,West End\nRemovePunctuation=1\n");
    CountryData *cd = CreateLoaded(cdf, "TST", nullptr, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd, cdf.get(), ""), KT_OK);
    PrepRemoved r = Remove(cd, "SMITH & CO HIGH RD NORTH , X/Y", 1);
    EXPECT_EQ(r.text, "SMITH & CO HIGH RD NORTH X/Y");
    EXPECT_EQ(r.object, kRemoveNone);
    r = Remove(cd, "HIGH RD NORTH", 1);
    EXPECT_EQ(r.text, "HIGH ROAD NORTH");
    EXPECT_EQ(r.object, 3u);
    EXPECT_EQ(r.itemMask, 2u);
    EXPECT_EQ(r.remainder, "HIGH NORTH");
    r = Remove(cd, "PO BOX 7", 1);
    EXPECT_EQ(r.text, "7");
    EXPECT_EQ(r.poBoxIndex, 0u);
}

// Running out of memory while the substitution list grows: -1001, the text
// keeps the input, and the list keeps what it held.
class CdfPrepMemory : public kt::test::PlainAllocatorTest<CdfPrepTest> {};

TEST_F(CdfPrepMemory, AListThatCannotGrowFailsTheCall) {
    CountryData *cd = Prepared("Filters=S,E,STREET,ST\n");
    ASSERT_NE(cd, nullptr);
    PrepListOwner owner;
    gdwMaxMemBytes = gdwUsedMemBytes;
    const PrepRemoved r = Remove(cd, "HIGH ST", 1, 0, {}, 1, &owner.list);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(r.status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(r.text, "HIGH ST");
    EXPECT_EQ(owner.list.dwCount, 0u);
    EXPECT_EQ(owner.list.ptEntries, nullptr);
}

// Without a substitution list the pre-processing allocates nothing: with
// the plain allocator every block would come from the heap, which is
// closed here, and every path (filters of each position letter, locators,
// retained punctuation, search filters, PO box names, postcode templates)
// still answers as before.
TEST_F(CdfPrepMemory, WithoutAListTheCallsAllocateNothing) {
    CountryData *cd = Prepared("Filters=S,E,STREET,ST\n+P,S,FLAT,FLT\n+S,P,AVENUE,AV\n+B,T,PO BOX,P O BOX\n"
                               "SearchFilters=S,E,ST,STREET\nPOBoxName=PO BOX\n+Post Office Box#POB\n"
                               "SpotPostcode=ANNA\n");
    ASSERT_NE(cd, nullptr);
    Retain(cd, '&', "AND");
    Locator(cd, "North", "West End");
    cd->tSettings.bRemovePunctuation = 1;
    gdwMaxMemBytes = gdwUsedMemBytes;
    const PrepRemoved street = Remove(cd, "FLT 3 HIGH ST NORTH", 1, 0x9, {{3, 0, 0}, {0, 0, 0}});
    const PrepRemoved box = Remove(cd, "P.O. BOX 0012 & CO", 1);
    const PrepRemoved alias = Remove(cd, "POB", 1);
    char postcode[8];
    const int isPostcode = KTCDF_IsPostcode(cd, "a12b", postcode, sizeof postcode, nullptr, nullptr);
    char cleaned[32];
    CleanInputString(cd, "-a & b", cleaned, sizeof cleaned);
    char work[256] = "FLT 9";
    const OLT premise = {0, 0, 0};
    const StatusCode preprocessed = KTCDF_PreprocessWords(cd, work, work, sizeof work, 1, &premise);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(street.status, KT_OK);
    EXPECT_EQ(street.text, "FLAT 3 HIGH STREET NORTH");
    EXPECT_EQ(street.search, "FLAT 3 HIGH ST NORTH");
    EXPECT_EQ(box.text, "12  CO");
    EXPECT_EQ(alias.remainder, "-#");
    EXPECT_EQ(isPostcode, 1);
    EXPECT_STREQ(postcode, "A12B");
    EXPECT_STREQ(cleaned, "A AND B");
    EXPECT_EQ(preprocessed, KT_OK);
    EXPECT_STREQ(work, "FLAT 9");
}

}  // namespace
