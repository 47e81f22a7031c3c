// The dictionary stage over a written data set and dictionary index opened
// as the engine opens them: the terms a stage makes (allowance, maximum
// edits, USA postcodes, no terms), the filters of a term, the deadline of a
// search, the recognisers by country, and the callbacks (stage results, the
// abort answer, the France record reports at every stride).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_engine_log.h"
#include "kt_mvs.h"
#include "kt_status_engine.h"
#include "kt_thread.h"
#include "kt_verify_client.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_dictionary_fixture.h"
#include "support/engine/engine_store_fixture.h"
#include "support/writers/mvs_word_index.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/settings/engine_stages.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::DictionaryState;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::test::TreeWriter;

// The allowance cases fill tokens 0 to 3, so a case with a fifth term needs this raised first.
constexpr uint32_t kDictTestTokens = 4;
// Given both to the fixture template and to the input set-up below, so that the two agree on the
// size of the map.
constexpr uint32_t kDictTestMapEntries = 32;
constexpr const char *kDictTestDate = "01/02/2024";

// root - place LONDON - postcode AB1 - street HIGH STREET (high_)
// The dictionary index holds HIGH, pointing at the street, and HIGHFIELD,
// pointing at the postcode. Token 0 is the street "HIGH STREET".
class EngineDictionary : public kt::test::EngineDictionaryTest<kDictTestTokens, kDictTestMapEntries> {
protected:
    // The store is opened from the written tree before any node's Position() is asked for, as the
    // index needs those positions. The index files are on disk when SetUp ends but not open: a
    // test calls Open with its country first, and the tests that need no index leave that out.
    void SetUp() override {
        BeginWith("Plain");
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(engine_.get(), dir_, tree_, dict_));
        ASSERT_NO_FATAL_FAILURE(kt::test::SetUpEngineStreetInput(engine_.get(), tokens_.get(), &log_,
                                                                 {.maxMapEntries = kDictTestMapEntries}));

        // Words and positions are parallel lists: entry 0 sends HIGH to the street, entry 1 sends
        // HIGHFIELD to the postcode. A word added here needs its position at the same place in the
        // other list.
        kt::test::MvsWordIndexSpec spec;
        spec.words = {"HIGH", "HIGHFIELD"};
        spec.positions = {high_.Position(), postcode_.Position()};
        const kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
        // One set of words goes out under two names, the first for the main index and the second
        // for the place index, so a country that opens both finds both.
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvx"), kDictTestDate), KT_OK);
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvb"), kDictTestDate), KT_OK);
        ASSERT_NO_FATAL_FAILURE(CreateContext());
        // Stage 0 is the only stage, which is why the tests change their stage settings in
        // stages[0].
        engine_->settings.stages.count = 1;
        engine_->settings.stages.stages[0].stage.engine = kt::engine::kStageEngineDictionary;
    }

    // The country goes into the settings before the open, because it decides whether a place index
    // is opened as well. The status is handed back unchecked, so a test can also expect the open
    // to fail.
    StatusCode Open(uint32_t country) {
        engine_->settings.country = country;
        return kt::engine::OpenMorvane(engine_.get(), context_);
    }
    // Token i of the stage: in stage 0 with the pattern and the dictionary
    // search text; the other stage marks cleared.
    EngineToken &StageToken(uint32_t i, const char *text, uint64_t pattern = 0x8) {
        EngineToken &token = tokens_[i];
        std::snprintf(token.dictSearchText, sizeof token.dictSearchText, "%s", text);
        token.objectBits = pattern;
        // A caller can take the token out of the stage again by setting stageIn to 0 on the
        // returned reference.
        token.stageIn = 1;
        token.stagePlaceLookup = 0;
        // The count only grows. After a case with tokens 0 to 3, StageToken(0, ...) leaves it at 4
        // and the old tokens 1 to 3 would still be searched, so a loop over cases sets the count
        // to 0 before it places its tokens.
        if (engine_->input.address.count <= i) engine_->input.address.count = i + 1;
        return token;
    }
    // Offers the search as many tokens as the address count says, so what StageToken has placed
    // since the last reset is what the stage sees. The status comes back as it is, since immediate
    // mode expects one other than KT_OK.
    StatusCode Search() {
        return kt::engine::MorvaneSearch(engine_.get(), tokens_.get(), engine_->input.address.count, map_, &mapCount_,
                                         0);
    }
    // A reference to the engine's own state: tests write through it to set up a callback as well
    // as read results from it.
    DictionaryState &State() { return engine_->dictionary; }
    // Returns a copy, so text taken before log_ is reset stays as it was.
    std::string Log() const { return log_.sText; }

    // Members are initialised in the order they are declared, and each one here needs an earlier
    // one: the tree takes the dictionary, and each node hangs from the tree or from a node above
    // it. Reordering them would use objects that are not yet built.
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node postcode_ = london_.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
    TreeWriter::Node high_ = postcode_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    // No index word points at this record. The PO box test hands its position straight to the
    // match callback.
    TreeWriter::Node box_ = postcode_.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
};

// In these cases the allowance is the number of terms less two, or less one with oneTerm, and not
// below 0: three terms give 1, or 2 with oneTerm, and one term gives 0. Terms with a place lookup
// are also counted apart, in placePositionTerms.
TEST_F(EngineDictionary, TheUnmatchedTermAllowanceFollowsTheTermsAndPlacePositions) {
    // The index is opened once, for GBR. The cases then change only the country in the settings,
    // which the search reads when it works out the allowance.
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    struct Case {
        uint32_t country;
        uint32_t terms;
        uint32_t placeTerms;
        uint32_t oneTerm;
        int32_t allowance;
    } cases[] = {
        {kt::engine::kCountryDeu, 2, 0, 0, 0},
        {kt::engine::kCountryDeu, 3, 0, 0, 1},
        {kt::engine::kCountryDeu, 3, 0, 1, 2},   // "mvsoneterm"
        {kt::engine::kCountryGbr, 3, 1, 0, 1},
        {kt::engine::kCountryGbr, 4, 2, 0, 2},
        {kt::engine::kCountryGbr, 2, 1, 0, 0},
        {kt::engine::kCountryGbr, 1, 1, 0, 0},   // would be -1: never below 0
        {kt::engine::kCountryDeu, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "country " << c.country << " terms " << c.terms << " places "
                                        << c.placeTerms << " oneTerm " << c.oneTerm);
        engine_->settings.country = c.country;
        engine_->settings.stages.stages[0].stage.oneTerm = c.oneTerm;
        // Needed because the cases do not grow in size: the one with two terms comes after the one
        // with four, and would otherwise keep four tokens in the stage.
        engine_->input.address.count = 0;
        for (uint32_t i = 0; i < c.terms; ++i) {
            // QQQ is not in the index, so a case depends on how terms are counted and not on what
            // they find.
            EngineToken &token = StageToken(i, "QQQ");
            // StageToken has just cleared this mark, so only the first placeTerms tokens carry it,
            // whatever the case before left behind.
            if (i < c.placeTerms) token.stagePlaceLookup = 1;
        }
        ASSERT_EQ(Search(), KT_OK);
        EXPECT_EQ(State().termCount, c.terms);
        EXPECT_EQ(State().placePositionTerms, c.placeTerms);
        EXPECT_EQ(State().allowance, c.allowance);
        EXPECT_EQ(State().resultMode, kt::engine::kDictionaryResultStage);
    }
}

// With edDefault at 2, the nine letters of HIGHFIELD get two edits, the four of HIGH get one and
// the two of ST none. HIGH ST takes its 1 from HIGH, the longer word. A word that starts with
// digits gets none, even when six letters follow as in 12ABCDEF.
TEST_F(EngineDictionary, TheMaximumEditsFollowTheLongestLetterWord) {
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    engine_->settings.stages.stages[0].edDefault = 2;
    struct Case {
        const char *text;
        uint32_t maximum;
    } cases[] = {
        {"ST", 0}, {"HIGH", 1}, {"HIGHFIELD", 2}, {"12345678", 0}, {"12ABCDEF", 0}, {"HIGH ST", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        engine_->input.address.count = 0;
        StageToken(0, c.text);
        ASSERT_EQ(Search(), KT_OK);
        ASSERT_EQ(State().termCount, 1u);
        EXPECT_STREQ(State().terms[0].pszText, c.text);
        EXPECT_EQ(State().terms[0].dwMaxEditDistance, c.maximum);
    }
}

// The prefix needs both the pattern 0x10 and a text longer than three characters: 90210 becomes
// 902*, while 902 stays whole and 90210 under pattern 0x8 is searched in full.
TEST_F(EngineDictionary, AUsaPostcodeIsSearchedByItsFirstThreeDigits) {
    ASSERT_EQ(Open(kt::engine::kCountryUsa), KT_OK);
    struct Case {
        const char *text;
        uint64_t pattern;
        const char *term;
    } cases[] = {
        {"90210", 0x10, "902*"},
        {"902", 0x10, "902"},
        {"90210", 0x8, "90210"},   // not a postcode token
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        engine_->input.address.count = 0;
        StageToken(0, c.text, c.pattern);
        ASSERT_EQ(Search(), KT_OK);
        ASSERT_EQ(State().termCount, 1u);
        EXPECT_STREQ(State().terms[0].pszText, c.term);
        // The flag is expected in all three cases, so it hangs neither on the postcode pattern nor
        // on the text having been cut to a prefix.
        EXPECT_EQ(State().terms[0].qwFlags & KT_MVS_TERM_ALWAYS_COUNTS, uint64_t{KT_MVS_TERM_ALWAYS_COUNTS});
    }
}

TEST_F(EngineDictionary, WithoutTermsThereIsNoSearch) {
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    // The messages looked for below are written to the log only under this trace bit. Without it
    // the check that "Morvane searching" is absent would pass for the wrong reason.
    gdwTracing = 0x1;
    // With MinTerms at 0 the number of terms is not below the minimum, yet a stage with no terms
    // at all must still not search.
    for (const uint32_t minTerms : {1u, 0u}) {
        SCOPED_TRACE(minTerms);
        // A fresh log for each round, or the message of the first round would satisfy the check of
        // the second.
        log_ = RemoteLogBuffer{};
        engine_->settings.stages.stages[0].minTerms = minTerms;
        StageToken(0, "HIGH").stageIn = 0;   // outside the stage's Terms
        engine_->steps.count = 0;
        ASSERT_EQ(Search(), KT_OK);
        EXPECT_EQ(State().termCount, 0u);
        EXPECT_EQ(State().allowance, 0);
        EXPECT_NE(Log().find("Not enough terms for this search stage\n"), std::string::npos);
        EXPECT_EQ(Log().find("Morvane searching"), std::string::npos);
        EXPECT_EQ(engine_->steps.count, 0u);
    }
    // Fewer terms than MinTerms: no search either.
    log_ = RemoteLogBuffer{};
    engine_->settings.stages.stages[0].minTerms = 2;
    StageToken(0, "HIGH");
    ASSERT_EQ(Search(), KT_OK);
    // The term is made before the minimum is checked, so termCount is 1 although no search
    // follows.
    EXPECT_EQ(State().termCount, 1u);
    EXPECT_NE(Log().find("Not enough terms"), std::string::npos);
}

// Follows one term from the stage to the scored step: HIGH is found in the index, its position
// becomes the single step, and the trace names the term and the position. HIGHFIELD adds no step,
// although it begins with the same letters.
TEST_F(EngineDictionary, AStageSearchScoresWhatTheIndexFound) {
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    gdwTracing = 0x1;
    StageToken(0, "HIGH");
    ASSERT_EQ(Search(), KT_OK);
    ASSERT_EQ(engine_->steps.count, 1u);
    EXPECT_EQ(engine_->steps.entries[0].position, high_.Position());
    EXPECT_NE(Log().find("Morvane searching with terms:\n [HIGH]"), std::string::npos);
    // The position depends on how the tree was written out, so the expected line is put together
    // here from the node and not spelled out.
    char returned[64];
    std::snprintf(returned, sizeof returned, "\nMorvane returned: %lu\n",
                  static_cast<unsigned long>(high_.Position()));
    EXPECT_NE(Log().find(returned), std::string::npos);
}

// ParseSearchString takes only the text and the engine's word lists here, so no index is opened.
TEST_F(EngineDictionary, SearchStringsAreClassedByTheirLetterWords) {
    // The word list takes pointers to writable characters, which a string literal cannot give,
    // hence the local arrays.
    char de[] = "DE";
    char la[] = "LA";
    char *prepositions[] = {de, la};
    engine_->words.frenchPrepositionForms = kt::engine::ResourceWordList{2, prepositions};
    // The stop is the offset just past the word that ends the count. CHAMPS ELYSEES has exactly 13
    // letters, which is not past 13; DE goes past but is a preposition; PARIS then stops it at
    // offset 23. With LA in place of PARIS only prepositions follow, so the answer is -1. In RUE
    // DE LA REPUBLIQUE the last word brings 7 letters to 17 and the stop is 20, the end of the
    // text.
    struct Case {
        const char *text;
        uint32_t words;
        uint32_t longWords;
        uint32_t longClass;
        uint32_t lengthClass;
        int32_t stop;
    } cases[] = {
        {"RUE DE LA REPUBLIQUE", 4, 1, 2, 2, 20},
        {"12B RUE", 1, 0, 0, 0, -1},                      // a digit before the first letter
        {"B12 ST", 2, 0, 0, 0, -1},
        {"\xC9" "COLE", 1, 0, 0, 1, -1},                    // an accented letter counts as its letter
        {"CHAMPS ELYSEES DE PARIS", 4, 2, 1, 2, 23},      // stops after the first non-preposition word past 13 letters
        {"CHAMPS ELYSEES DE LA", 4, 2, 1, 2, -1},
        {"", 0, 0, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects a 9, so an output the function failed to write shows up as a mismatch.
        uint32_t longWords = 9, longClass = 9, lengthClass = 9;
        int32_t stop = 9;
        EXPECT_EQ(kt::engine::ParseSearchString(engine_.get(), c.text, &longWords, &longClass, &lengthClass, &stop),
                  c.words);
        EXPECT_EQ(longWords, c.longWords);
        EXPECT_EQ(longClass, c.longClass);
        EXPECT_EQ(lengthClass, c.lengthClass);
        EXPECT_EQ(stop, c.stop);
    }
    // The list points at arrays local to this test, so it is emptied before they go out of scope.
    // The loop above uses only EXPECT checks, which do not leave the test early, so this line is
    // reached even after a mismatch.
    engine_->words.frenchPrepositionForms = {};
}

// ---- Filters --------------------------------------------------------------

class EngineDictionaryFilter : public EngineDictionary {
protected:
    // Starts each call from a known state: the slot filled with 0xee shows which bytes were
    // written, and the cleared term cannot keep the filter pointer of an earlier call. The status
    // only tells that the call worked; whether there is a filter is read from term_.pbyFilter.
    StatusCode Apply(const EngineToken &token) {
        std::memset(slot_, 0xee, sizeof slot_);
        term_ = MVSTerm{};
        return kt::engine::ApplyFilters(engine_.get(), &token, &term_, slot_, sizeof slot_, 0, 0, ~0ull);
    }
    // Reads the length from the filter itself: a count byte, three bytes for each group and a
    // closing zero, so two groups make 2 + 3 * 2 = 8 bytes. Without a filter it gives an empty
    // vector and not the 0xee filling.
    std::vector<uint8_t> Slot() const {
        if (term_.pbyFilter == nullptr) return {};
        return std::vector<uint8_t>(slot_, slot_ + 2 + 3 * slot_[0]);
    }
    // The largest filter, 255 groups, takes 767 bytes, and the test of that size also reads the
    // byte after it, so the slot must hold at least 768.
    uint8_t slot_[kt::engine::kDictionaryFilterSlot];
    MVSTerm term_{};
};

TEST_F(EngineDictionaryFilter, TheFallbackWritesTheBatchItemsAsCountGroupsAndZero) {
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:BF"), KT_OK);
    EngineToken &token = tokens_[1];
    // Bits 3 and 6, the object codes of the two items below. The bits and the items describe the
    // same set and are changed together.
    token.batchBits = 0x48;
    token.batchItems[0] = OLT{3, 0, 0};
    token.batchItems[1] = OLT{6, 1, 0};
    token.batchCount = 2;
    ASSERT_EQ(Apply(token), KT_OK);
    EXPECT_EQ(term_.pbyFilter, slot_);
    // The bytes read as a count of 2, the group 3 0 0, the group 6 1 0 and the closing zero.
    EXPECT_EQ(Slot(), (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x00, 0x06, 0x01, 0x00, 0x00}));

    // Without the fallback, and no entry applying, the term has no filter.
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:NF"), KT_OK);
    ASSERT_EQ(Apply(token), KT_OK);
    EXPECT_EQ(term_.pbyFilter, nullptr);
}

// Walks down the order of choice on one token: user items first, then what the batch items share
// with an applicable entry, and the fallback only when they share nothing.
TEST_F(EngineDictionaryFilter, UserItemsWinOverAnApplicableEntry) {
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:NF;A:S11"), KT_OK);
    // The entry is read back after parsing and the expected bytes are built from its first item,
    // so the test does not fix which items the script text turns into.
    const kt::engine::TermFilter &entry = engine_->settings.stages.stages[0].filters[0];
    ASSERT_GE(entry.count, 1u);
    EngineToken &token = tokens_[0];
    // The batch items hold the entry's first item twice and another item.
    token.batchItems[0] = entry.filters[0];
    token.batchItems[1] = OLT{9, 9, 9};
    token.batchItems[2] = entry.filters[0];
    token.batchCount = 3;
    token.batchBits = 1ull << entry.filters[0].wObjectCode;

    // The intersection: the entry's item, once.
    ASSERT_EQ(Apply(token), KT_OK);
    const auto &f = entry.filters[0];
    EXPECT_EQ(Slot(), (std::vector<uint8_t>{0x01, static_cast<uint8_t>(f.wObjectCode), static_cast<uint8_t>(f.wLevel),
                                            static_cast<uint8_t>(f.wTag), 0x00}));

    // Bit 4 goes with the object code 4 of the user item. The batch items and the entry are left
    // in place, so the result shows that the user item replaces their intersection and is not
    // added to it.
    token.userBits = 0x10;
    token.userItems[0] = OLT{4, 0, 2};
    token.userCount = 1;
    ASSERT_EQ(Apply(token), KT_OK);
    EXPECT_EQ(Slot(), (std::vector<uint8_t>{0x01, 0x04, 0x00, 0x02, 0x00}));
    // User items would win again in the calls below, so they are taken away before the empty
    // intersection is tried.
    token.userBits = 0;
    token.userCount = 0;

    // An applicable entry whose intersection is empty ends the search:
    // the fallback ("BF") gives the batch items.
    token.batchItems[0] = OLT{9, 9, 9};
    // Item 1 already holds 9 9 9, so the three batch items are now equal and none is left from the
    // entry.
    token.batchItems[2] = OLT{9, 9, 9};
    ASSERT_EQ(Apply(token), KT_OK);
    EXPECT_EQ(term_.pbyFilter, nullptr);
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:BF;A:S11"), KT_OK);
    ASSERT_EQ(Apply(token), KT_OK);
    // The three equal batch items are sent as one group, so the fallback drops duplicates too.
    EXPECT_EQ(Slot(), (std::vector<uint8_t>{0x01, 0x09, 0x09, 0x09, 0x00}));
}

TEST_F(EngineDictionaryFilter, AFilterOfMoreGroupsThanTheCountByteHoldsIsNotSent) {
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:BF"), KT_OK);
    // The limit applies to the groups left after duplicates are dropped, not to the items: 300
    // items with 10 distinct groups give a filter of 10. At 256 the count no longer fits in one
    // byte, and the term goes without a filter instead of with a shortened one.
    struct Case {
        uint32_t distinct;   // distinct groups among 300 batch items
        uint32_t groups;     // groups sent, 0 no filter
    } cases[] = {{300, 0}, {256, 0}, {255, 255}, {10, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distinct);
        EngineToken &token = tokens_[1];
        token.batchCount = 300;
        token.batchBits = 1ull << 3;
        for (uint32_t i = 0; i < 300; ++i) {
            // Makes exactly c.distinct different groups, and splits the number over two fields so
            // that each fits in a byte: 299 becomes 2 and 99.
            const uint32_t k = i % c.distinct;
            token.batchItems[i] = OLT{3, k / 100, k % 100};
        }
        ASSERT_EQ(Apply(token), KT_OK);
        if (c.groups == 0) {
            EXPECT_EQ(term_.pbyFilter, nullptr);
            continue;
        }
        ASSERT_EQ(term_.pbyFilter, slot_);
        EXPECT_EQ(slot_[0], c.groups);
        EXPECT_EQ(slot_[1 + 3 * c.groups], 0u);
        EXPECT_EQ(slot_[2 + 3 * c.groups], 0xee);   // nothing written past the closing zero
    }
}

TEST_F(EngineDictionaryFilter, ElemToMVSWritesOnlyTheMaskedObjectsAndStopsAtItsRoom) {
    const OLT items[] = {{3, 0, 1}, {6, 2, 0}, {3, 0, 1}, {5, 1, 1}};
    // Room for the two groups allowed plus four spare bytes, so a write past the limit lands
    // inside the buffer, where the 0xee filling shows it.
    uint8_t buffer[3 * 2 + 4];
    std::memset(buffer, 0xee, sizeof buffer);
    uint8_t *cursor = buffer;
    uint64_t written = 0;
    uint32_t groups = 0;
    // Of the four items two are written: 3 0 1 and 5 1 1. A masked item and a repeated one do not
    // count as lost; the return value counts only items that found no room.
    const uint32_t lost = kt::engine::ElemToMVS(items, 4, &cursor, 2, (1ull << 3) | (1ull << 5), &written, &groups);
    EXPECT_EQ(lost, 0u);   // {6,2,0} is masked out, the second {3,0,1} is already there
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(written, (1ull << 3) | (1ull << 5));
    EXPECT_EQ(cursor, buffer + 6);
    // The seventh byte is still 0xee: this function writes groups only, and leaves the count byte
    // and the closing zero to its caller.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7), (std::vector<uint8_t>{3, 0, 1, 5, 1, 1, 0xee}));
    const OLT more[] = {{3, 9, 9}};
    // The cursor and the group count carry on from the first call, and the room of 2 is a total,
    // not two more. The new group is therefore reported as lost and the buffer stays as it was.
    EXPECT_EQ(kt::engine::ElemToMVS(more, 1, &cursor, 2, ~0ull, &written, &groups), 1u);
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(buffer[6], 0xee);
}

TEST_F(EngineDictionary, TheTraceShowsEachTermsEditsAndFilter) {
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    engine_->settings.stages.stages[0].edDefault = 1;
    // The list of terms with edits and filters is looked for under trace bit 0x4, not the 0x1 the
    // other tests set.
    gdwTracing = 0x4;
    ASSERT_EQ(kt::engine::ParseFilterScript(engine_.get(), 0, "DEF:NF"), KT_OK);
    StageToken(0, "QQQQ");
    EngineToken &filtered = StageToken(1, "ZZZZ");
    // Bits 3 and 6 match the two user items, which the trace prints as three digits each: 300 and
    // 610. The other token has no items and the script gives no fallback, so its filter shows as
    // NULL.
    filtered.userBits = 0x48;
    filtered.userItems[0] = OLT{3, 0, 0};
    filtered.userItems[1] = OLT{6, 1, 0};
    filtered.userCount = 2;
    ASSERT_EQ(Search(), KT_OK);
    EXPECT_NE(Log().find("\nMorvane searching with: [TERM (edit distance) {filters}]\n"), std::string::npos);
    EXPECT_NE(Log().find(" [QQQQ (0-1) (NULL)]\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find(" [ZZZZ (0-1) {300 610}]\n"), std::string::npos) << Log();
}

// ---- Deadline ----------------------------------------------------------------

TEST_F(EngineDictionary, TheDeadlineTakesTheOverallLimitAndTheDictionaryLimit) {
    // The earlier of two limits wins: with 1000 of 5000 spent, the dictionary's own 2000 ends
    // first and runs from its own start. In interactive mode the own limit is ignored, leaving the
    // overall one or none at all. Once the overall limit has passed, the deadline is the
    // dictionary search's start itself, not 300 later.
    struct Case {
        uint32_t overall;
        uint64_t spent;
        uint64_t own;
        uint32_t interactive;
        bool set;
        bool fromSearchStart;   // the deadline is the overall limit from the search's start
        uint64_t offset;        // else from the dictionary search's start
    } cases[] = {
        {5000, 1000, 2000, 0, true, false, 2000},
        {5000, 1000, 2000, 1, true, true, 5000},
        {5000, 1000, 0, 0, true, true, 5000},
        {0, 0, 300, 0, true, false, 300},
        {0, 0, 300, 1, false, false, 0},
        {0, 0, 0, 0, false, false, 0},
        {1000, 5000, 300, 0, true, false, 0},   // the overall limit has passed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.overall << "/" << c.spent << "/" << c.own << "/" << c.interactive);
        engine_->input.timeLimit = c.overall;
        engine_->settings.morvaneThreshold = c.own;
        engine_->settings.interactive = c.interactive;
        // Moves the start of the search into the past, so the time counts as spent without the
        // test waiting for it.
        engine_->search.startTick = static_cast<int64_t>(KTTickCount() - c.spent);
        // The pointer starts out non-null, so a null afterwards can only come from the function
        // clearing it.
        const uint64_t stale = 1;
        const uint64_t *deadline = &stale;
        kt::engine::InitMorvaneTimeout(engine_.get(), &deadline);
        EXPECT_EQ(State().deadlineSet, c.set ? 1u : 0u);
        if (!c.set) {
            EXPECT_EQ(deadline, nullptr);
            continue;
        }
        ASSERT_EQ(deadline, &State().deadline);
        // The base is the start tick held by the engine, not a fresh reading of the clock, so the
        // comparison can be exact however long the call took.
        const uint64_t base = c.fromSearchStart ? static_cast<uint64_t>(engine_->search.startTick) : State().startTick;
        EXPECT_EQ(*deadline, base + c.offset);
    }
}

TEST_F(EngineDictionary, TheAbortCallbackEndsASearchByTerminationOrItsOwnTimeout) {
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    gdwTracing = 0x1;
    struct Case {
        uint32_t terminated;
        StatusCode status;
        bool timeoutTraced;
    } cases[] = {{1, KT_ERR_VOV_TERMINATED, false}, {0, KT_OK, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.terminated);
        log_ = RemoteLogBuffer{};
        engine_->search.terminated = c.terminated;
        // Set by hand because SearchMVS is called directly. Without a result mode the match
        // callback scores nothing, and an empty step list would say nothing about the abort.
        engine_->dictionary.resultMode = kt::engine::kDictionaryResultStage;
        MVSTerm term{};
        // One letter away from HIGHFIELD and allowed two edits, so only the abort keeps this term
        // from reaching the indexed word.
        term.pszText = "HIGHFIELT";
        term.dwMaxEditDistance = 2;
        // A deadline at tick 0 has already passed when the search begins.
        const uint64_t passed = 0;
        EXPECT_EQ(kt::engine::SearchMVS(engine_.get(), State().mainIndex, &term, 1, 0, &passed), c.status);
        EXPECT_EQ(Log().find("\nMorvane search timeout\n\n") != std::string::npos, c.timeoutTraced) << Log();
        EXPECT_EQ(engine_->steps.count, 0u);
    }
    engine_->search.terminated = 0;
    // With no termination asked for, the callback itself answers with the time limit code. In the
    // second case above SearchMVS turned such an ending into KT_OK and a line in the trace.
    EXPECT_EQ(kt::engine::MorvaneAbortCallback(engine_.get()), KT_ERR_MVS_TIME_LIMIT);
}

// ---- Recognisers --------------------------------------------------------------

TEST_F(EngineDictionary, TheCountrysRecogniserDecidesWhichTermsMustMatch) {
    // The second term is in none of the indexed words, so it stays unmatched. HIGH is scored only
    // if the country's recogniser lets that term go: 12AB must match for GBR but not for DEU, and
    // NW must match for USA while 12 need not.
    struct Case {
        uint32_t country;
        const char *second;
        bool found;   // HIGH alone is enough: the second term does not count
    } cases[] = {
        {kt::engine::kCountryDeu, "12AB", true},
        {kt::engine::kCountryGbr, "12AB", false},
        {kt::engine::kCountryGbr, "12A", true},
        {kt::engine::kCountryUsa, "NW", false},
        {kt::engine::kCountryUsa, "12", true},
        {kt::engine::kCountryNld, "12-AB", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " " << c.second);
        ASSERT_EQ(Open(c.country), KT_OK);
        engine_->steps.count = 0;
        engine_->dictionary.resultMode = kt::engine::kDictionaryResultStage;
        engine_->dictionary.allowance = 1;   // the callback takes a match with one term unmatched
        MVSTerm terms[2]{};
        terms[0].pszText = "HIGH";
        terms[1].pszText = c.second;
        EXPECT_EQ(kt::engine::SearchMVS(engine_.get(), State().mainIndex, terms, 2, 0, nullptr), KT_OK);
        EXPECT_EQ(engine_->steps.count, c.found ? 1u : 0u);
        // The two calls together leave both handles null, so the next country starts from a closed
        // state.
        kt::engine::CloseMorvaneAPI(engine_.get(), 0);
        kt::engine::CloseMorvaneAPI(engine_.get(), 1);
        EXPECT_EQ(State().mainIndex, nullptr);
        EXPECT_EQ(State().placeIndex, nullptr);
    }
}

TEST_F(EngineDictionary, OnlyCountriesWithPlaceLookupsOpenThePlaceIndex) {
    for (const uint32_t country : {kt::engine::kCountryAus, kt::engine::kCountryGbr, kt::engine::kCountryDeu,
                                   kt::engine::kCountryUsa, kt::engine::kCountryNld, kt::engine::kCountryEsp}) {
        SCOPED_TRACE(country);
        ASSERT_EQ(Open(country), KT_OK);
        EXPECT_NE(State().mainIndex, nullptr);
        // Of the six countries only NLD and ESP go without a place index; the main index is
        // expected for all of them.
        const bool placeRow = country != kt::engine::kCountryNld && country != kt::engine::kCountryEsp;
        EXPECT_EQ(State().placeIndex != nullptr, placeRow);
        kt::engine::CloseMorvaneAPI(engine_.get(), 0);
        kt::engine::CloseMorvaneAPI(engine_.get(), 1);
    }
    // A missing index fails the open.
    std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "none");
    EXPECT_NE(Open(kt::engine::kCountryGbr), KT_OK);
    EXPECT_EQ(State().mainIndex, nullptr);
}

// ---- The per-match callback -------------------------------------------------

TEST_F(EngineDictionary, AStageMatchIsScoredAndCountedByTheAllowanceAndTheCountFlag) {
    // The report below has one matched and one given-up term, so an allowance of 0 refuses it and
    // 1 takes it. Scoring and counting are separate: with resultsNotCounted the step is added but
    // qwResults stays 0.
    struct Case {
        int32_t allowance;
        uint32_t resultsNotCounted;
        uint32_t mode;
        bool scored;
        uint64_t counted;
    } cases[] = {
        {0, 0, kt::engine::kDictionaryResultStage, false, 0},   // over the allowance: ignored
        {1, 0, kt::engine::kDictionaryResultStage, true, 1},
        {1, 1, kt::engine::kDictionaryResultStage, true, 0},    // "ca": the engine goes on widening
        {1, 0, 0, false, 0},                                    // no result mode: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowance << "/" << c.resultsNotCounted << "/" << c.mode);
        engine_->steps.count = 0;
        engine_->dictionary.allowance = c.allowance;
        engine_->dictionary.resultMode = c.mode;
        engine_->settings.stages.stages[0].stage.resultsNotCounted = c.resultsNotCounted;
        MVSMatchInfo info[2]{};
        info[0].dwEdits = 0;
        info[1].dwEdits = KT_MVS_GIVEN_UP;
        MVSMatchReport report{};
        // The callback gets nothing but the report, so the engine it works on has to travel in
        // pvContext.
        report.pvContext = engine_.get();
        report.qwDataPosition = high_.Position();
        report.dwTermCount = 2;
        report.ptInfo = info;
        EXPECT_EQ(kt::engine::MorvaneMatchCallback(&report), KT_OK);
        EXPECT_EQ(engine_->steps.count, c.scored ? 1u : 0u);
        EXPECT_EQ(report.qwResults, c.counted);
    }
}

TEST_F(EngineDictionary, AUsaPoBoxMatchIsKeptOnlyWhenItsWordMatchesTheBox) {
    engine_->settings.country = kt::engine::kCountryUsa;
    struct Case {
        const char *word;
        bool kept;
    } cases[] = {{"BOX", true}, {"BOX 9", false}};   // the record's text is "BOX"
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        engine_->steps.count = 0;
        // The single term matched without edits, so the allowance of 0 does not reject it and only
        // the comparison of the word with the box text decides.
        engine_->dictionary.allowance = 0;
        engine_->dictionary.resultMode = kt::engine::kDictionaryResultStage;
        MVSMatchInfo info{};
        info.dwObject = KT_OBJ_POBOX;
        info.pszNonIndexed = c.word;
        MVSMatchReport report{};
        report.pvContext = engine_.get();
        report.qwDataPosition = box_.Position();
        report.dwTermCount = 1;
        report.ptInfo = &info;
        EXPECT_EQ(kt::engine::MorvaneMatchCallback(&report), KT_OK);
        EXPECT_EQ(report.qwResults, c.kept ? 1u : 0u);
    }
}

// ---- France record reports ----------------------------------------------------

TEST_F(EngineDictionary, FranceRecordsAreGatheredAtEveryStride) {
    engine_->settings.country = kt::engine::kCountryFrx;
    // Two tokens in the address, which the refusal at the end relies on: index 1 is the last valid
    // one and index 2 the first beyond it.
    engine_->input.address.count = 2;
    for (const uint32_t stride : {2u, 3u, 4u}) {
        SCOPED_TRACE(stride);
        // Drops the records gathered at the previous stride; new ones are appended, so the count
        // would otherwise go on from 3.
        kt::engine::ReleaseDictionaryState(engine_.get());
        std::vector<uint64_t> pointers;
        for (uint64_t i = 0; i < 3; ++i) {
            pointers.push_back(100 * (i + 1));
            pointers.push_back(100 * (i + 1) + 50);
            // The records lie flat in one array: start, end, then filling up to the stride. At
            // stride 3 this gives 100, 150, 0xdead, 200 and so on, and a reader using the wrong
            // stride would pick up the filling as a position.
            for (uint32_t extra = 2; extra < stride; ++extra) pointers.push_back(0xdead);
        }
        MVSMatchReport report{};
        report.pvContext = engine_.get();
        State().searchToken = 1;
        ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 6, 1, 2, 3, pointers.data(), stride), KT_OK);
        ASSERT_EQ(State().feedbackCount, 2u);
        const kt::engine::DictionaryFeedback &feedback = State().feedback[1];
        ASSERT_EQ(feedback.count, 3u);
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_EQ(feedback.entries[i].start, 100 * (i + 1));
            EXPECT_EQ(feedback.entries[i].end, 100 * (i + 1) + 50);
            EXPECT_EQ(feedback.entries[i].objectCode, 6u);
            EXPECT_EQ(feedback.entries[i].level, 1u);
            EXPECT_EQ(feedback.entries[i].edits, 2u);
        }
        EXPECT_EQ(report.qwResults, 3u);
        // The records went to the token named by searchToken only; the other token's list stays
        // empty.
        EXPECT_EQ(State().feedback[0].count, 0u);
    }
    // A stride without an end position, or a token beyond the input, is refused.
    uint64_t one[2] = {1, 2};
    MVSMatchReport report{};
    report.pvContext = engine_.get();
    State().searchToken = 0;
    EXPECT_EQ(kt::engine::MorvaneRecordCallback(&report, 3, 0, 0, 1, one, 1), KT_ERR_VOV_INVALID_VALUE);
    State().searchToken = 2;
    EXPECT_EQ(kt::engine::MorvaneRecordCallback(&report, 3, 0, 0, 1, one, 2), KT_ERR_VOV_INVALID_VALUE);
    EXPECT_EQ(report.qwResults, 0u);
}

TEST_F(EngineDictionary, AFranceStreetCountsThroughThePlacesAroundIt) {
    engine_->settings.country = kt::engine::kCountryFrx;
    engine_->input.address.count = 2;
    // Bit 6 is the object code with which this token's records are reported below, marking it as
    // the place token.
    tokens_[1].objectBits = 0x40;
    // The place token's records: a level-0 place, a place around 120-130,
    // and one after the street.
    MVSMatchReport placeReport{};
    placeReport.pvContext = engine_.get();
    State().searchToken = 1;
    // This place also surrounds 120 to 130, but it is at level 0 and must not add to the street's
    // count.
    uint64_t level0[2] = {100, 200};
    uint64_t places[4] = {110, 140, 300, 400};
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&placeReport, 6, 0, 0, 1, level0, 2), KT_OK);
    // Set by hand, so that the check after the next call shows the flag being cleared.
    State().feedback[1].sorted = 1;
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&placeReport, 6, 1, 0, 2, places, 2), KT_OK);
    EXPECT_EQ(State().feedback[1].sorted, 0u);   // appending to gathered entries unsorts them

    State().searchToken = 0;
    // Makes the street records of token 0 count by the places around them, which is why the place
    // records had to be gathered first.
    State().feedback[0].placeCheck = 1;
    MVSMatchReport report{};
    report.pvContext = engine_.get();
    uint64_t street[2] = {120, 130};
    ASSERT_EQ(State().feedback[0].count, 0u);
    State().feedback[0].sorted = 1;  // an empty array marked sorted by the strategy
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 3, 0, 0, 1, street, 2), KT_OK);
    EXPECT_EQ(State().feedback[0].sorted, 0u);   // entries added to it unsort it too
    EXPECT_EQ(report.qwResults, 1u);   // the level-1 place around it
    EXPECT_EQ(State().feedback[0].streetInPlace, 1u);
    // Once counted, a further street counts by itself.
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 3, 0, 1, 1, street, 2), KT_OK);
    // The report is used again, so this is a running total: 1 from the surrounding place and 1
    // from the second street record.
    EXPECT_EQ(report.qwResults, 2u);
    EXPECT_EQ(State().feedback[0].count, 2u);
}

// ---- Immediate mode -----------------------------------------------------------

namespace dictionary_immediate {
// The hooks are plain function pointers with no way to carry test data, so what they record and
// answer lives in these globals, which each case sets before it searches.
std::vector<uint64_t> gProcessed;
uint32_t gStop = 0;
// Notes the step index and does no other work, so the test sees which steps were handed over
// without running the real step processing.
StatusCode RecordStep(EngineInstance *, int32_t, MapEntry *, uint32_t *, uint64_t stepIndex) {
    gProcessed.push_back(stepIndex);
    return KT_OK;
}
// Answers gStop from its first call on. A value of 1 therefore ends the stage after the first
// processed step, and 0 lets it run on.
uint32_t StopAfterFirst(EngineInstance *) { return gStop; }
}  // namespace dictionary_immediate

TEST_F(EngineDictionary, InImmediateModeEachNewStepIsProcessedAndMayStopTheStage) {
    namespace imm = dictionary_immediate;
    ASSERT_EQ(Open(kt::engine::kCountryGbr), KT_OK);
    const kt::engine::StageSeamHooks hooks{&imm::RecordStep, nullptr, &imm::StopAfterFirst};
    kt::engine::SetStageSeamHooks(&hooks);
    engine_->settings.stages.stages[0].stage.immediate = 1;
    struct Case {
        uint32_t stop;
        StatusCode status;
    } cases[] = {{0, KT_OK}, {1, -3}};   // -3: the stage stops (the stage loop takes it as success)
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stop);
        imm::gProcessed.clear();
        imm::gStop = c.stop;
        engine_->steps.count = 0;
        engine_->input.address.count = 0;
        StageToken(0, "HIGH");
        EXPECT_EQ(Search(), c.status);
        // HIGH finds one record, so step 0 is handed over exactly once. It is processed even when
        // the stage is then told to stop, since the stop is asked for after the step.
        EXPECT_EQ(imm::gProcessed, (std::vector<uint64_t>{0}));
        EXPECT_EQ(State().processedSteps, 1u);
        EXPECT_EQ(engine_->steps.cursor, 0u);   // the cursor was at the array's end when the stage began
    }
    // The hooks are set without naming an engine, so they are not tied to this fixture and have to
    // be taken out before another test runs.
    kt::engine::SetStageSeamHooks(nullptr);
}

}  // namespace
