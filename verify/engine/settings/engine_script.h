// The stage-script expression language: a small prefix language of
// predicates over one input token of the current search ("AND(N,LO(R(SD)))").
// A text is parsed once per engine instance into a tree of ExprNodes; each
// search evaluates the trees for one token at a time. A few keywords also
// mark on the token how its text is cut before it is searched (word-use
// bits) or that its place-lookup positions are searched instead.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

struct ExprNode;

// The value of a node for token index i: 1 or 0 for predicates, a token
// index or kExprNoToken for L and R.
using ExprEvaluator = uint32_t (*)(EngineInstance *instance, uint32_t token, const ExprNode *node);

inline constexpr uint32_t kExprNoToken = 0xffff;
inline constexpr uint32_t kExprAny = 0xffff;        // any level or item; PL with PNRL or BL

// Word-use bits of a token.
inline constexpr uint64_t kWordUseLast = 0x1;        // LW
inline constexpr uint64_t kWordUseFirst = 0x2;       // FW
inline constexpr uint64_t kWordUsePlaceData = 0x4;   // PL_DATA
inline constexpr uint64_t kWordUseRightOfNumber = 0x8;  // RN
inline constexpr uint64_t kWordUseCleanStreet = 0x10;   // CS
inline constexpr uint64_t kWordUseLastPunct = 0x20;     // LWP

// Place-lookup flags of a PL node (and of a token's PlaceLookupInfo).
inline constexpr uint64_t kPlaceLookupN = 0x1;
inline constexpr uint64_t kPlaceLookupE = 0x2;
inline constexpr uint64_t kPlaceLookupPostcode = 0x4;
inline constexpr uint64_t kPlaceLookupPnrl = 0x10;
inline constexpr uint64_t kPlaceLookupBl = 0x200;

// Kinds of the first place-lookup stages.
enum PlaceLookupKind : uint32_t { kPlaceLookupObject = 0, kPlaceLookupPnrlKind = 1, kPlaceLookupBlKind = 2 };

// One node; it owns its arguments.
struct ExprNode {
    uint32_t keywordId;
    char keywordText[32];
    uint32_t argCount;
    uint32_t maxArgs;
    uint32_t objectCode;    // OLT keywords and PL
    uint32_t level;
    uint32_t item;
    uint32_t length;        // LEN> and LEN<
    uint64_t placeFlags;    // PL
    ExprNode **args;        // room for maxArgs
    uint32_t dataMark;      // PL_DATA
    ExprEvaluator evaluate;
};

// Parses one expression text into *root (none when it yields no node, which
// is refused). The stage index only serves the first place-lookup stages.
// 0, -8707 (syntax, with a "VOV: " detail) or -1001; on failure *root is
// none and nothing is kept.
StatusCode ParseTermSpec(EngineInstance *instance, ExprNode **root, const char *text, uint32_t stage);
// Frees the tree (none accepted).
void DestroyExprTree(ExprNode *root);
// Whether the tree holds for the token of the current search: the truth of
// the root (L and R hold when they found a token). A missing root is false.
bool ExprHolds(EngineInstance *instance, uint32_t token, const ExprNode *root);
// Writes the tree as text ("AND(NOT(N), LO(R(SD)))") into buffer (cut to
// size, terminated).
void FormatExprTree(const ExprNode *root, char *buffer, size_t size);

}  // namespace kt::engine
