// The stage-script expression language: what trees texts parse into, the
// values of the keywords over small token sets, the word-use bits the
// markers, PL and the restores leave, the trace of a tree, and the texts
// refused with -8707 (and nothing kept when they are).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_verify_client.h"
#include "support/cdf_fixture.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/settings/engine_script.h"

namespace {

using kt::engine::ExprNode;
using kt::test::EngineTokenSpec;

// Every refusal in these tables carries this one code, so RefusedTextsKeepNothing compares the
// logged detail text as well to tell the refusals apart.
constexpr StatusCode kScriptSyntax = KT_ERR_VOV_SCRIPT_SYNTAX;

// Each test gets its own engine instance, and the fixture keeps the trees and the variable table
// that the test creates. Tests set the tokens or variables first, then parse through Parse or
// ParseOk, and leave all freeing to TearDown. Word-use bits live in the instance's token records,
// so they outlast a single evaluation and must be cleared between table rows that compare them.
class EngineScriptTest : public kt::test::KernelTest {
protected:
    // The base fixture is set up before the instance is created and torn down after it is
    // released, so engine allocations and frees fall inside the base fixture's span.
    void SetUp() override {
        KernelTest::SetUp();
        instance_ = std::make_unique<kt::engine::EngineInstance>();
    }
    void TearDown() override {
        // A test must not destroy a tree it got from Parse or ParseOk, since the same pointer is
        // kept here and would be freed twice.
        for (ExprNode *tree : trees_) kt::engine::DestroyExprTree(tree);
        KTFreeFixed(instance_->settings.stages.variables);
        // Pointer and count are cleared before ReleaseEngineInstance runs, so the release cannot
        // meet a table that has just been freed.
        instance_->settings.stages.variables = nullptr;
        instance_->settings.stages.variableCount = 0;
        // This releases what the instance holds. The instance object itself belongs to instance_
        // and is deleted only when the fixture is destroyed, after the base TearDown.
        kt::engine::ReleaseEngineInstance(instance_.get());
        KernelTest::TearDown();
    }

    // Parses the text; the tree is freed with the test.
    StatusCode Parse(const std::string &text, ExprNode **root, uint32_t stage = 0) {
        *root = reinterpret_cast<ExprNode *>(0x1);  // must be overwritten
        const StatusCode status = kt::engine::ParseTermSpec(instance_.get(), root, text.c_str(), stage);
        // A root is kept whatever the status says, so a tree handed out together with an error is
        // still freed. Were the parser to leave the 0x1 marker in place, that marker would be kept
        // here too, and TearDown would try to destroy it.
        if (*root != nullptr) trees_.push_back(*root);
        return status;
    }
    // ASSERT macros need a function returning void, so a failed parse is only recorded here and
    // the caller carries on, possibly with a null root. Format and Truths cope with null; a test
    // that reads node fields has to check first, as NodeFieldsOfBuiltKeywords does.
    ExprNode *ParseOk(const std::string &text) {
        ExprNode *root = nullptr;
        EXPECT_EQ(Parse(text, &root), 0) << text;
        return root;
    }
    // Gives the tree in its normal form, with ", " between arguments and without the words the
    // parser dropped. Output longer than 511 characters would be cut, so expected trees have to
    // stay below that.
    static std::string Format(const ExprNode *root) {
        char buffer[512];
        kt::engine::FormatExprTree(root, buffer, sizeof buffer);
        return buffer;
    }
    // '1' or '0' per token: whether the text holds for it.
    std::string Truths(const std::string &text) {
        ExprNode *root = ParseOk(text);
        std::string truths;
        // One tree is evaluated for the tokens in index order and nothing is reset in between.
        // Marks set while evaluating one token are still there for the next, so the bits a caller
        // reads afterwards are the sum of the whole run.
        for (uint32_t i = 0; i < instance_->input.address.count; ++i) {
            truths += kt::engine::ExprHolds(instance_.get(), i, root) ? '1' : '0';
        }
        return truths;
    }
    // A failed ASSERT in a helper leaves only the helper, so the test itself goes on with whatever
    // tokens were set.
    void SetTokens(std::initializer_list<EngineTokenSpec> tokens) {
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), tokens), 0);
    }
    uint64_t WordUse(uint32_t token) const { return instance_->input.address.records[token].wordUse; }
    void ClearWordUse() {
        for (uint32_t i = 0; i < instance_->input.address.count; ++i) instance_->input.address.records[i].wordUse = 0;
    }
    // Meant for one call per test, because TearDown frees just the table the settings point at by
    // then. The strings are copied into the table, cut to the size of its fields, so the arguments
    // need to live only for the call.
    void SetVariables(std::initializer_list<std::pair<const char *, const char *>> variables) {
        auto *table = static_cast<kt::engine::ScriptVariable *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::ScriptVariable) * variables.size()));
        ASSERT_NE(table, nullptr);
        size_t n = 0;
        for (const auto &[name, value] : variables) {
            KTStrCpyMax(table[n].name, name, sizeof table[n].name);
            KTStrCpyMax(table[n].value, value, sizeof table[n].value);
            ++n;
        }
        instance_->settings.stages.variables = table;
        instance_->settings.stages.variableCount = n;
    }

    std::unique_ptr<kt::engine::EngineInstance> instance_;
    std::vector<ExprNode *> trees_;
};

// ---- Parsing --------------------------------------------------------------

TEST_F(EngineScriptTest, TextsParseIntoTrees) {
    // A word that names no keyword is dropped without an error as long as something else is left:
    // AND(FOO,N) becomes AND(N), while FOO alone is refused in RefusedTextsKeepNothing. At the top
    // level a later word takes the place of an earlier one, so "A,B" leaves B.
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"A", "A"},
        {"and(n,t)", "and(n, t)"},                   // short forms ignore case
        {"OR(numeric,Numeric)", "OR(Numeric)"},      // long forms keep it
        {"OR(s11n,S11n)", "OR(S11n)"},               // the object letter is upper case
        {"AND(FOO,N)", "AND(N)"},
        {"A,B", "B"},
        {"AND(N, T)", "AND(N)"},                     // ' T' keeps its blank
        {"AND(NOT(N),LO(R(SD)))", "AND(NOT(N), LO(R(SD)))"},
        {"OR(S1Bn,S0Fe,S1Gn)", "OR(S1Bn, S0Fe)"},    // digits run to F only
        {"!(AllExcept(All))", "!(AllExcept(All))"},
        {"AND(N,T", "AND(N, T)"},                    // an open node at the end is kept
        {"LWUsed", "LWUsed"},
    };
    for (const Case &c : cases) {
        ExprNode *root = ParseOk(c.text);
        EXPECT_EQ(Format(root), c.tree) << c.text;
    }
}

TEST_F(EngineScriptTest, NodeFieldsOfBuiltKeywords) {
    struct Case {
        const char *text;
        uint32_t id;
        // Digits are stored one lower than written, with 0xffff for '0', which means any: S1Bn
        // gives level 0 and item 10 (hex B is 11), S00e gives 0xffff twice. Object letter S is
        // code 3 and C is 4. The accented row splits its literal after \xC9 because the hex escape
        // would otherwise take in the digits that follow.
        uint32_t objectCode, level, item, length;
        // For place lookups the last letter gives 0x1 for n and 0x2 for e, and a kind adds its own
        // bit: PLBLe is 0x200 | 0x2 = 0x202, PL_DATAPNRLn is 0x10 | 0x1 = 0x11. PLC is the
        // exception, giving 0x4 with either letter.
        uint64_t flags;
        uint32_t dataMark;
    } cases[] = {
        {"LEN>12", 27, 0, 0, 0, 12, 0, 0},
        {"len>3", 27, 0, 0, 0, 3, 0, 0},
        {"LEN<7", 28, 0, 0, 0, 7, 0, 0},
        {"PREMONLYX", 30, 0, 0, 0, 0, 0, 0},
        {"PLC1n", 29, 4, 0, 0, 0, 0x4, 0},
        {"PLC1e", 29, 4, 0, 0, 0, 0x4, 0},
        {"PLS2e", 29, 3, 1, 0, 0, 0x2, 0},
        {"PLBLe", 29, 0xffff, 0xffff, 0, 0, 0x202, 0},
        {"PL_DATAPNRLn", 29, 0xffff, 0xffff, 0, 0, 0x11, 1},
        {"S1Bn", 16, 3, 0, 10, 0, 0, 0},
        {"S00e", 15, 3, 0xffff, 0xffff, 0, 0, 0},
        {"\xC9""21n", 16, 0xffff, 1, 0, 0, 0, 0},  // an accented E: its base letter, no object
    };
    for (const Case &c : cases) {
        const ExprNode *root = ParseOk(c.text);
        // Stops the test here, since the lines below read through the pointer.
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->keywordId, c.id) << c.text;
        // Fields are compared only for the ids that use them. The zeros in the other columns of a
        // row are fillers and say nothing about what the node holds there.
        if (c.id == 15 || c.id == 16 || c.id == 29) {
            EXPECT_EQ(root->objectCode, c.objectCode) << c.text;
            EXPECT_EQ(root->level, c.level) << c.text;
        }
        if (c.id == 15 || c.id == 16) {
            EXPECT_EQ(root->item, c.item) << c.text;
        }
        if (c.id == 27 || c.id == 28) {
            EXPECT_EQ(root->length, c.length) << c.text;
        }
        if (c.id == 29) {
            EXPECT_EQ(root->placeFlags, c.flags) << c.text;
            EXPECT_EQ(root->dataMark, c.dataMark) << c.text;
        }
    }
}

TEST_F(EngineScriptTest, VariablesExpand) {
    // Expansion works on the text before keywords are recognised. $L_R(N) therefore turns into
    // L(N): the underscore belongs to the name, and the value joins the bracket behind it.
    SetVariables({{"PC", "POSTCODE"}, {"Len", "LEN>"}, {"CHAIN", "OR($PC,N)"}, {"L_R", "L"}});
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"$PC", "POSTCODE"},
        {"OR($PC1,N)", "OR(N)"},        // "PC" then "1": POSTCODE1 is no keyword
        {"$Len12", "LEN>12"},           // a digit ends the name
        {"$CHAIN", "OR(POSTCODE, N)"},  // values refer to variables
        {"$L_R(N)", "L(N)"},
    };
    for (const Case &c : cases) EXPECT_EQ(Format(ParseOk(c.text)), c.tree) << c.text;
}

TEST_F(EngineScriptTest, RefusedTextsKeepNothing) {
    // SELF, PING with PONG, and GROW are three shapes of endless reference: to itself, through a
    // partner, and with text added on every round. The entry "pc" differs from "PC" only in case
    // and has a value that cannot be resolved, so $pc is refused only if names are matched
    // exactly.
    SetVariables({{"PC", "POSTCODE"}, {"SELF", "$SELF"}, {"PING", "$PONG"}, {"PONG", "$PING"}, {"GROW", "A$GROW"},
                  {"pc", "$NOPE"}});
    std::string nested100, nested101;
    // The depth limit is tested from both sides: 100 open brackets are accepted, and the 101st
    // finds the parsing stack full.
    for (int i = 0; i < 100; ++i) nested100 += "NOT(";
    nested100 += "N" + std::string(100, ')');
    for (int i = 0; i < 101; ++i) nested101 += "NOT(";
    nested101 += "N" + std::string(101, ')');
    // Ten arguments are the most a node takes. Repeated ones count separately, so eleven times A
    // is refused.
    std::string and10 = "AND(A,A,A,A,A,A,A,A,A,A)";
    std::string and11 = "AND(A,A,A,A,A,A,A,A,A,A,A)";
    // The last three rows show that the nesting limit for L, R, ISL and ISR follows one chain and
    // not the total. AND(L(N),ISL(R(ISR(N)))) has four of them but at most three inside each
    // other, and passes; L(ISL(R(ISR(N)))) puts all four in one chain and is refused.
    struct Case {
        std::string text;
        StatusCode status;
        const char *detail;
    } cases[] = {
        {"NOT", kScriptSyntax, "VOV: Scripting expression lacks its argument"},
        {"LO()", kScriptSyntax, "VOV: Scripting expression lacks its argument"},
        {"AND(N,NOT)", kScriptSyntax, "VOV: Scripting expression lacks its argument"},
        {"NOT(A,B)", kScriptSyntax, "VOV: Too many arguments in scripting expression"},
        {and11, kScriptSyntax, "VOV: Too many arguments in scripting expression"},
        {and10, 0, nullptr},
        {"AND()", 0, nullptr},
        {"", kScriptSyntax, "VOV: Scripting expression is empty"},
        {"FOO", kScriptSyntax, "VOV: Scripting expression is empty"},
        {"numeric", kScriptSyntax, "VOV: Scripting expression is empty"},
        {"N)", kScriptSyntax, "VOV: Parsing stack empty"},
        {"AND(N))", kScriptSyntax, "VOV: Parsing stack empty"},
        {nested100, 0, nullptr},
        {nested101, kScriptSyntax, "VOV: Parsing stack full"},
        {"LEN>", kScriptSyntax, "VOV: Badly formatted length expression"},
        {"AND(N,LEN<x)", kScriptSyntax, "VOV: Badly formatted length expression"},
        {"PL", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"PLQ1n", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"PLSxn", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"PLS1x", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"PLS1nn", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"AND(N,PL_DATA)", kScriptSyntax, "VOV: Place-lookup expression is formatted badly"},
        {"$", kScriptSyntax, "VOV: Unknown script variable"},
        {"$1", kScriptSyntax, "VOV: Unknown script variable"},
        {"$NOPE", kScriptSyntax, "VOV: Unknown script variable"},
        {"$pc", kScriptSyntax, "VOV: Unknown script variable"},  // names keep case; its value names none
        {"$SELF", kScriptSyntax, "VOV: Script variables refer to each other"},
        {"$PING", kScriptSyntax, "VOV: Script variables refer to each other"},
        {"$GROW", kScriptSyntax, "VOV: Script variables refer to each other"},
        {"L(L(L(N)))", 0, nullptr},
        {"AND(L(N),ISL(R(ISR(N))))", 0, nullptr},
        {"L(ISL(R(ISR(N))))", kScriptSyntax, "VOV: Scripting expression nested too deeply"},
    };
    for (const Case &c : cases) {
        ExprNode *root = nullptr;
        EXPECT_EQ(Parse(c.text, &root), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_NE(root, nullptr) << c.text;
            // Accepted rows have no detail text, so they must leave the loop before the null
            // pointer reaches find.
            continue;
        }
        EXPECT_EQ(root, nullptr) << c.text;
        // Read straight after the parse, before another row can log an error of its own.
        const std::string errors = kt::test::NewestErrorTexts(1);
        EXPECT_NE(errors.find(c.detail), std::string::npos) << c.text << ": " << errors;
    }
}

TEST_F(EngineScriptTest, LongTextsAreCut) {
    // 2047 characters are read: a keyword past them is not seen.
    EXPECT_EQ(Format(ParseOk("OR(N," + std::string(2039, ' ') + ",T)")), "OR(N, T)");
    // "OR(N," is 5 characters, so 2042 blanks fill the 2047 exactly and ",T)" is lost; the OR left
    // open is kept. With 2039 blanks, as above, the closing bracket is the 2047th character and T
    // is still seen. The run of blanks itself is a word that names no keyword and is dropped.
    EXPECT_EQ(Format(ParseOk("OR(N," + std::string(2042, ' ') + ",T)")), "OR(N)");
    SetVariables({{"BIG", std::string(250, ' ').c_str()}});
    std::string many = "OR(N,";
    // The text as written is only 5 + 12 * 4 + 3 = 56 characters long, so this row shows that the
    // limit applies to the expanded text.
    for (int i = 0; i < 12; ++i) many += "$BIG";
    many += ",T)";  // expands past 2047: the cut drops ",T)"
    EXPECT_EQ(Format(ParseOk(many)), "OR(N)");
}

TEST_F(EngineScriptTest, TraceWritesTheTreeWithBit4) {
    // Zeroed memory makes the log start as an empty string.
    instance_->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance_->log, nullptr);
    // gdwTracing is global and outlives this test, so its value is saved here and put back right
    // after each parse, before the comparison.
    const uint32_t saved = gdwTracing;
    struct Case {
        uint32_t tracing;
        const char *text;
        // The trace is the text FormatExprTree gives, between two newlines. The third row sets
        // bits 0x1, 0x2 and 0x8 without 0x4 and expects an empty log.
        const char *logged;
    } cases[] = {
        {0x4, "AND(NOT(N),LO(R(SD)))", "\nAND(NOT(N), LO(R(SD)))\n"},
        {0x4 | 0x1, "OR(POSTCODE,BADPOSTCODE)", "\nOR(POSTCODE, BADPOSTCODE)\n"},
        {0x1 | 0x2 | 0x8, "OR(POSTCODE,BADPOSTCODE)", ""},
        {0x4, "NOT", ""},  // a refused text writes nothing
    };
    for (const Case &c : cases) {
        // Emptied for each row, so that the comparison sees this parse's output alone.
        instance_->log->sText[0] = '\0';
        gdwTracing = c.tracing;
        ExprNode *root = nullptr;
        // The status is left unchecked because the last row is meant to be refused.
        Parse(c.text, &root);
        gdwTracing = saved;
        EXPECT_STREQ(instance_->log->sText, c.logged) << c.text;
    }
}

TEST_F(EngineScriptTest, FirstPlaceLookupStagesRecordTheFirstParse) {
    uint32_t *first = instance_->settings.stages.firstPlaceLookup;
    // A start value that none of the stages below uses, so an entry nobody wrote would show up in
    // the checks.
    first[0] = first[1] = first[2] = 0xffff;
    ExprNode *root = nullptr;
    EXPECT_EQ(Parse("OR(N,PLS1n)", &root, 3), 0);
    EXPECT_EQ(Parse("PLC1n", &root, 5), 0);
    // PLPNRLn comes before the NOT that spoils the text. If stages were recorded while words are
    // being read, the PNRL entry would end up as 6 and not 9, so recording has to wait until the
    // whole text is accepted.
    EXPECT_EQ(Parse("AND(PLPNRLn,NOT)", &root, 6), kScriptSyntax);  // refused: records nothing
    EXPECT_EQ(Parse("PL_DATABLe", &root, 7), 0);
    // The BL entry already holds 7 from the PL_DATA form and must stay, while PNRL is recorded
    // here for the first time. Stage numbers only rise in this test, so it does not tell the first
    // parse from the lowest stage.
    EXPECT_EQ(Parse("AND(PLBLn,PLPNRLe)", &root, 9), 0);
    EXPECT_EQ(first[kt::engine::kPlaceLookupObject], 3u);
    EXPECT_EQ(first[kt::engine::kPlaceLookupPnrlKind], 9u);
    EXPECT_EQ(first[kt::engine::kPlaceLookupBlKind], 7u);
}

// ---- Evaluation -----------------------------------------------------------

TEST_F(EngineScriptTest, KeywordValuesOverTokens) {
    // 0 a number, 1 a street with its element, 2 a user place over a batch
    // street, 3 a postcode, 4 a bad postcode, 5 a PO box.
    SetTokens({
        {.search = "12"},
        {.search = "HIGH STREET", .batch = {{3, 0, 10}}},
        {.search = "LONDON", .batch = {{3, 0, 10}}, .user = {{6, 0, 1}}},
        {.search = "SW1A 1AA", .batch = {{4, 0, 0}}, .lineMark = 1},
        {.search = "SW1", .lineMark = 2},
        {.search = "5", .batchBits = 0x20},
    });
    // S1Be holds for tokens 0, 4 and 5, whose lists are empty, but S00e does not. For the scans, T
    // holds for tokens 1 to 3: L(T) is 1 and R(T) is 3, so RO(L(T)) covers tokens 2 to 5 and
    // LO(R(T)) covers 0 to 2.
    struct Case {
        const char *text;
        const char *truths;
    } cases[] = {
        {"A", "111111"},
        {"AND()", "111111"},
        {"OR()", "000000"},
        {"N", "100000"},  // not the postcodes, not a PO box alone
        {"T", "011100"},  // needs elements and two letters side by side
        {"U", "001000"},
        {"B", "011101"},
        {"POSTCODE", "000100"},
        {"BADPOSTCODE", "000010"},
        {"S00n", "011000"},
        {"S00e", "010000"},
        {"S1Bn", "010000"},  // the user list of token 2 is examined, not its batch list
        {"S1Be", "110011"},  // an empty list holds
        {"S21e", "100011"},
        {"L02n", "001000"},
        {"C00e", "000100"},
        {"AE(T)", "100011"},
        {"NOT(OR(N,POSTCODE))", "011011"},
        {"LO(R(T))", "111000"},
        {"RO(L(T))", "001111"},
        {"LO(L(N))", "000000"},  // index 0: nothing left of it
        {"RO(L(N))", "011111"},
        {"ISL(T)", "010000"},
        {"ISR(T)", "000100"},
        {"ISL(L(T))", "100000"},  // L holds everywhere once some token is textual
        {"L(T)", "111111"},       // index 1 reads as true
        {"L(N)", "111111"},       // index 0 reads as true too
        {"R(PLS1n)", "000000"},   // no token: false
        {"NOT(L(BADPOSTCODE))", "000000"},
        {"AND(L(N),NOT(R(PLS1n)),T)", "011100"},
    };
    for (const Case &c : cases) EXPECT_EQ(Truths(c.text), c.truths) << c.text;
    // The value of L and R is the index itself.
    ExprNode *root = ParseOk("R(T)");
    // Calls the node's own function because ExprHolds would reduce the index to true or false.
    EXPECT_EQ(root->evaluate(instance_.get(), 0, root), 3u);
    root = ParseOk("L(PLS1n)");
    // Index 0 is a real result, so a scan that finds nothing needs a value of its own, and
    // ExprHolds has to read that value as false.
    EXPECT_EQ(root->evaluate(instance_.get(), 0, root), kt::engine::kExprNoToken);
    // None of these writes word-use bits.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(WordUse(i), 0u) << i;
}

TEST_F(EngineScriptTest, LengthsReadTheDictionarySearchText) {
    // The two texts have opposite lengths so that reading the wrong one shows. The dictionary
    // texts are 3 and 16 long, which makes LEN>3 "01"; the search texts, 8 and 1 long, would give
    // "10". Both comparisons are strict: 3 passes neither LEN>3 nor LEN<3.
    SetTokens({{.search = "ABCDEFGH", .dict = "ABC"}, {.search = "A", .dict = "ABCDEFGHIJKLMNOP"}});
    struct Case {
        const char *text;
        const char *truths;
    } cases[] = {
        {"LEN>2", "11"}, {"LEN>3", "01"}, {"LEN<4", "10"}, {"LEN<3", "00"}, {"len<17", "11"}, {"LEN>99999999999", "00"},
    };
    for (const Case &c : cases) EXPECT_EQ(Truths(c.text), c.truths) << c.text;
}

TEST_F(EngineScriptTest, WordTestsNeedElements) {
    auto &settings = instance_->settings;
    // The lists are installed on the settings before any evaluation. Each token text then appears
    // twice, with and without element bits, so a difference within a pair can come only from the
    // elements.
    settings.streetDescSearch = kt::test::MakeResourceWordList({"ROAD", "STREET"}, kt::test::WordListOrder::Sorted);
    settings.premSearchForms = kt::test::MakeResourceWordList({"FLAT", "UNIT"}, kt::test::WordListOrder::Sorted);
    SetTokens({
        {.search = "HIGH STREET", .batchBits = 0x8},
        {.search = "HIGH STREET"},
        {.search = "FLAT 3", .batchBits = 0x1},
        {.search = "FLAT 3"},
    });
    EXPECT_EQ(Truths("SD"), "1000");
    EXPECT_EQ(Truths("PF"), "0010");
    EXPECT_EQ(Truths("PREMONLY"), "0011");  // needs no elements
}

TEST_F(EngineScriptTest, MarkersSetWordUseBits) {
    SetTokens({{.search = "12 HIGH ST", .batchBits = 0x8}, {.search = "LONDON", .batchBits = 0x40}, {.search = "7"}});
    struct Case {
        const char *text;
        const char *truths;
        // Bits expected once all three tokens have been evaluated. In the OR row token 0 passes
        // both N and T but ends with 0x1 alone: OR stops at the first argument that holds, so FW
        // never marks it. In AND(LW(A),N) the mark is set before N fails, so the order of
        // arguments decides what is left behind.
        uint64_t bits[3];
    } cases[] = {
        {"LW(T)", "110", {0x1, 0x1, 0}},
        {"FW(N)", "101", {0x2, 0, 0x2}},
        {"LWP(A)", "111", {0x20, 0x20, 0x20}},
        {"RN(S00n)", "100", {0x8, 0, 0}},
        {"CS(T)", "110", {0x10, 0x10, 0}},
        {"AND(LW(A),N)", "101", {0x1, 0x1, 0x1}},  // set inside an argument, also where the whole fails
        {"OR(LW(N),FW(T))", "111", {0x1, 0x2, 0x1}},
        {"LW(R(T))", "111", {0x1, 0x1, 0x1}},      // an index holds as a truth value
        {"LW(R(PLS1n))", "000", {0, 0, 0}},
        {"LO(LW(R(T)))", "100", {0, 0, 0}},        // LO gives the token its bits back
        {"RO(FW(L(T)))", "011", {0, 0, 0}},
        {"LWUsed", "000", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Markers add to the bits already present, so a row would otherwise inherit those of the
        // row before.
        ClearWordUse();
        EXPECT_EQ(Truths(c.text), c.truths) << c.text;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(WordUse(i), c.bits[i]) << c.text << " token " << i;
    }
    // LWUsed looks at this field of the search and not at the token's own bits, so its value is
    // the same for all three tokens.
    instance_->search.lastWordUsed = 1;
    EXPECT_EQ(Truths("LWUsed"), "111");
}

TEST_F(EngineScriptTest, ScansRestoreTheTokensBitsWhenNothingHolds) {
    SetTokens({{.search = "HIGH ST", .batchBits = 0x8}, {.search = "LONDON", .batchBits = 0x40}, {.search = "X"}});
    ExprNode *none = ParseOk("ISL(AND(LW(A),N))");  // marks every token, holds for none
    ExprNode *some = ParseOk("ISR(AND(FW(A),T))");  // holds for tokens 0 and 1: the last is 1
    struct Case {
        ExprNode *root;
        uint32_t token;
        bool holds;
        // Only the token being asked about gets its old bits back after a scan without a result;
        // marks on the other tokens stay. Asked for token 0, the first tree therefore leaves {0,
        // 0x1, 0x1}, and asked for token 2 it leaves {0x1, 0x1, 0}.
        uint64_t bits[3];
    } cases[] = {
        {none, 0, false, {0, 0x1, 0x1}},
        {none, 2, false, {0x1, 0x1, 0}},
        {some, 1, true, {0, 0x2, 0x2}},   // scanned from the last: tokens 2 and 1 marked
        {some, 2, false, {0, 0x2, 0x2}},  // a token found: no restore
    };
    for (const Case &c : cases) {
        ClearWordUse();
        // Evaluated for a single token and not through Truths, because every token would start a
        // scan of its own and the marks would mix.
        EXPECT_EQ(kt::engine::ExprHolds(instance_.get(), c.token, c.root), c.holds) << Format(c.root) << " " << c.token;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(WordUse(i), c.bits[i]) << Format(c.root) << " token " << i;
    }
}

TEST_F(EngineScriptTest, PlaceLookupMatchesGroupsAndFlags) {
    SetTokens({
        {.search = "A", .placeFlags = 0x1, .groups = {{3, 0, {100, 200}}}},
        {.search = "B", .placeFlags = 0x2, .groups = {{3, 1, {}}, {4, 0, {7}}}},
        {.search = "C", .placeFlags = 0x4 | 0x200 | 0x2, .groups = {{4, 0, {}}}},
        {.search = "D", .placeFlags = 0x11},
    });
    // An object lookup needs both the group and the flag: PLS1e fails on A, which has the group
    // but flag 0x1, and on B, which has flag 0x2 but the group of another level. A kind lookup
    // needs both of its bits, so PLBLe holds for C and not for B, which has 0x2 alone.
    struct Case {
        const char *text;
        const char *truths;
        // Rows with {} get four zeros and so demand that no mark was set at all.
        uint64_t bits[4];
    } cases[] = {
        {"PLS1n", "1000", {}},
        {"PLS2e", "0100", {}},
        {"PLS0e", "0100", {}},  // '0': any level
        {"PLS1e", "0000", {}},  // group there, flag not
        {"PLC1n", "0010", {}},  // the postcode flag, whatever the letter
        {"PLBLe", "0010", {}},
        {"PLPNRLn", "0001", {}},
        {"PL_DATAPNRLn", "0001", {0, 0, 0, 0x4}},
        {"PL_DATAS1n", "1000", {0x4, 0, 0, 0}},
        {"PL_DATAS1e", "0000", {}},  // the data mark only where it holds
    };
    for (const Case &c : cases) {
        ClearWordUse();
        EXPECT_EQ(Truths(c.text), c.truths) << c.text;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(WordUse(i), c.bits[i]) << c.text << " token " << i;
    }
}

TEST_F(EngineScriptTest, MissingRootAndTokensAreFalse) {
    SetTokens({{.search = "12"}});
    // Truths relies on this after a failed parse: a null root gives '0' for each token and does
    // not crash.
    EXPECT_FALSE(kt::engine::ExprHolds(instance_.get(), 0, nullptr));
    ExprNode *root = ParseOk("A");
    EXPECT_TRUE(kt::engine::ExprHolds(instance_.get(), 0, root));
    EXPECT_FALSE(kt::engine::ExprHolds(instance_.get(), 1, root));  // past the tokens
    // Room for five characters and the terminator, so the text is cut after "AND(N" and still ends
    // properly.
    char small[6];
    kt::engine::FormatExprTree(ParseOk("AND(N,T)"), small, sizeof small);
    EXPECT_STREQ(small, "AND(N");
    // The buffer still holds the text from the call above, so the check shows that a null tree
    // writes an empty string and does not leave the buffer as it was.
    kt::engine::FormatExprTree(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "");
}

}  // namespace
