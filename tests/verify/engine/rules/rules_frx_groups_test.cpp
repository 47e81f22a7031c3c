// The French text-block classifier, later passes: text after and before the
// street of a token, street groups and ambiguity, retained street elements
// split into descriptor, middle and last word, text before the place (L31
// under the SpecialPostcode rule), the ENTREE block, the split of a mapped
// lieu-dit, and the text operations of the retained-text builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "support/engine/frx_classifier_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace {

namespace ke = kt::engine;

// One hand-made block: text, token, first character and what it is:
// "-" nothing, "kwN" keyword class N, "el:X" classified as element X,
// "map:X" mapped as X, "cand:X,Y" unclassified with candidates X and Y.
struct GroupsBlockRow {
    const char *text;
    uint32_t token;
    // Position of the block's first character within its token, counted from 0. Several rows may
    // share a token, and their positions then leave room for the separators: "RUE X" at 0 ends at
    // 4, so the next text starts at 6.
    uint32_t first;
    // Text that matches none of the prefixes leaves the block zeroed apart from its text and
    // positions, which is how "-" works.
    const char *what;
    uint32_t line = 0;
};

// Translates an element name by its row number: the name found at row N of kNames stands for row N
// of ke::kClassifierElements. "S11" is row 15, for instance, and so returns
// kClassifierElements[15].
ke::BlockElement GroupsElement(const std::string &name) {
    // The order must follow ke::kClassifierElements exactly, and there must be a name for every
    // one of its kClassifierElementCount rows. A row added, removed or moved there needs the same
    // change here, or names silently yield the wrong element.
    static const char *const kNames[] = {"C11",   "L11",   "L21",   "L22",   "L23", "L24", "L31", "L42/0",
                                         "L42/1", "L42/2", "L42",   "B",     "S11/0", "S11/1", "S11/2", "S11",
                                         "P11",   "P12",   "P21",   "P22",   "P32", "P33", "O11", "O21"};
    for (uint32_t row = 0; row < ke::kClassifierElementCount; ++row)
        if (name == kNames[row]) return ke::kClassifierElements[row];
    // ADD_FAILURE marks the test as failed but does not return, and the ASSERT macros cannot be
    // used in a function that returns a value. A valid element therefore still has to be returned
    // below.
    ADD_FAILURE() << "unknown element " << name;
    return ke::kElementS11;
}

// Builds one block from its row without running the tokenizer or any pass. Only what the row
// states is set; the other fields stay zero, so a nonzero field seen after a pass comes from the
// pass or from the test itself.
ke::TextBlock GroupsMakeBlock(const GroupsBlockRow &row) {
    ke::TextBlock block{};
    // At most size - 1 characters are copied, and the zeroed block supplies the terminator.
    std::strncpy(block.text, row.text, sizeof block.text - 1);
    block.tokenIndex = row.token;
    block.inputLine = row.line;
    block.firstChar = row.first;
    // lastChar is inclusive: "12" at 6 covers 6 to 7. The text must not be empty, because at
    // position 0 the unsigned subtraction would wrap around to the largest value.
    block.lastChar = row.first + static_cast<uint32_t>(std::strlen(block.text)) - 1;
    const std::string what = row.what;
    if (what.rfind("kw", 0) == 0) {
        ke::FRXSetBlockKeywordClass(block, static_cast<uint32_t>(what[2] - '0'));
    } else if (what.rfind("el:", 0) == 0) {
        ke::FRXSetBlockElement(block, GroupsElement(what.substr(3)));
    } else if (what.rfind("map:", 0) == 0) {
        ke::FRXSetBlockElement(block, GroupsElement(what.substr(4)));
        // This flag is the whole difference between "map:" and "el:"; the element is set in the
        // same way for both.
        block.mapped = 1;
    } else if (what.rfind("cand:", 0) == 0) {
        block.candidatesValid = 1;
        // The block counts as having elements to choose from but is not classified, so the tables
        // still show it as "-" until a pass decides.
        block.hasElement = 1;
        // Skips "cand:". For "cand:L31,S11" the first round finds the comma at 8 and takes "L31",
        // the second starts at 9, finds no comma and takes "S11" up to 12, and from = 13 ends the
        // loop.
        size_t from = 5;
        // The comparison includes size() so that an empty name, as after a trailing comma, still
        // reaches GroupsElement and is reported as unknown instead of being skipped.
        while (from <= what.size()) {
            const size_t comma = what.find(',', from);
            const size_t end = comma == std::string::npos ? what.size() : comma;
            block.candidates[block.candidateCount++] = GroupsElement(what.substr(from, end - from));
            from = end + 1;
        }
    }
    return block;
}

// Runs single passes on hand-made blocks. SetBlocks points the context at the instance's array and
// at the fixture's flags, the test calls one pass, and the results are read back through the
// tables and those same flags.
class RulesFrxGroups : public kt::test::FrxClassifierFixture {
protected:
    // Shared by all cases of a test and not cleared by SetBlocks, so a test that depends on a
    // field of it must set that field for each case.
    ke::MatchRecord match{};
    // Rebuilt by each SetBlocks call. Anything a test adds, such as elementUse or specialPostcode,
    // has to be set after that call or it is lost.
    ke::FRXClassifyContext ctx{};

    // Puts the blocks into the instance's array, exactly as many as fit
    // (so that any insertion has to grow it), and readies the context.
    void SetBlocks(const std::vector<GroupsBlockRow> &rows, LLD *lld = nullptr) {
        // The array of the case before must be released while textBlocks still points to it, since
        // the pointer is overwritten just below.
        ke::ReleaseTextBlocks(instance.get());
        const uint32_t n = static_cast<uint32_t>(rows.size());
        // An empty row list still allocates one block, so the null check below does not depend on
        // what a request for zero bytes returns.
        Frx().textBlocks = static_cast<ke::TextBlock *>(
            _AllocFixed(KT_ALLOC_ZERO, (n > 0 ? n : 1) * sizeof(ke::TextBlock)));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(Frx().textBlocks, nullptr);
        Frx().textBlockCapacity = n > 0 ? n : 1;
        for (uint32_t i = 0; i < n; ++i) Frx().textBlocks[i] = GroupsMakeBlock(rows[i]);
        Frx().textBlockCount = n;
        ctx = ke::FRXClassifyContext{};
        ctx.instance = instance.get();
        ctx.match = &match;
        ctx.lld = lld;
        // The flags are passed by address and are not reset here. A test that checks one sets its
        // starting value itself before running the pass.
        ctx.classifiedUnmapped = &classifiedUnmapped;
        // The context takes the addresses of the array pointer, the count and the capacity, not
        // their values. A pass that moves the array to grow it thus updates the instance, and
        // Block(i) reads the new array afterwards.
        ctx.blocks = &Frx().textBlocks;
        ctx.count = &Frx().textBlockCount;
        ctx.capacity = &Frx().textBlockCapacity;
        ctx.swapFlag = &swapFlag;
        ctx.streetGroupAmbiguous = &ambiguous;
        ctx.unplacedText = &unplacedText;
    }

    // The fixture's table with the retention and the first candidate's
    // element: " r:<element>" retained as that element, " rt" as text.
    std::string RetainTable() const {
        std::string out;
        for (uint32_t i = 0; i < Frx().textBlockCount; ++i) {
            const ke::TextBlock &b = Block(i);
            out += Describe(b);
            // retainAsText is looked at first, so a block retained as text shows " rt" and its
            // retainElement is not printed. A block with retain 0 gets no suffix at all.
            if (b.retain)
                out += b.retainAsText ? std::string(" rt")
                                      : std::string(" r:") + kt::test::frx_fixture_detail::ElementName(b.retainElement);
            out += "\n";
        }
        return out;
    }

    void SetExtraString(const char *text) {
        // extraStrings points to rows of kEngineTextSize characters, and one such row is
        // allocated. The old pointer is overwritten without being released, so a test that calls
        // this repeatedly has to release the instance between cases.
        instance->input.extraStrings =
            static_cast<char(*)[ke::kEngineTextSize]>(_AllocFixed(KT_ALLOC_ZERO, ke::kEngineTextSize));
        ASSERT_NE(instance->input.extraStrings, nullptr);
        std::strncpy(instance->input.extraStrings[0], text, ke::kEngineTextSize - 1);
        instance->input.extraCount = 1;
        instance->input.extraCapacity = 1;
    }
};

// Text of a token around its street: before it a line class or deletion,
// after it deletion, flagging unplaced text that holds a digit.
TEST_F(RulesFrxGroups, TextAroundTheStreetOfAToken) {
    struct Case {
        const char *name;
        std::vector<GroupsBlockRow> blocks;
        const char *table;
        uint32_t unplaced;
    };
    // The first and third rows differ only in the L42 block that follows: "12" is removed both
    // times, but unplacedText is raised only when no street-like block comes after it.
    const Case cases[] = {
        {"digit text after the street", {{"RUE X", 0, 0, "map:S11"}, {"12", 0, 6, "-"}}, "RUE X|map:S11\n", 1},
        {"text without a digit after the street", {{"RUE X", 0, 0, "map:S11"}, {"BAT", 0, 6, "-"}},
         "RUE X|map:S11\n", 0},
        {"digit text with a street-like block after it",
         {{"RUE X", 0, 0, "map:S11"}, {"12", 0, 6, "-"}, {"LES PRES", 0, 9, "el:L42"}},
         "RUE X|map:S11\nLES PRES|el:L42\n", 0},
        {"preposition alone before the street", {{"DE", 0, 0, "-"}, {"RUE X", 0, 3, "map:S11"}}, "RUE X|map:S11\n",
         0},
        {"residence before the street is line 2",
         {{"LES PINS", 0, 0, "-"}, {"RUE X", 0, 9, "map:S11"}},
         "LES PINS|kw2\nRUE X|map:S11\n", 0},
        {"descriptor text before the street is line 3",
         {{"CHEMIN VERT", 0, 0, "-"}, {"RUE X", 0, 12, "map:S11"}},
         "CHEMIN VERT|kw3\nRUE X|map:S11\n", 0},
        {"other tokens are left alone", {{"12", 1, 0, "-"}, {"RUE X", 0, 0, "map:S11"}}, "12|-\nRUE X|map:S11\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag lives in the fixture, so the 1 from the first case must not be carried into the
        // next, which expects 0.
        unplacedText = 0;
        SetBlocks(c.blocks);
        // A nonzero return ends the whole test, because a table from a failed pass would mean
        // nothing. The EXPECT checks below let the remaining cases run.
        ASSERT_EQ(ke::FRXClassifySubPremiseLines(ctx), 0);
        EXPECT_EQ(Table(), c.table);
        EXPECT_EQ(unplacedText, c.unplaced);
    }
}

// Street groups: which group is the street (S11) and which the L42, which
// is dropped, the swap flag F, flag A and the match's ambiguity.
TEST_F(RulesFrxGroups, StreetGroupsAndAmbiguity) {
    struct Case {
        const char *name;
        std::vector<GroupsBlockRow> blocks;
        // Value of match.ambiguous before the pass; ambiguousAfter is the value it must have
        // afterwards.
        uint32_t wasAmbiguous;
        const char *table;
        int32_t swap;
        // Flag A is not a copy of the match's ambiguity: with three groups, or with a match that
        // was ambiguous beforehand, the match ends up ambiguous while A stays 0.
        int32_t flagA;
        uint32_t ambiguousAfter;
    };
    // With two equal street-like groups the later one becomes S11 and the earlier L42. Mapped
    // blocks keep their elements: in the swap case the table still shows RUE A as S11 and LES B as
    // L42, and only the swap flag reports that the roles are reversed.
    const Case cases[] = {
        {"one group is the street", {{"LES PRES", 0, 0, "el:L42"}}, 0, "LES PRES|el:S11\n", 0, 0, 0},
        {"three groups: ambiguous, flag A stays 0, the third dropped",
         {{"RUE A", 0, 0, "el:S11"}, {"LES B", 1, 0, "el:L42"}, {"RUE C", 2, 0, "el:S11"}},
         0, "RUE A|el:S11\nLES B|el:L42\n", 0, 0, 1},
        {"two groups that look like streets: ambiguous, flag A 1",
         {{"RUE A", 0, 0, "el:S11"}, {"RUE B", 1, 0, "el:S11"}}, 0, "RUE A|el:L42\nRUE B|el:S11\n", 0, 1, 1},
        {"... a match already ambiguous keeps flag A 0",
         {{"RUE A", 0, 0, "el:S11"}, {"RUE B", 1, 0, "el:S11"}}, 1, "RUE A|el:L42\nRUE B|el:S11\n", 0, 0, 1},
        {"the group that looks like a street is the street",
         {{"LES A", 0, 0, "el:L42"}, {"RUE B", 1, 0, "el:S11"}}, 0, "LES A|el:L42\nRUE B|el:S11\n", 0, 0, 0},
        {"the group after a premise is the street, the other looks like one",
         {{"RUE A", 0, 0, "el:S11"}, {"12", 1, 0, "el:P11"}, {"LES B", 1, 3, "el:L42"}}, 0,
         "RUE A|el:L42\n12|el:P11\nLES B|el:S11\n", 0, 1, 1},
        {"a mapped street that is not the street swaps the groups",
         {{"RUE A", 0, 0, "map:S11"}, {"12", 1, 0, "el:P11"}, {"LES B", 1, 3, "map:L42"}}, 0,
         "RUE A|map:S11\n12|el:P11\nLES B|map:L42\n", 1, 1, 1},
        {"two groups after premises rename the other group's premise",
         {{"3", 0, 0, "el:P11"}, {"B", 0, 2, "el:P12"}, {"RUE A", 0, 4, "el:S11"},
          {"12", 1, 0, "el:P11"}, {"LES B", 1, 3, "el:L42"}}, 0,
         "3|el:P11\nB|el:P12\nRUE A|el:S11\n12|el:P21\nLES B|el:L42\n", 0, 0, 0},
        {"instances continue an unmapped group",
         {{"RUE", 0, 0, "el:S11/0"}, {"DES A", 0, 4, "el:S11/1"}, {"LES B", 1, 0, "el:L42"}}, 0,
         "RUE|el:S11/0\nDES A|el:S11/1\nLES B|el:L42\n", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ambiguous = 0;
        // Written for every case, since the pass may leave 1 in the match and SetBlocks does not
        // clear it.
        match.ambiguous = c.wasAmbiguous;
        SetBlocks(c.blocks);
        ASSERT_EQ(ke::FRXResolveStreetGroups(ctx), 0);
        EXPECT_EQ(Table(), c.table);
        EXPECT_EQ(swapFlag, c.swap);
        EXPECT_EQ(ambiguous, c.flagA);
        EXPECT_EQ(match.ambiguous, c.ambiguousAfter);
    }
}

// A retained street without instance is split into descriptor (0), middle
// (1) and last word (2); an element the LLD already holds is not retained.
TEST_F(RulesFrxGroups, RetainedStreetSplitsIntoInstances) {
    struct Case {
        const char *name;
        const char *text;
        // The street is only marked as used in the context; no LLD is built for this test.
        bool lldHasStreet;
        const char *table;
    };
    // With the text starting at 4, the first row splits into CHEMIN at 4 to 9, DES VIGNES at 11 to
    // 20 and HAUTES at 22 to 27. The spaces between the pieces belong to none of them. A single
    // word becomes the last word (2), not the descriptor (0).
    const Case cases[] = {
        {"descriptor, middle and last word", "CHEMIN DES VIGNES HAUTES", false,
         "CHEMIN|- r:S11/0\nDES VIGNES|- r:S11/1\nHAUTES|- r:S11/2\n"},
        {"descriptor and one word", "CHEMIN HAUTES", false, "CHEMIN|- r:S11/0\nHAUTES|- r:S11/2\n"},
        {"one word stays whole", "HAUTES", false, "HAUTES|- r:S11/2\n"},
        {"the LLD holds a street", "CHEMIN DES VIGNES", true, "CHEMIN DES VIGNES|-\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The block starts at 4 rather than 0, so that a pass that mixed up offsets in the text
        // with positions in the token would be caught.
        SetBlocks({{c.text, 0, 4, "cand:S11"}});
        // Must follow SetBlocks, which replaces the context and elementUse with it.
        if (c.lldHasStreet) ke::FRXMarkElementUsed(ke::kClassS11, ctx.elementUse);
        classifiedUnmapped = 0;
        ASSERT_EQ(ke::FRXChooseRetainedElements(ctx), 0);
        EXPECT_EQ(RetainTable(), c.table);
        // The value is 1 in every case, whether the street ends up as three pieces or is not
        // retained because the LLD already has one.
        EXPECT_EQ(classifiedUnmapped, 1u);
        // Positions follow the pieces of "xxxx" + text.
        for (uint32_t i = 0; i < Frx().textBlockCount; ++i) {
            const ke::TextBlock &b = Block(i);
            EXPECT_EQ(b.lastChar - b.firstChar + 1, std::strlen(b.text));
            // Subtracting the starting position 4 turns a token position back into an offset in
            // the text: DES VIGNES has firstChar 11, and offset 7 is where it begins.
            EXPECT_EQ(std::string(c.text).substr(b.firstChar - 4, std::strlen(b.text)), b.text);
        }
    }
}

// Text before the place: an L31 under the SpecialPostcode rule (and out of
// the LLD), long numbers dropped, the rest retained as line-3 text.
TEST_F(RulesFrxGroups, TextBeforeThePlace) {
    struct Case {
        const char *name;
        std::vector<GroupsBlockRow> blocks;
        uint32_t specialPostcode;
        const char *table;
        bool l31Left;
    };
    const Case cases[] = {
        {"SpecialPostcode: only the first L31 block",
         {{"RUE X", 0, 0, "el:S11"}, {"LES HAUTS", 1, 0, "cand:L31,S11"}, {"LA FERME", 2, 0, "cand:L31,S11"},
          {"PARIS", 3, 0, "el:L21", 1}},
         1, "RUE X|el:S11\nLES HAUTS|kw3 rt\nLA FERME|- r:L31\nPARIS|el:L21\n", false},
        {"without the rule both are line-3 text",
         {{"RUE X", 0, 0, "el:S11"}, {"LES HAUTS", 1, 0, "cand:L31,S11"}, {"LA FERME", 2, 0, "cand:L31,S11"},
          {"PARIS", 3, 0, "el:L21", 1}},
         0, "RUE X|el:S11\nLES HAUTS|kw3 rt\nLA FERME|kw3 rt\nPARIS|el:L21\n", true},
        {"a long number before the place is not retained",
         {{"RUE X", 0, 0, "el:S11"}, {"12345", 1, 0, "-"}, {"PARIS", 2, 0, "el:L21", 1}}, 0,
         "RUE X|el:S11\n12345|-\nPARIS|el:L21\n", true},
        {"a short number is line-3 text",
         {{"RUE X", 0, 0, "el:S11"}, {"123", 1, 0, "-"}, {"PARIS", 2, 0, "el:L21", 1}}, 0,
         "RUE X|el:S11\n123|kw3 rt\nPARIS|el:L21\n", true},
        {"text on the place's line is not retained",
         {{"RUE X", 0, 0, "el:S11"}, {"CEDEX", 1, 0, "-", 1}, {"PARIS", 2, 0, "el:L21", 1}}, 0,
         "RUE X|el:S11\nCEDEX|-\nPARIS|el:L21\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder builder("FRX");
        // Every case starts with this level 2 place in the LLD, so its absence afterwards can only
        // come from the pass.
        builder.Object(KT_OBJ_PLACE).Level(2, 700).Tag(0, "LA FERME");
        kt::test::LLDPtr lld = builder.Build();
        SetBlocks(c.blocks, lld.get());
        // Set after SetBlocks, which resets the context.
        ctx.specialPostcode = c.specialPostcode;
        ASSERT_EQ(ke::FRXClassifyTextBeforePlace(ctx), 0);
        EXPECT_EQ(RetainTable(), c.table);
        // The comparison with 0 turns the result into a bool, to match l31Left.
        EXPECT_EQ(ke::ElementExists(lld.get(), 0, KT_OBJ_PLACE, 2, 0, 0) != 0, c.l31Left);
    }
}

// The ENTREE block: a northern postcode and an extra string put it in
// front, zeroed apart from its named fields.
TEST_F(RulesFrxGroups, EntreeBlock) {
    struct Case {
        const char *name;
        const char *postcode;
        const char *street;
        const char *extra;
        const char *table;
    };
    // The cases keep only the character pointers of this string and the next, so both must be
    // declared before the cases and outlive the loop.
    const std::string longExtra(95, 'Z');
    // "ENTREE " takes 7 of the 95 characters, which leaves room for 88 of the 95 Z's.
    const std::string longTable = "ENTREE " + std::string(88, 'Z') + "|- kf rt\nRUE Y|el:S11\n";
    // Both conditions are needed: 75001 adds no block although the street would allow it, and
    // XAVIER adds none despite postcode 59000, because it begins with the extra string "X".
    const Case cases[] = {
        {"postcode 59", "59000", "RUE\x05Y", "X", "ENTREE X|- kf rt\nRUE Y|el:S11\n"},
        {"street starting with the extra string", "59000", "XAVIER", "X", "RUE Y|el:S11\n"},
        {"other postcode", "75001", "RUE\x05Y", "X", "RUE Y|el:S11\n"},
        {"cut at 95 characters", "62100", "RUE\x05Y", longExtra.c_str(), longTable.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder builder("FRX");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.street);
        builder.Object(KT_OBJ_POSTCODE).Level(0, 400).Tag(0, c.postcode);
        kt::test::LLDPtr lld = builder.Build();
        SetTokens({{"RUE Y", 4}});
        SetExtraString(c.extra);
        // The array holds exactly one block, so adding ENTREE in front forces it to grow and RUE Y
        // to move to index 1.
        SetBlocks({{"RUE Y", 0, 0, "el:S11", 4}}, lld.get());
        // Stale state in the block that is about to move.
        Frx().textBlocks[0].inStreetGroup = 1;
        Frx().textBlocks[0].replacementOffset = 3;
        Frx().textBlocks[0].aloneOnLine = 1;
        ASSERT_EQ(ke::FRXAddEntreeBlock(ctx), 0);
        EXPECT_EQ(RetainTable(), c.table);
        ASSERT_LE(Frx().textBlockCount, Frx().textBlockCapacity);
        // Cases without an ENTREE block have nothing more to check; the table above already proves
        // that they kept their single block.
        if (Frx().textBlockCount == 2) {
            const ke::TextBlock &b = Block(0);
            EXPECT_EQ(b.tokenIndex, ke::kTextBlockEntreeToken);
            // The new block takes over the input line of the block it was put in front of.
            EXPECT_EQ(b.inputLine, 4u);
            EXPECT_EQ(b.keywordLength, 5u);
            EXPECT_EQ(b.marks, ke::kMarkExactList);
            EXPECT_EQ(b.classOnly, 1u);
            EXPECT_EQ(b.afnorLine, 3u);     // "ENTREE" is a line-3 keyword ...
            EXPECT_EQ(b.keywordIndex, 2u);  // ... its third entry
            EXPECT_EQ(b.candidateCount, 0u);
            // The stale values were written at index 0, where the new block now stands. They must
            // not show up here, but inStreetGroup must have moved to index 1 with its own block.
            EXPECT_EQ(b.inStreetGroup, 0u);
            EXPECT_EQ(b.replacementOffset, 0u);
            EXPECT_EQ(b.aloneOnLine, 0u);
            EXPECT_EQ(Block(1).inStreetGroup, 1u);
        }
        // Ends the case with a full release, since SetExtraString allocates a new row each time.
        // The word lists are then set again for the next case.
        ke::ReleaseEngineInstance(instance.get());
        SetWordLists(kt::test::FrxWordListSpec{});
    }
}

// A mapped lieu-dit of many pieces becomes descriptor, middle and last
// word; every piece is collected, the inserted blocks carry nothing of the
// blocks they displaced, and L42 and L43 leave the LLD.
TEST_F(RulesFrxGroups, MappedL42SplitCollectsEveryPiece) {
    const char *token = "12 LIEU DIT A B C D E F G H";
    std::vector<GroupsBlockRow> blocks{{"12", 0, 0, "map:P11"}, {"LIEU DIT", 0, 3, "map:L42"}};
    for (uint32_t k = 0; k < 8; ++k) {
        static const char *const kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
        // The letters stand two apart because of the spaces: A is at 12 and H at 12 + 2 * 7 = 26,
        // which matches the token text above.
        blocks.push_back({kLetters[k], 0, 12 + 2 * k, "map:L42"});
    }
    ASSERT_EQ(blocks.size(), 10u);  // nine mapped L42 pieces
    kt::test::LLDBuilder builder("FRX");
    builder.Object(KT_OBJ_PLACE).Level(3, 800).Tag(1, "LIEU DIT A B C D E F G H").Tag(2, "ANNEXE");
    kt::test::LLDPtr lld = builder.Build();
    SetTokens({{token, 0}});
    SetBlocks(blocks, lld.get());
    // Stale candidates and group marks where the new blocks go.
    for (uint32_t i = 0; i < 3; ++i) {
        Frx().textBlocks[i].inStreetGroup = 1;
        Frx().textBlocks[i].candidates[1] = ke::kElementP33;
        Frx().textBlocks[i].aloneOnLine = 1;
    }
    // Starts at 1 so that the check for 0 after the pass shows that the pass cleared it.
    unplacedText = 1;
    ASSERT_EQ(ke::FRXSplitMappedL42(ctx), 0);
    // The nine L42 blocks shrink to three and stand in front of the premise number, although "12"
    // comes first in the token. The array order therefore no longer follows the positions.
    EXPECT_EQ(RetainTable(), "LIEU DIT|el:L42/0 kf r:L42/0\nA B C D E F G|el:L42/1 r:L42/1\nH|el:L42/2 r:L42/2\n12|map:P11\n");
    EXPECT_EQ(unplacedText, 0u);  // a lieu-dit descriptor, not a street descriptor
    // First and last character, both inclusive. The middle piece has seven letters and six spaces,
    // 13 characters, and so runs from 12 to 24.
    const uint32_t expected[3][2] = {{3, 10}, {12, 24}, {26, 26}};
    for (uint32_t i = 0; i < 3; ++i) {
        const ke::TextBlock &b = Block(i);
        EXPECT_EQ(b.firstChar, expected[i][0]) << i;
        EXPECT_EQ(b.lastChar, expected[i][1]) << i;
        EXPECT_EQ(b.inStreetGroup, 0u);
        EXPECT_EQ(b.candidates[1].objectCode, 0u);
        EXPECT_EQ(b.aloneOnLine, 0u);
    }
    EXPECT_EQ(ke::ElementExists(lld.get(), 0, KT_OBJ_PLACE, 3, 1, 0), 0u);
    EXPECT_EQ(ke::ElementExists(lld.get(), 0, KT_OBJ_PLACE, 3, 2, 0), 0u);
}

// The text operations of the retained-text builder.
TEST_F(RulesFrxGroups, TextOperations) {
    struct Case {
        const char *name;
        // One signature for all operations, so that a single table can drive them. The lambdas
        // below capture nothing and therefore convert to this plain function pointer; those that
        // need no instance ignore it.
        void (*op)(ke::EngineInstance *, char *);
        std::string text;
        std::string expected;
    };
    const auto rotate0 = [](ke::EngineInstance *, char *t) { ke::FRXRotateText(t, 0); };
    // In "BIS 12" the second word starts at 4, so the text turns around at that point and becomes
    // "12 BIS".
    const auto rotate4 = [](ke::EngineInstance *, char *t) { ke::FRXRotateText(t, 4); };
    // 9 lies beyond the 6 characters of "BIS 12", and the text must come back unchanged.
    const auto rotate9 = [](ke::EngineInstance *, char *t) { ke::FRXRotateText(t, 9); };
    const auto move = [](ke::EngineInstance *, char *t) { ke::FRXMoveFirstWordToEnd(t); };
    const auto collapse = [](ke::EngineInstance *, char *t) { ke::FRXCollapseWhiteSpace(t); };
    const auto abbreviate = [](ke::EngineInstance *i, char *t) { ke::FRXAbbreviatePremiseSuffix(i, t); };
    // Without the flag, words are taken off the end as long as they are prepositions: CHEMIN DE LA
    // loses LA, then DE, and stops at CHEMIN. With the flag descriptors go too, which can leave an
    // empty text, as with RUE DES.
    const auto strip = [](ke::EngineInstance *i, char *t) { ke::FRXStripTrailingConnectors(i, t, 0); };
    const auto stripAll = [](ke::EngineInstance *i, char *t) { ke::FRXStripTrailingConnectors(i, t, 1); };
    const std::string longText = "A " + std::string(93, 'B');
    const Case cases[] = {
        {"rotate n 0", rotate0, "12 RUE X", "12 RUE X"},
        {"rotate at the separator", rotate4, "BIS 12", "12 BIS"},
        {"rotate past the end", rotate9, "BIS 12", "BIS 12"},
        {"move one word", move, "HAUTES", "HAUTES"},
        {"move the first word", move, "12 RUE X", "RUE X 12"},
        {"move without letters or digits", move, "-- --", "-- --"},
        {"move cut at 95 characters", move, longText, std::string(93, 'B')},
        {"collapse white space", collapse, "  A \t\t B  C", "A B C"},
        {"collapse keeps the first of a run", collapse, "A\t  B", "A\tB"},
        {"abbreviate an exact suffix", abbreviate, "BIS A", "B A"},
        {"abbreviate a fuzzy suffix", abbreviate, "QUATRE", "C"},
        {"no suffix", abbreviate, "RUE", "RUE"},
        {"trailing prepositions", strip, "CHEMIN DE LA", "CHEMIN"},
        {"descriptors kept without the flag", strip, "RUE DES", "RUE"},
        {"descriptors and prepositions", stripAll, "RUE DES", ""},
        {"LE BOURG stays", stripAll, "LE BOURG", "LE BOURG"},
        {"a last word that is neither stops", stripAll, "RUE DU MOULIN", "RUE DU MOULIN"},
    };
    kt::test::FrxWordListSpec lists;
    SetWordLists(lists);
    // Set after SetWordLists so that the default lists do not take its place. QUATRE is not
    // spelled like the entry QUATER, so only a fuzzy match can find it.
    instance->words.premSuffixFuzzy = kt::test::MakeFuzzyResourceWordList({{"QUATER", 2}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The operations edit the text in place and are given no length, so each gets a full
        // buffer of kEngineTextSize, zeroed anew for every case.
        char text[ke::kEngineTextSize] = {};
        std::strncpy(text, c.text.c_str(), sizeof text - 1);
        c.op(instance.get(), text);
        EXPECT_EQ(std::string(text), c.expected);
    }

    // Positions after a block of one token, and of replacements.
    SetBlocks({{"A", 0, 0, "-"}, {"B", 0, 2, "-"}, {"C", 0, 4, "-"}, {"D", 1, 0, "-"}});
    // Only later blocks of the same token move: B goes from 2 to 5 and C from 4 to 7. A is the
    // block at the given index, and D belongs to token 1, so both stay at 0.
    ke::FRXShiftFollowingBlocks(Frx().textBlocks, 0, Frx().textBlockCount, 3);
    const uint32_t firsts[] = {0, 5, 7, 0};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Block(i).firstChar, firsts[i]) << i;
    ke::TextReplacement records[3] = {{5, 0, 1, {}}, {10, 0, 1, {}}, {20, 0, 1, {}}};
    // Only positions greater than 10 are shifted: 20 becomes 18, while the record at exactly 10
    // stays where it is.
    ke::FRXShiftReplacementPositions(records, 3, 10, -2);
    EXPECT_EQ(records[0].inputPosition, 5u);
    EXPECT_EQ(records[1].inputPosition, 10u);
    EXPECT_EQ(records[2].inputPosition, 18u);
}

}  // namespace
