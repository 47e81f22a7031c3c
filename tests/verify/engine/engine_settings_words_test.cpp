// The word lists and name resources of the initialise request as the
// engine takes them from a body: sorted and as-sent lists, the France-only
// sections, keyword markers, pair lists (split at the first comma, long
// entries kept whole), secondary information with its two counts, titles
// with genders, filters, failures that end the reading, and the release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_countries.h"
#include "kt_list.h"
#include "kt_status_engine.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/list_contents.h"
#include "support/memory_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_words.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineWordSettings;
using kt::engine::FuzzyResourceWordList;
using kt::engine::ResourceWordList;
using kt::vrc::InitialiseRecord;

// The country used by the tests that need no France sections, since a body for it leaves those
// sections out.
constexpr uint16_t kWordsTestGBR = KT_ENGINE_COUNTRY_GBR;

// Frees in two steps whose order matters: ReleaseEngineInstance first gives back what the instance
// holds, then delete removes the object itself. Deleting first would leave the release working on
// a dead object. The memory tests call it directly on a plain pointer.
struct WordsTestInstanceRelease {
    void operator()(EngineInstance *instance) const {
        kt::engine::ReleaseEngineInstance(instance);
        delete instance;
    }
};
using WordsTestInstance = std::unique_ptr<EngineInstance, WordsTestInstanceRelease>;

// A null entry is shown as "<null>" because a std::string must not be built from a null pointer,
// and a list whose reading was cut short has its full count with null entries behind the last one
// read.
std::vector<std::string> WordsOf(const ResourceWordList &list) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < list.count; ++i) out.emplace_back(list.words[i] != nullptr ? list.words[i] : "<null>");
    return out;
}

// The distances are an array parallel to the words, so their length is the count of the inner
// list.
std::vector<uint32_t> DistancesOf(const FuzzyResourceWordList &list) {
    return std::vector<uint32_t>(list.distances, list.distances + list.list.count);
}

// The record as the engine reads it from the body the client writes.
InitialiseRecord WordsTestRoundTrip(const InitialiseRecord &record) {
    // Encoding and decoding are checked with EXPECT and not ASSERT, because ASSERT returns without
    // a value and so only works in a function that returns void. A failure is still reported, and
    // the caller goes on with whatever was decoded.
    kt::vrc::SendBuffer buffer;
    EXPECT_EQ(kt::vrc::EncodeInitialiseBody(record, buffer), KT_OK);
    InitialiseRecord decoded;
    uint32_t failed = 0;
    // The decoder reports the section it stopped at through the last argument, which makes a
    // failed round trip traceable.
    EXPECT_TRUE(kt::vrc::DecodeInitialiseBody(buffer.Data(), buffer.Position(), decoded, &failed))
        << "section " << failed;
    return decoded;
}

// A free function, so that the memory tests can use it too, although their fixture does not derive
// from EngineSettingsWords. The number of result rules depends on the country, so engineCountry
// must be chosen here and not changed on a finished record.
InitialiseRecord WordsTestRecord(uint16_t engineCountry) {
    InitialiseRecord r;
    r.countryCode = engineCountry == kt::vrc::kInitCountryFRX ? "FRX" : "GBR";
    r.engineCountry = engineCountry;
    r.resultRules.resize(engineCountry == kt::vrc::kInitCountryFRX ? kt::vrc::kInitResultRulesFRX
                                                                    : kt::vrc::kInitResultRules);
    return r;
}

// Holds the one instance a test looks at. Each Apply replaces it, so references, lists and
// pointers taken from the previous instance dangle from then on and have to be fetched again.
class EngineSettingsWords : public kt::test::KernelTest {
protected:
    // The instance goes back to the allocator before the kernel stops.
    void TearDown() override {
        instance_.reset();
        KernelTest::TearDown();
    }

    static InitialiseRecord Record(uint16_t engineCountry) { return WordsTestRecord(engineCountry); }

    // Writes the record as a body, reads the body back as the engine does
    // and applies the group to a fresh instance.
    StatusCode Apply(const InitialiseRecord &record) {
        // The decoded record dies when this method returns, while the tests read the lists later.
        // The checks therefore hold only if the instance keeps its own copies of the texts.
        const InitialiseRecord decoded = WordsTestRoundTrip(record);
        // The braces value-initialise the instance. ApplyWordLists frees the lists it replaces, so
        // it has to find null pointers here and not leftover memory.
        instance_.reset(new EngineInstance{});
        return kt::engine::ApplyWordLists(instance_.get(), decoded);
    }

    // Needs an earlier Apply in the same test, because instance_ is null until then.
    EngineWordSettings &Words() { return instance_->words; }

    WordsTestInstance instance_;
};

// ---- Word lists: sorted ones, those kept as sent, and where they live --------

struct WordsListCase {
    const char *name;
    // Puts the sent texts into the one record field under test and leaves the other lists empty.
    std::function<void(InitialiseRecord &, const kt::vrc::InitTextList &)> set;
    // Returns the stored list by reference. The lambdas spell out their return type for this
    // reason: a deduced type would be a copy, and the reference handed on would point to a
    // temporary.
    std::function<const ResourceWordList &(EngineInstance &)> get;
    // False for the titles, whose genders sit in a parallel array: sorting the texts alone would
    // give a title the gender of another one.
    bool sorted;
};

TEST_F(EngineSettingsWords, WordListsAreSortedCaseInsensitivelyOrKeptAsSent) {
    using R = InitialiseRecord;
    using I = EngineInstance;
    // The first two lists live in the instance's settings and the others in its words, which is
    // why the getters take the whole instance.
    const std::vector<WordsListCase> cases = {
        {"street descriptors for searching", [](R &r, auto t) { r.searchStreetDesc = t; },
         [](I &i) -> const ResourceWordList & { return i.settings.streetDescSearch; }, true},
        {"premise search forms", [](R &r, auto t) { r.searchPremise = t; },
         [](I &i) -> const ResourceWordList & { return i.settings.premSearchForms; }, true},
        {"street descriptors for post-processing", [](R &r, auto t) { r.postStreetDesc = t; },
         [](I &i) -> const ResourceWordList & { return i.words.streetDescPost; }, true},
        {"clean street", [](R &r, auto t) { r.cleanStreetResources = t; },
         [](I &i) -> const ResourceWordList & { return i.words.cleanStreet; }, true},
        {"premise suffixes", [](R &r, auto t) { r.postPremiseSuffix = t; },
         [](I &i) -> const ResourceWordList & { return i.words.premSuffixPost; }, true},
        {"care-of prefixes", [](R &r, auto t) { r.careOfPrefixes = t; },
         [](I &i) -> const ResourceWordList & { return i.words.careOfPrefixes; }, true},
        {"street prepositions", [](R &r, auto t) { r.streetPrepositions = t; },
         [](I &i) -> const ResourceWordList & { return i.words.streetPrepositions; }, true},
        {"name postfixes", [](R &r, auto t) { r.namePostfixes = t; },
         [](I &i) -> const ResourceWordList & { return i.words.namePostfixes; }, true},
        {"surname prefixes", [](R &r, auto t) { r.surnamePrefixes = t; },
         [](I &i) -> const ResourceWordList & { return i.words.surnamePrefixes; }, true},
        {"server-side filters", [](R &r, auto t) { r.streetFilters = t; },
         [](I &i) -> const ResourceWordList & { return i.words.serverFilters; }, true},
        {"titles",
         [](R &r, auto t) {
             // Titles are sent as pairs, so each text gets a gender here; only the order of the
             // texts is checked in this test.
             for (const std::string &title : t) r.titles.push_back({title, "M"});
         },
         [](I &i) -> const ResourceWordList & { return i.words.titles; }, false},
    };
    // Equal texts ignoring case keep the order they came in.
    const kt::vrc::InitTextList sent = {"road", "Avenue", "ST", "avenue", "Close"};
    // Ordered without regard to case, "road" comes before "ST"; a plain byte order would put all
    // the capitals first and give Avenue, Close, ST, avenue, road. "Avenue" was sent second and
    // "avenue" fourth, so they stay in that order.
    const std::vector<std::string> sorted = {"Avenue", "avenue", "Close", "road", "ST"};
    for (const WordsListCase &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record = Record(kWordsTestGBR);
        c.set(record, sent);
        ASSERT_EQ(Apply(record), KT_OK);
        const ResourceWordList &list = c.get(*instance_);
        EXPECT_EQ(WordsOf(list), c.sorted ? sorted : std::vector<std::string>(sent.begin(), sent.end()));
        // Sorted lists answer the halving search.
        if (c.sorted) {
            // Each word is asked for in another case than at least one stored text. The expected 1
            // means found and is not a position: "road" sits at index 3 and still gives 1.
            for (const char *word : {"ROAD", "st", "close", "AVENUE"}) {
                EXPECT_EQ(kt::engine::SeekResource(list.count, list.words, word), 1) << word;
            }
        }
    }
}

TEST_F(EngineSettingsWords, FuzzyListsKeepOrderAndEditDistances) {
    InitialiseRecord record = Record(kWordsTestGBR);
    // The words are sent in falling order, so any sorting would show. Order matters because word
    // and distance belong together by index: STREET with 2, AVENUE with 1, ROAD with 0.
    record.fuzzyStreetDesc = {{"STREET", 2}, {"AVENUE", 1}, {"ROAD", 0}};
    record.fuzzyPremise = {{"HOUSE", 1}};
    // A sort ignoring case would swap "b" and "A". The distances 0 and 65535, the ends of the
    // unsigned 16-bit range, must both arrive unchanged.
    record.fuzzyPremiseSuffix = {{"b", 0}, {"A", 65535}};
    ASSERT_EQ(Apply(record), KT_OK);
    EXPECT_EQ(WordsOf(Words().streetDescFuzzy.list), (std::vector<std::string>{"STREET", "AVENUE", "ROAD"}));
    EXPECT_EQ(DistancesOf(Words().streetDescFuzzy), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(WordsOf(Words().premFuzzy.list), (std::vector<std::string>{"HOUSE"}));
    EXPECT_EQ(WordsOf(Words().premSuffixFuzzy.list), (std::vector<std::string>{"b", "A"}));
    EXPECT_EQ(DistancesOf(Words().premSuffixFuzzy), (std::vector<uint32_t>{0, 65535}));
    // An empty list has no arrays.
    EXPECT_EQ(Words().premPost.count, 0u);
    EXPECT_EQ(Words().premPost.words, nullptr);
}

TEST_F(EngineSettingsWords, SortKeepsEqualTextsInOrder) {
    // Two pairs of texts that are equal when case is ignored, "b" with "B" and "A" with "a", sent
    // interleaved.
    std::string a = "b", b = "A", c = "a", d = "B";
    // The sort rearranges the pointers and leaves the characters where they are. The checks below
    // compare addresses, so they show which string landed where: the two forms of "a" come first,
    // in the order sent, then the two forms of "b".
    char *texts[] = {a.data(), b.data(), c.data(), d.data()};
    kt::engine::SortResourceTexts(texts, 4);
    EXPECT_EQ(texts[0], b.data());
    EXPECT_EQ(texts[1], c.data());
    EXPECT_EQ(texts[2], a.data());
    EXPECT_EQ(texts[3], d.data());
}

// ---- France-only sections -----------------------------------------------------

void WordsTestFillFrance(InitialiseRecord &r) {
    // The plain lists of two words are sent out of alphabetical order so that sorting can be seen,
    // the keywords end in markers, and the pair entries each hold a comma.
    r.postLieuDit = {"LIEU DIT", "HAMEAU"};
    r.fuzzyLieuDit = {{"LIEUDIT", 1}};
    r.postIndustrialArea = {"ZI", "ZA"};
    r.fuzzyIndustrialArea = {{"ZONE", 1}};
    r.postNonPAF = {"RESIDENCE"};
    r.fuzzyNonPAF = {{"RESID", 2}};
    r.line2SubPremKeywords = {"APT*"};
    r.fuzzyLine2SubPremKeywords = {{"APPART?", 1}};
    r.line3SubPremKeywords = {"BAT#"};
    r.fuzzyLine3SubPremKeywords = {{"BATIMENT^", 2}};
    r.keywordsToExpand = {"BD,BOULEVARD"};
    r.frenchPrepositionForms = {"DU", "DE"};
    r.retentionExclusionWords = {"LE"};
    r.subPremOrdinals = {"1ER,PREMIER"};
    r.ordinalSuffixMappings = {"EME,E"};
}

TEST_F(EngineSettingsWords, OnlyAFranceRequestCarriesTheFranceSections) {
    // The other country's body holds none of them: the secondary
    // information follows the premise suffixes directly.
    InitialiseRecord gbr = Record(kWordsTestGBR);
    // The France lists are filled on purpose, so that their absence after the round trip comes
    // from the country and not from an empty record.
    WordsTestFillFrance(gbr);
    gbr.fuzzyPremiseSuffix = {{"BIS", 1}};
    gbr.secInfoFull = {"FNFLAT"};
    gbr.secInfoComplete = {"0  FLAT"};
    gbr.careOfPrefixes = {"C/O"};
    ASSERT_EQ(Apply(gbr), KT_OK);
    const EngineWordSettings &w = Words();
    // Count and pointer are both checked, as an absent section must leave neither a length nor an
    // array behind.
    for (const ResourceWordList *list : {&w.lieuDitPost, &w.lieuDitFuzzy.list, &w.industrialAreaPost,
                                         &w.industrialAreaFuzzy.list, &w.nonPAFPost, &w.nonPAFFuzzy.list,
                                         &w.line2SubPremKeywords.list, &w.line2SubPremKeywordsFuzzy.list.list,
                                         &w.line3SubPremKeywords.list, &w.line3SubPremKeywordsFuzzy.list.list,
                                         &w.frenchPrepositionForms, &w.retentionExclusionWords}) {
        EXPECT_EQ(list->count, 0u);
        EXPECT_EQ(list->words, nullptr);
    }
    EXPECT_EQ(w.keywordsToExpand.count, 0u);
    EXPECT_EQ(w.subPremOrdinals.count, 0u);
    EXPECT_EQ(w.ordinalSuffixMappings.count, 0u);
    // These two sections come after the place of the France ones. Had writer and reader disagreed
    // about which sections the body holds, the texts here would be read from the wrong position.
    EXPECT_EQ(kt::test::Strings(w.secInfoFull), (std::vector<std::string>{"FNFLAT"}));
    EXPECT_EQ(WordsOf(w.careOfPrefixes), (std::vector<std::string>{"C/O"}));

    InitialiseRecord frx = Record(kt::vrc::kInitCountryFRX);
    WordsTestFillFrance(frx);
    frx.careOfPrefixes = {"C/O"};
    ASSERT_EQ(Apply(frx), KT_OK);
    // Taken anew, because the second Apply destroyed the instance that w refers to.
    const EngineWordSettings &f = Words();
    EXPECT_EQ(WordsOf(f.lieuDitPost), (std::vector<std::string>{"HAMEAU", "LIEU DIT"}));
    EXPECT_EQ(WordsOf(f.lieuDitFuzzy.list), (std::vector<std::string>{"LIEUDIT"}));
    EXPECT_EQ(WordsOf(f.industrialAreaPost), (std::vector<std::string>{"ZA", "ZI"}));
    EXPECT_EQ(DistancesOf(f.nonPAFFuzzy), (std::vector<uint32_t>{2}));
    // The trailing marker of "APT*" is cut from the text and kept as a flag, as "BATIMENT^" shows
    // for the fuzzy list below.
    EXPECT_EQ(WordsOf(f.line2SubPremKeywords.list), (std::vector<std::string>{"APT"}));
    EXPECT_EQ(WordsOf(f.line3SubPremKeywordsFuzzy.list.list), (std::vector<std::string>{"BATIMENT"}));
    EXPECT_EQ(f.line3SubPremKeywordsFuzzy.flags[0], kt::engine::kKeywordCaret);
    EXPECT_EQ(WordsOf(f.frenchPrepositionForms), (std::vector<std::string>{"DE", "DU"}));
    EXPECT_STREQ(f.keywordsToExpand.values[0], "BOULEVARD");
    EXPECT_STREQ(f.ordinalSuffixMappings.keys[0], "EME");
    EXPECT_EQ(WordsOf(f.careOfPrefixes), (std::vector<std::string>{"C/O"}));
}

// ---- Keyword markers ------------------------------------------------------------

enum class WordsKeywordList { Line2, Line2Fuzzy, Line3, Line3Fuzzy };

struct WordsKeywordCase {
    WordsKeywordList list;
    const char *sent;
    const char *stored;
    // The bits of all the markers cut from the end, combined.
    uint32_t flags;
};

TEST_F(EngineSettingsWords, KeywordMarkersBecomeFlags) {
    const std::vector<WordsKeywordCase> cases = {
        {WordsKeywordList::Line2, "FLAT*!", "FLAT", 7},
        {WordsKeywordList::Line2, "A$", "A", 0x20},
        {WordsKeywordList::Line2, "B&~", "B", 0xc0},
        {WordsKeywordList::Line2, "*?", "", 3},
        {WordsKeywordList::Line2, "A*B", "A*B", 0},
        {WordsKeywordList::Line2, "C#^", "C", 0x18},
        {WordsKeywordList::Line3, "A$", "A$", 0},
        {WordsKeywordList::Line3, "ESC!", "ESC", 6},
        {WordsKeywordList::Line3, "X$*", "X$", 1},
        {WordsKeywordList::Line2Fuzzy, "APPT~", "APPT~", 0},
        {WordsKeywordList::Line2Fuzzy, "APPT*#", "APPT", 9},
        {WordsKeywordList::Line3Fuzzy, "ETAGE?", "ETAGE", 2},
        {WordsKeywordList::Line3Fuzzy, "^", "", 0x10},
    };
    for (const WordsKeywordCase &c : cases) {
        SCOPED_TRACE(c.sent);
        InitialiseRecord record = Record(kt::vrc::kInitCountryFRX);
        // Only the list under test is filled. The fuzzy ones get the distance 3, which is checked
        // at the end to show that cutting the markers does not disturb it.
        switch (c.list) {
        case WordsKeywordList::Line2: record.line2SubPremKeywords = {c.sent}; break;
        case WordsKeywordList::Line3: record.line3SubPremKeywords = {c.sent}; break;
        case WordsKeywordList::Line2Fuzzy: record.fuzzyLine2SubPremKeywords = {{c.sent, 3}}; break;
        case WordsKeywordList::Line3Fuzzy: record.fuzzyLine3SubPremKeywords = {{c.sent, 3}}; break;
        }
        ASSERT_EQ(Apply(record), KT_OK);
        const EngineWordSettings &w = Words();
        const ResourceWordList *list = nullptr;
        const uint32_t *flags = nullptr;
        // Stays null for the two plain lists, which have no distances, and so skips the last check
        // for them.
        const uint32_t *distances = nullptr;
        switch (c.list) {
        case WordsKeywordList::Line2: list = &w.line2SubPremKeywords.list, flags = w.line2SubPremKeywords.flags; break;
        case WordsKeywordList::Line3: list = &w.line3SubPremKeywords.list, flags = w.line3SubPremKeywords.flags; break;
        case WordsKeywordList::Line2Fuzzy:
            list = &w.line2SubPremKeywordsFuzzy.list.list, flags = w.line2SubPremKeywordsFuzzy.flags;
            distances = w.line2SubPremKeywordsFuzzy.list.distances;
            break;
        case WordsKeywordList::Line3Fuzzy:
            list = &w.line3SubPremKeywordsFuzzy.list.list, flags = w.line3SubPremKeywordsFuzzy.flags;
            distances = w.line3SubPremKeywordsFuzzy.list.distances;
            break;
        }
        // The count and the flags pointer are asserted first because the checks below read index 0
        // of both arrays.
        ASSERT_EQ(list->count, 1u);
        ASSERT_NE(flags, nullptr);
        EXPECT_STREQ(list->words[0], c.stored);
        EXPECT_EQ(flags[0], c.flags);
        if (distances != nullptr) {
            EXPECT_EQ(distances[0], 3u);
        }
    }
}

// ---- Pair lists -------------------------------------------------------------------

struct WordsPairCase {
    std::string sent;
    // The result of the whole ApplyWordLists call, not just of this entry: one bad pair fails the
    // call.
    StatusCode status;
    std::string key;    // when the status is 0
    std::string value;  // when the status is 0
};

TEST_F(EngineSettingsWords, PairsSplitAtTheFirstCommaUpperCasedAndWhole) {
    // Both parts are longer than the 255 characters to which a secondary information entry is cut,
    // so a similar limit on pairs would be noticed.
    const std::string longKey(300, 'k');
    const std::string longValue(400, 'v');
    // Only the first comma splits, so "A,B,C" gives the key "A" and the value "B,C". An empty key
    // is accepted, as in ",R", but an empty value is not: "RUE," fails just like "RUE" without a
    // comma. Keys and values are both stored in upper case.
    const std::vector<WordsPairCase> cases = {
        {"RUE,R", KT_OK, "RUE", "R"},
        {"rue,r", KT_OK, "RUE", "R"},
        {",R", KT_OK, "", "R"},
        {"A,B,C", KT_OK, "A", "B,C"},
        {longKey + "," + longValue, KT_OK, std::string(300, 'K'), std::string(400, 'V')},
        {"RUE,", KT_ERR_VOV_INVALID_VALUE, "", ""},
        {"RUE", KT_ERR_VOV_INVALID_VALUE, "", ""},
        {"", KT_ERR_VOV_INVALID_VALUE, "", ""},
        {longKey, KT_ERR_VOV_INVALID_VALUE, "", ""},
    };
    struct Section {
        const char *invalidText;
        // Pointers to members let the same cases run against all three sections; sent names the
        // field of the record and stored the list in the instance.
        kt::vrc::InitTextList InitialiseRecord::*sent;
        kt::engine::PairList EngineWordSettings::*stored;
    };
    const std::vector<Section> sections = {
        {"VOV: Invalid ini-value for KeywordsToExpand key", &InitialiseRecord::keywordsToExpand,
         &EngineWordSettings::keywordsToExpand},
        {"VOV: Invalid ini-value for SubPremOrdinals key", &InitialiseRecord::subPremOrdinals,
         &EngineWordSettings::subPremOrdinals},
        {"VOV: Invalid ini-value for OrdinalSuffixMappings key", &InitialiseRecord::ordinalSuffixMappings,
         &EngineWordSettings::ordinalSuffixMappings},
    };
    for (const Section &section : sections) {
        for (const WordsPairCase &c : cases) {
            SCOPED_TRACE(section.invalidText + std::string(" / ") + c.sent.substr(0, 20));
            InitialiseRecord record = Record(kt::vrc::kInitCountryFRX);
            // The entry under test stands between two good ones. The first shows that earlier
            // entries are kept, the last shows whether the reading went on.
            record.*section.sent = {"FIRST,ONE", c.sent, "LAST,ONE"};
            // Secondary information and titles are read after the pair lists, so they tell whether
            // the reading continued past this section.
            record.secInfoFull = {"FNFLAT"};
            record.titles = {{"MR", "M"}};
            // The codec carries a malformed pair without complaint; it is ApplyWordLists that
            // rejects it. The half-filled instance is kept, and the next Apply or the teardown has
            // to be able to release it.
            ASSERT_EQ(Apply(record), c.status);
            const kt::engine::PairList &pairs = Words().*section.stored;
            // The count is 3 even when the second entry fails, so it is set before the entries are
            // read. Whoever walks a list after a failure must expect null keys within the count.
            ASSERT_EQ(pairs.count, 3u);
            EXPECT_STREQ(pairs.keys[0], "FIRST");
            if (c.status == KT_OK) {
                EXPECT_EQ(pairs.keys[1], c.key);
                EXPECT_EQ(pairs.values[1], c.value);
                EXPECT_STREQ(pairs.values[2], "ONE");
                EXPECT_NE(Words().secInfoFull, nullptr);
                EXPECT_EQ(Words().titles.count, 1u);
            } else {
                EXPECT_NE(kt::test::NewestErrorTexts(1).find(section.invalidText), std::string::npos);
                // The reading ended at the bad entry.
                EXPECT_EQ(pairs.keys[1], nullptr);
                EXPECT_EQ(pairs.keys[2], nullptr);
                EXPECT_EQ(Words().secInfoFull, nullptr);
                EXPECT_EQ(Words().titles.count, 0u);
            }
        }
    }
}

// ---- Secondary information ------------------------------------------------------

TEST_F(EngineSettingsWords, SecondaryInformationReadsBothCounts) {
    struct Case {
        const char *name;
        kt::vrc::InitTextList full, complete;
        // Whether the two lists exist at all. They come together: if only one was sent, the other
        // is an empty list and not a null pointer.
        bool lists;
        std::vector<std::string> storedFull, storedComplete;
    };
    // 303 characters long. The stored entry keeps the first 255, which are the three leading
    // characters and 252 of the W.
    const std::string longWord = "0  " + std::string(300, 'W');
    // The full entries stay in the order sent, while the complete ones are sorted: "0  APARTMENT"
    // comes before "0  FLAT", then the entries with 1 and 2.
    const std::vector<Case> cases = {
        {"none", {}, {}, false, {}, {}},
        {"both",
         {"FNFLAT", "LSLEVEL", "FOUNIT"},
         {"2  UNIT", "0  FLAT", "1  LEVEL", "0  APARTMENT"},
         true,
         {"FNFLAT", "LSLEVEL", "FOUNIT"},
         {"0  APARTMENT", "0  FLAT", "1  LEVEL", "2  UNIT"}},
        {"complete only", {}, {"0  FLAT"}, true, {}, {"0  FLAT"}},
        {"full only", {"FNFLAT"}, {}, true, {"FNFLAT"}, {}},
        {"long entry", {"FNFLAT"}, {longWord}, true, {"FNFLAT"}, {longWord.substr(0, 255)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record = Record(kWordsTestGBR);
        record.secInfoFull = c.full;
        record.secInfoComplete = c.complete;
        record.careOfPrefixes = {"C/O"};
        ASSERT_EQ(Apply(record), KT_OK);
        if (!c.lists) {
            EXPECT_EQ(Words().secInfoFull, nullptr);
            EXPECT_EQ(Words().secInfoComplete, nullptr);
        } else {
            ASSERT_NE(Words().secInfoFull, nullptr);
            ASSERT_NE(Words().secInfoComplete, nullptr);
            EXPECT_EQ(kt::test::Strings(Words().secInfoFull), c.storedFull);
            EXPECT_EQ(kt::test::Strings(Words().secInfoComplete), c.storedComplete);
        }
        // The sections after it are read in their place.
        EXPECT_EQ(WordsOf(Words().careOfPrefixes), (std::vector<std::string>{"C/O"}));
    }
}

// ---- Titles, genders, ScoreUnfiltered --------------------------------------------

TEST_F(EngineSettingsWords, TitlesKeepOrderWithOneGenderEach) {
    InitialiseRecord record = Record(kWordsTestGBR);
    // Only the first character of a gender is stored: "Female" becomes 'F', and an empty text
    // becomes 0. The genders match the titles by index, so DR without a gender still takes up its
    // place.
    record.titles = {{"MR", "M"}, {"DR", ""}, {"MRS", "Female"}};
    record.scoreUnfiltered = 1;
    record.streetFilters = {"WEST", "east"};
    ASSERT_EQ(Apply(record), KT_OK);
    EXPECT_EQ(WordsOf(Words().titles), (std::vector<std::string>{"MR", "DR", "MRS"}));
    ASSERT_NE(Words().titleGenders, nullptr);
    EXPECT_EQ(Words().titleGenders[0], 'M');
    EXPECT_EQ(Words().titleGenders[1], 0);
    EXPECT_EQ(Words().titleGenders[2], 'F');
    EXPECT_EQ(Words().scoreUnfiltered, 1u);
    EXPECT_EQ(WordsOf(Words().serverFilters), (std::vector<std::string>{"east", "WEST"}));

    // A fresh instance without titles: the gender array must be missing along with the words, not
    // allocated with no entries.
    ASSERT_EQ(Apply(Record(kWordsTestGBR)), KT_OK);
    EXPECT_EQ(Words().titles.count, 0u);
    EXPECT_EQ(Words().titleGenders, nullptr);
}

// ---- Release ----------------------------------------------------------------------

TEST_F(EngineSettingsWords, ReleaseFreesEverythingAndEmpties) {
    // The France country is needed here, since only its body carries the sections that
    // WordsTestFillFrance fills.
    InitialiseRecord record = Record(kt::vrc::kInitCountryFRX);
    WordsTestFillFrance(record);
    record.searchStreetDesc = {"ST"};
    record.postStreetDesc = {"ST"};
    record.fuzzyStreetDesc = {{"STREET", 1}};
    record.cleanStreetResources = {"THE"};
    record.searchPremise = {"HOUSE"};
    record.postPremise = {"HOUSE"};
    record.fuzzyPremise = {{"HOUSE", 1}};
    record.postPremiseSuffix = {"A"};
    record.fuzzyPremiseSuffix = {{"BIS", 1}};
    record.secInfoFull = {"FNFLAT"};
    record.secInfoComplete = {"0  FLAT"};
    record.careOfPrefixes = {"C/O"};
    record.streetPrepositions = {"OF"};
    record.titles = {{"MR", "M"}};
    record.namePostfixes = {"JR"};
    record.surnamePrefixes = {"VAN"};
    record.scoreUnfiltered = 1;
    record.streetFilters = {"X"};
    ASSERT_EQ(Apply(record), KT_OK);
    // Applying again replaces every list (the first ones are freed).
    ASSERT_EQ(kt::engine::ApplyWordLists(instance_.get(), WordsTestRoundTrip(record)), KT_OK);
    // Still 1 after the second application, so the lists are replaced and not added to.
    EXPECT_EQ(Words().titles.count, 1u);
    EXPECT_EQ(instance_->settings.streetDescSearch.count, 1u);

    kt::engine::ReleaseWordSettings(&Words());
    // The comparison covers the whole structure byte by byte, including scoreUnfiltered and any
    // padding. The release must therefore clear all of it, not just free the arrays. The fixture's
    // later release of the instance then finds null pointers and cannot free a list twice.
    const std::vector<unsigned char> zeros(sizeof(EngineWordSettings), 0);
    EXPECT_EQ(std::memcmp(&Words(), zeros.data(), zeros.size()), 0);
    // The instance's release frees the two search lists as well (leaks
    // would show under the sanitizer).
}

// ---- Memory failures ----------------------------------------------------------------

// The plain allocator under a heap limit, most of it taken before the
// group is applied.
class EngineSettingsWordsSqueeze : public kt::test::LimitedMemoryTest<uint64_t{4} << 20> {};

TEST_F(EngineSettingsWordsSqueeze, AFailedAllocationEndsTheReadingWithItsText) {
    struct Case {
        const char *name;
        InitialiseRecord record;
        const char *text;
        uint64_t count;  // of the street descriptors for searching afterwards
    };
    // The array of 2,000 words cannot be had; in the second case the
    // array and the first word can, the long second word cannot.
    Case tooManyWords{"array", WordsTestRecord(kWordsTestGBR),
                      "VOV: Allocating street descriptor form list for searching", 0};
    // With 8-byte pointers the array alone takes 16,000 bytes, far more than the 4,096 left free.
    // The count stays 0 because the array was not obtained.
    tooManyWords.record.searchStreetDesc.assign(2000, "ST");
    Case tooLongWord{"entry", WordsTestRecord(kWordsTestGBR), "VOV: Allocating street descriptor form for searching",
                     2};
    // The array of two pointers and the short "ST" fit into the free space, the word of 20,000
    // characters does not. The count is already 2 by then, with the second entry still null.
    tooLongWord.record.searchStreetDesc = {"ST", std::string(20000, 'W')};
    for (Case *c : {&tooManyWords, &tooLongWord}) {
        SCOPED_TRACE(c->name);
        c->record.careOfPrefixes = {"C/O"};
        // The body is written and read before the heap is filled, so that the shortage meets only
        // what ApplyWordLists allocates.
        const InitialiseRecord decoded = WordsTestRoundTrip(c->record);
        auto *instance = new EngineInstance{};
        void *hog = FillAllBut(4096);
        ASSERT_NE(hog, nullptr);
        // Checked with EXPECT so that a wrong status does not leave the test before the block that
        // fills the heap is given back.
        EXPECT_EQ(kt::engine::ApplyWordLists(instance, decoded), KT_ERR_NO_MEMORY);
        // Given back at once, so that the checks, the release and the next case run with free
        // memory again.
        KTFreeFixed(hog);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(c->text), std::string::npos) << kt::test::NewestErrorTexts(2);
        EXPECT_EQ(instance->settings.streetDescSearch.count, c->count);
        if (c->count == 2) {
            EXPECT_STREQ(instance->settings.streetDescSearch.words[0], "ST");
            EXPECT_EQ(instance->settings.streetDescSearch.words[1], nullptr);
        }
        // Nothing after the failing list was read.
        EXPECT_EQ(instance->words.careOfPrefixes.count, 0u);
        // This fixture has no member that owns the instance, so it is released by hand. That also
        // exercises the release on a list whose reading broke off, with a null entry inside its
        // count.
        WordsTestInstanceRelease()(instance);
    }
}

}  // namespace
