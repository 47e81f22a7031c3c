// The keyword table of the stage-script language: the recognisers that
// decide which keyword a token is, and the builders of its node.
#include <cstring>

#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_string.h"
#include "verify/engine/settings/engine_script_keywords.h"

namespace kt::engine {
namespace {

// ---- Recognisers ----------------------------------------------------------

// A short form equals the whole token ignoring case; a long form exactly.
bool KeywordForms(const char *token, const char *shortForm, const char *longForm) {
    // Both "lo" and "LO" are accepted for the short form, but "leftof" is not accepted for
    // "LeftOf".
    if (shortForm != nullptr && _StrICmp(token, shortForm) == 0) return true;
    return longForm != nullptr && std::strcmp(token, longForm) == 0;
}

// A level or item digit: '0' is any, the others as the country data reads them.
bool KeywordDigit(char ch, uint32_t *value) {
    if (ch == '0') {
        *value = kExprAny;
        // Any is stored as kExprAny, which the evaluators test for before they compare a level or
        // an item.
        return true;
    }
    *value = KTCDF_ParseSpecifierDigit(ch);
    // On failure the value has still been written, so callers must go by the result and not by the
    // value.
    return *value != KT_CDF_NONE;
}

// An Xabn / Xabe token: four characters, an upper-case letter (accented
// letters count as their base letter), two digits and the final letter.
bool KeywordOlt(const char *token, char last) {
    // The length is tested first, which makes the reads of characters 0 to 3 valid for shorter
    // tokens too.
    if (std::strlen(token) != 4 || token[3] != last) return false;
    const unsigned char letter = gachAsciiCodePage[static_cast<unsigned char>(token[0])];
    // Both attributes are required of the mapped letter, so a lower-case letter or a digit in
    // first place is refused.
    if ((gabyAsciiAttr[letter] & KT_ATTR_UPPER) == 0 || (gabyAsciiAttr[letter] & KT_ATTR_LETTER) == 0) return false;
    uint32_t value = 0;
    // The digits are only checked here and the value is dropped; BuildOlt parses them again for
    // the node.
    return KeywordDigit(token[1], &value) && KeywordDigit(token[2], &value);
}

bool IsAE(const char *t) { return KeywordForms(t, "AE", "AllExcept"); }
bool IsLO(const char *t) { return KeywordForms(t, "LO", "LeftOf"); }
bool IsRO(const char *t) { return KeywordForms(t, "RO", "RightOf"); }
bool IsNOT(const char *t) { return KeywordForms(t, "NOT", "!"); }
bool IsAND(const char *t) { return KeywordForms(t, "AND", nullptr); }
bool IsOR(const char *t) { return KeywordForms(t, "OR", nullptr); }
bool IsA(const char *t) { return KeywordForms(t, "A", "All"); }
bool IsU(const char *t) { return KeywordForms(t, "U", "User"); }
bool IsB(const char *t) { return KeywordForms(t, "B", "Batch"); }
bool IsN(const char *t) { return KeywordForms(t, "N", "Numeric"); }
bool IsT(const char *t) { return KeywordForms(t, "T", "Textual"); }
bool IsPF(const char *t) { return KeywordForms(t, "PF", "PremiseForm"); }
bool IsSD(const char *t) { return KeywordForms(t, "SD", "StreetDescriptor"); }
bool IsISL(const char *t) { return KeywordForms(t, "ISL", "IsLeftmost"); }
bool IsISR(const char *t) { return KeywordForms(t, "ISR", "IsRightmost"); }
bool IsOLTn(const char *t) { return KeywordOlt(t, 'n'); }
bool IsOLTe(const char *t) { return KeywordOlt(t, 'e'); }
bool IsL(const char *t) { return KeywordForms(t, "L", "Leftmost"); }
bool IsR(const char *t) { return KeywordForms(t, "R", "Rightmost"); }
bool IsPostcodeScript(const char *t) { return KeywordForms(t, "POSTCODE", nullptr); }
bool IsBadPostcodeScript(const char *t) { return KeywordForms(t, "BADPOSTCODE", nullptr); }
// Looks at the first four characters only, so "LEN>" with no number is recognised as well.
// BuildLength is what refuses it.
bool IsGTScript(const char *t) { return KTStrNICmpAnsi(t, "LEN>", 4) == 0; }
bool IsLTScript(const char *t) { return KTStrNICmpAnsi(t, "LEN<", 4) == 0; }
// Any token starting "PL": its builder refuses a badly formed rest.
bool IsPLScript(const char *t) { return std::strncmp(t, "PL", 2) == 0; }
// A prefix test that minds case: whatever follows the eight letters is accepted and has no effect
// on the value.
bool IsPremOnlyScript(const char *t) { return std::strncmp(t, "PREMONLY", 8) == 0; }
// The whole token is compared, which keeps LW apart from LWUsed and LWP although they begin with
// the same letters.
bool IsLWExpr(const char *t) { return KeywordForms(t, "LW", nullptr); }
bool IsLWUsedExpr(const char *t) { return KeywordForms(t, "LWUsed", nullptr); }
bool IsFWExpr(const char *t) { return KeywordForms(t, "FW", nullptr); }
bool IsLWPExpr(const char *t) { return KeywordForms(t, "LWP", nullptr); }
bool IsRNExpr(const char *t) { return KeywordForms(t, "RN", nullptr); }
bool IsCSExpr(const char *t) { return KeywordForms(t, "CS", nullptr); }

// ---- Builders -------------------------------------------------------------

StatusCode BuildGeneric(const ScriptKeyword &row, const char *token, ExprNode **node, uint32_t *) {
    // Zeroed memory means that argCount and the fields this builder does not set start at 0. The
    // other builders call this one first and then fill in their own fields.
    auto *built = static_cast<ExprNode *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ExprNode)));
    if (built == nullptr) return _ErrorSignal(-1001, "VOV: Unable to allocate scripting expression", 1);
    built->keywordId = row.id;
    // The copy is limited to the size of the field.
    KTStrCpyMax(built->keywordText, token, sizeof built->keywordText);
    built->maxArgs = row.maxArgs;
    built->evaluate = row.evaluate;
    // Room is made for the most arguments the row allows, ten for AND and OR. Keywords without
    // arguments keep a null array.
    if (row.maxArgs != 0) {
        built->args = static_cast<ExprNode **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ExprNode *) * row.maxArgs));
        if (built->args == nullptr) {
            // The node is released before the failure is reported, and the caller's pointer has
            // not been written yet, so no half-built node gets out.
            KTFreeFixed(built);
            return _ErrorSignal(-1001, "VOV: Unnable to allocating scripting arguments", 1);
        }
    }
    *node = built;
    return 0;
}

// LEN> and LEN<: the run of digits that ends the token is the length.
StatusCode BuildLength(const ScriptKeyword &row, const char *token, ExprNode **node, uint32_t *kind) {
    size_t end = std::strlen(token);
    // The walk back stops at index 4, just after "LEN>". For "LEN>12" start goes from 6 to 4,
    // which leaves the digits "12".
    size_t start = end;
    while (start > 4 && (gabyAsciiAttr[static_cast<unsigned char>(token[start - 1])] & KT_ATTR_DIGIT) != 0) --start;
    // No digit at the end, as in "LEN>" or "LEN>5x", is a syntax error and not a length of 0.
    if (start == end) return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, "VOV: Badly formatted length expression", 1);
    // The sum is kept in 64 bits so that a value already capped can be multiplied by ten once more
    // without wrapping. 4294967296 becomes 4294967295 and stays there however many digits follow.
    uint64_t length = 0;
    for (size_t i = start; i < end; ++i) {
        length = length * 10 + static_cast<uint64_t>(token[i] - '0');
        if (length > 0xffffffffu) length = 0xffffffffu;  // longer than any text anyway
    }
    // The node is built only once the number is known to be good, so a syntax error has nothing to
    // release.
    StatusCode status = BuildGeneric(row, token, node, kind);
    if (status != 0) return status;
    (*node)->length = static_cast<uint32_t>(length);
    return 0;
}

// Relies on KeywordOlt having accepted the token, so the first three characters are read without
// further checks. The final n or e is not stored in a field of its own: the row already carries a
// different evaluator for each.
StatusCode BuildOlt(const ScriptKeyword &row, const char *token, ExprNode **node, uint32_t *kind) {
    StatusCode status = BuildGeneric(row, token, node, kind);
    if (status != 0) return status;
    // The same code page mapping as in the recogniser, so an accented letter gives the object code
    // of its base letter. The parser takes a string, hence the closing NUL.
    const char letter[2] = {static_cast<char>(gachAsciiCodePage[static_cast<unsigned char>(token[0])]), '\0'};
    (*node)->objectCode = KTCDF_ParseObjectCode(letter);
    // The result can be ignored because the recogniser has already passed both digits.
    KeywordDigit(token[1], &(*node)->level);
    KeywordDigit(token[2], &(*node)->item);
    return 0;
}

// PL[_DATA](BL|PNRL|<letter><digit>)(n|e)
StatusCode BuildPlaceLookup(const ScriptKeyword &row, const char *token, ExprNode **node, uint32_t *kind) {
    // Skips "PL", which the recogniser has matched.
    const char *at = token + 2;
    uint32_t dataMark = 0;
    if (std::strncmp(at, "_DATA", 5) == 0) {
        dataMark = 1;
        at += 5;
    }
    uint32_t objectCode = kExprAny;
    uint32_t level = kExprAny;
    uint64_t flags = 0;
    uint32_t placeKind = kPlaceLookupObject;
    // The two fixed names are tried before the letter and digit form. They leave objectCode and
    // level at kExprAny, which tells the evaluator to look at flags only.
    if (std::strncmp(at, "BL", 2) == 0) {
        flags = kPlaceLookupBl;
        placeKind = kPlaceLookupBlKind;
        at += 2;
    } else if (std::strncmp(at, "PNRL", 4) == 0) {
        flags = kPlaceLookupPnrl;
        placeKind = kPlaceLookupPnrlKind;
        at += 4;
    } else {
        const char letter[2] = {at[0], '\0'};
        objectCode = at[0] == '\0' ? KT_CDF_NONE : KTCDF_ParseObjectCode(letter);
        // The tests run from left to right, so the second character is read only after the first
        // proved not to be the end. An ending there is refused before the pointer moves on by two.
        if (objectCode == KT_CDF_NONE || at[1] == '\0' || !KeywordDigit(at[1], &level)) {
            return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, "VOV: Place-lookup expression is formatted badly", 1);
        }
        at += 2;
    }
    // Exactly one closing letter must remain. The second character is read only when the first is
    // n or e, and so still lies within the string.
    if ((at[0] != 'n' && at[0] != 'e') || at[1] != '\0') {
        return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, "VOV: Place-lookup expression is formatted badly", 1);
    }
    // For object code 4 the closing letter must be there but makes no difference: both n and e end
    // in the postcode flag.
    if (objectCode == 4) {
        flags |= kPlaceLookupPostcode;
    } else {
        // Added to any flag set above, so "PLBLn" carries both the BL and the n flag, and the
        // evaluator asks for both.
        flags |= at[0] == 'n' ? kPlaceLookupN : kPlaceLookupE;
    }
    // Everything that can be wrong with the token has been refused by now, so only an allocation
    // can still fail.
    StatusCode status = BuildGeneric(row, token, node, kind);
    if (status != 0) return status;
    (*node)->objectCode = objectCode;
    (*node)->level = level;
    (*node)->placeFlags = flags;
    (*node)->dataMark = dataMark;
    *kind = placeKind;
    return 0;
}

}  // namespace

// Each row follows the field order of ScriptKeyword. The ids are not positions: the first row has
// id 7. kScriptKeywordCount must grow with the table, since too many rows do not compile and too
// few leave rows with null function pointers. The markers need their one argument because
// EvalMarker reads argument 0, and an added marker that passes an index through must also be
// listed in ExprGivesIndex.
const ScriptKeyword gScriptKeywords[kScriptKeywordCount] = {
    {7, IsAE, 1, BuildGeneric, ScriptEvalAllExcept},
    {8, IsLO, 1, BuildGeneric, ScriptEvalLeftOf},
    {9, IsRO, 1, BuildGeneric, ScriptEvalRightOf},
    {12, IsNOT, 1, BuildGeneric, ScriptEvalNot},
    {kScriptIdAnd, IsAND, 10, BuildGeneric, ScriptEvalAnd},
    {kScriptIdOr, IsOR, 10, BuildGeneric, ScriptEvalOr},
    {1, IsA, 0, BuildGeneric, ScriptEvalAll},
    {2, IsU, 0, BuildGeneric, ScriptEvalUser},
    {3, IsB, 0, BuildGeneric, ScriptEvalBatch},
    {4, IsN, 0, BuildGeneric, ScriptEvalNumeric},
    {19, IsT, 0, BuildGeneric, ScriptEvalTextual},
    {6, IsPF, 0, BuildGeneric, ScriptEvalPremiseForm},
    {5, IsSD, 0, BuildGeneric, ScriptEvalStreetDesc},
    {kScriptIdIsLeftmost, IsISL, 1, BuildGeneric, ScriptEvalIsLeftmost},
    {kScriptIdIsRightmost, IsISR, 1, BuildGeneric, ScriptEvalIsRightmost},
    {16, IsOLTn, 0, BuildOlt, ScriptEvalOltSome},
    {15, IsOLTe, 0, BuildOlt, ScriptEvalOltEvery},
    {kScriptIdLeftmost, IsL, 1, BuildGeneric, ScriptEvalLeftmost},
    {kScriptIdRightmost, IsR, 1, BuildGeneric, ScriptEvalRightmost},
    {24, IsPostcodeScript, 0, BuildGeneric, ScriptEvalPostcode},
    {25, IsBadPostcodeScript, 0, BuildGeneric, ScriptEvalBadPostcode},
    {27, IsGTScript, 0, BuildLength, ScriptEvalLonger},
    {28, IsLTScript, 0, BuildLength, ScriptEvalShorter},
    {29, IsPLScript, 0, BuildPlaceLookup, ScriptEvalPlaceLookup},
    {30, IsPremOnlyScript, 0, BuildGeneric, ScriptEvalPremOnly},
    {kScriptIdLastWord, IsLWExpr, 1, BuildGeneric, ScriptEvalLastWord},
    {31, IsLWUsedExpr, 0, BuildGeneric, ScriptEvalLastWordUsed},
    {kScriptIdFirstWord, IsFWExpr, 1, BuildGeneric, ScriptEvalFirstWord},
    {kScriptIdLastWordPunct, IsLWPExpr, 1, BuildGeneric, ScriptEvalLastWordPunct},
    {kScriptIdRightOfNumeric, IsRNExpr, 1, BuildGeneric, ScriptEvalRightOfNumeric},
    {kScriptIdCleanStreet, IsCSExpr, 1, BuildGeneric, ScriptEvalCleanStreet},
};

}  // namespace kt::engine
