// Parsing of stage-script expressions: the text is copied, its script
// variables expanded, cut into keyword tokens at '(', ',' and ')', and each
// recognised keyword becomes a node attached to the open node on the parse
// stack (or the root). Also the release, the trace and the truth of a tree.
#include "verify/engine/settings/engine_script.h"

#include <array>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/engine/settings/engine_script_keywords.h"

namespace kt::engine {
namespace {

// Turns a stage-script expression into a tree of ExprNodes. ParseTermSpec copies the text into a
// local buffer, ScriptExpand replaces variables there until no '$' is left, and ScriptParse::Run
// walks the result once, passing each piece to Token, which attaches a node for it and leaves that
// node open on the stack if it takes arguments. Expansion must come first, since a variable's
// value may itself hold brackets and commas. The root owns the whole tree and the stack only
// points into it, so a failed parse is released through the root alone.
constexpr size_t kScriptTextSize = 2048;         // texts keep at most 2047 characters
constexpr uint32_t kScriptStackSize = 100;
constexpr uint32_t kScriptExpandPasses = 16;     // variable chains deeper than this are refused
// L, R, ISL and ISR each evaluate their argument for every token, so one
// nested in another costs the token count to the power of the depth: at
// most three are nested in one another.
constexpr uint32_t kScriptScanNesting = 3;
constexpr uint32_t kScriptTraceBit = 0x4;

// The cast keeps bytes from 0x80 up from becoming negative table indexes where char is signed.
bool ScriptNameChar(char ch) {
    return ch == '_' || (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(ch)]] & KT_ATTR_LETTER) != 0;
}

const ScriptVariable *ScriptFindVariable(const EngineInstance *instance, const char *name, size_t length) {
    const EngineStages &stages = instance->settings.stages;
    if (stages.variables == nullptr) return nullptr;
    for (uint64_t v = 0; v < stages.variableCount; ++v) {
        const ScriptVariable &variable = stages.variables[v];
        // Both lengths must agree, so $AB matches neither a variable A nor ABC. strnlen bounds the
        // read when a name fills its array without a terminator. With duplicate names the first
        // entry wins.
        if (strnlen(variable.name, sizeof variable.name) == length && std::strncmp(variable.name, name, length) == 0) {
            return &variable;
        }
    }
    return nullptr;
}

// One pass over text: every '$name' replaced by the variable's value. The
// result is cut to 2047 characters.
StatusCode ScriptExpandPass(const EngineInstance *instance, const char *text, char *out) {
    size_t used = 0;
    auto append = [&](const char *from, size_t n) {
        // used stays at or below 2047, so the subtraction cannot wrap and the final terminator
        // fits. With 2040 used and 20 to add, 7 are copied.
        if (n > kScriptTextSize - 1 - used) n = kScriptTextSize - 1 - used;
        std::memcpy(out + used, from, n);
        used += n;
    };
    const char *at = text;
    while (*at != '\0') {
        const char *dollar = std::strchr(at, '$');
        if (dollar == nullptr) {
            append(at, std::strlen(at));
            break;
        }
        append(at, static_cast<size_t>(dollar - at));
        const char *name = dollar + 1;
        size_t length = 0;
        while (ScriptNameChar(name[length])) ++length;
        const ScriptVariable *variable = length == 0 ? nullptr : ScriptFindVariable(instance, name, length);
        // A '$' with no name after it is refused like an unknown name.
        if (variable == nullptr) return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, "VOV: Unknown script variable", 1);
        // The value goes in as it stands; a '$' inside it is left for the next pass.
        append(variable->value, strnlen(variable->value, sizeof variable->value));
        at = name + length;
    }
    out[used] = '\0';
    return 0;
}

StatusCode ScriptExpand(const EngineInstance *instance, char *text) {
    std::array<char, kScriptTextSize> next{};
    // If A is "$B" and B is plain text, $A takes two passes. Sixteen may run; a '$' still present
    // after them, as when A refers to itself, is refused.
    for (uint32_t pass = 0; std::strchr(text, '$') != nullptr; ++pass) {
        if (pass == kScriptExpandPasses) {
            return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, "VOV: Script variables refer to each other", 1);
        }
        StatusCode status = ScriptExpandPass(instance, text, next.data());
        if (status != 0) return status;
        std::memcpy(text, next.data(), kScriptTextSize);
    }
    return 0;
}

bool ScriptScans(const ExprNode *node) {
    return node->keywordId == kScriptIdLeftmost || node->keywordId == kScriptIdRightmost ||
           node->keywordId == kScriptIdIsLeftmost || node->keywordId == kScriptIdIsRightmost;
}

// A node that takes one argument but was given none.
bool ScriptLacksArgument(const ExprNode *node) {
    if (node->keywordId == kScriptIdAnd || node->keywordId == kScriptIdOr) return false;  // empty: true / false
    return node->maxArgs != 0 && node->argCount == 0;
}

StatusCode ScriptSyntax(const char *detail) { return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, detail, 1); }

// The parse of one text: the stack of open nodes and the root.
struct ScriptParse {
    ExprNode *root = nullptr;
    std::array<ExprNode *, kScriptStackSize> stack{};
    uint32_t depth = 0;
    bool kindSeen[3] = {false, false, false};

    // Takes over the node in every case: it ends up in the tree or is destroyed here.
    StatusCode Attach(ExprNode *node) {
        if (depth == 0) {
            // With no node open, a further top-level node replaces the earlier root, so the last
            // one is kept. The empty stack means nothing still points into the destroyed tree.
            DestroyExprTree(root);
            root = node;
            return 0;
        }
        ExprNode *top = stack[depth - 1];
        // Also guards the args array, which has room for maxArgs entries only.
        if (top->argCount == top->maxArgs) {
            DestroyExprTree(node);
            return ScriptSyntax("VOV: Too many arguments in scripting expression");
        }
        top->args[top->argCount++] = node;
        return 0;
    }

    StatusCode Push(ExprNode *node) {
        // A node refused here is already attached, so it must not be freed; it goes with the root.
        if (depth == kScriptStackSize) return ScriptSyntax("VOV: Parsing stack full");
        uint32_t scans = ScriptScans(node) ? 1 : 0;
        // Only open nodes count, so scanning keywords side by side do not add up. L(R(L(N)))
        // reaches three and passes; one more around it is refused.
        for (uint32_t i = 0; i < depth; ++i) scans += ScriptScans(stack[i]) ? 1 : 0;
        if (scans > kScriptScanNesting) return ScriptSyntax("VOV: Scripting expression nested too deeply");
        stack[depth++] = node;
        return 0;
    }

    StatusCode Pop() {
        if (depth == 0) return ScriptSyntax("VOV: Parsing stack empty");
        if (ScriptLacksArgument(stack[depth - 1])) return ScriptSyntax("VOV: Scripting expression lacks its argument");
        --depth;
        return 0;
    }

    StatusCode Token(char *token, bool closes) {
        // The first row that recognises the token wins, so table order matters. A token no row
        // recognises adds no node and raises no error.
        for (const ScriptKeyword &row : gScriptKeywords) {
            if (!row.recognise(token)) continue;
            ExprNode *node = nullptr;
            // 3 stands for no place-lookup kind and lies just past the end of kindSeen; build may
            // replace it.
            uint32_t kind = 3;
            StatusCode status = row.build(row, token, &node, &kind);
            if (status != 0) return status;
            if (kind < 3) kindSeen[kind] = true;
            status = Attach(node);
            if (status != 0) return status;
            // A node without arguments is complete at once; others stay open and receive the nodes
            // that follow until a ')' pops them.
            if (node->maxArgs != 0) {
                status = Push(node);
                if (status != 0) return status;
            }
            break;
        }
        // The pop comes after the token is handled: in "R(SD)" SD must become R's argument before
        // R is closed.
        return closes ? Pop() : 0;
    }

    StatusCode Run(char *text) {
        char *start = text;
        for (char *at = text;; ++at) {
            const char ch = *at;
            // In "LO(R(SD))" the pieces are LO, R, SD, then an empty one between the two brackets,
            // whose only effect is to close LO.
            if (ch != '\0' && ch != '(' && ch != ',' && ch != ')') continue;
            *at = '\0';
            StatusCode status = Token(start, ch == ')');
            if (status != 0) return status;
            if (ch == '\0') break;
            start = at + 1;
        }
        // Missing closing brackets are tolerated at the end of the text, but a node still open
        // must have the argument it needs.
        for (uint32_t i = 0; i < depth; ++i) {
            if (ScriptLacksArgument(stack[i])) return ScriptSyntax("VOV: Scripting expression lacks its argument");
        }
        if (root == nullptr) return ScriptSyntax("VOV: Scripting expression is empty");
        return 0;
    }
};

// Writes the tree as text through the sink, in pieces.
template <typename Sink>
void ScriptFormat(const ExprNode *node, Sink &sink) {
    sink(node->keywordText);
    // An AND or OR left empty is therefore written without brackets.
    if (node->argCount == 0) return;
    sink("(");
    for (uint32_t a = 0; a < node->argCount; ++a) {
        if (a != 0) sink(", ");
        ScriptFormat(node->args[a], sink);
    }
    sink(")");
}

void ScriptTrace(EngineInstance *instance, const ExprNode *root) {
    if ((gdwTracing & kScriptTraceBit) == 0 || instance->log == nullptr) return;
    // Collected in pieces well below the log block's size.
    std::array<char, 512> piece{};
    size_t used = 0;
    auto flush = [&] {
        piece[used] = '\0';
        if (used != 0) WriteLogging(instance->log, piece.data());
        used = 0;
    };
    auto sink = [&](const char *text) {
        for (const char *at = text; *at != '\0'; ++at) {
            // One place is held back for the terminator that flush writes, so a piece carries at
            // most 511 characters.
            if (used == piece.size() - 1) flush();
            piece[used++] = *at;
        }
    };
    sink("\n");
    ScriptFormat(root, sink);
    sink("\n");
    flush();
}

}  // namespace

StatusCode ParseTermSpec(EngineInstance *instance, ExprNode **root, const char *text, uint32_t stage) {
    *root = nullptr;
    std::array<char, kScriptTextSize> copy{};
    KTStrCpyMax(copy.data(), text == nullptr ? "" : text, copy.size());
    StatusCode status = ScriptExpand(instance, copy.data());
    ScriptParse parse;
    if (status == 0) status = parse.Run(copy.data());
    // The root may be a partial tree, or null when expansion failed; DestroyExprTree accepts both.
    if (status != 0) {
        DestroyExprTree(parse.root);
        return status;
    }
    uint32_t *first = instance->settings.stages.firstPlaceLookup;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        // 0xffff marks a kind no stage has used yet, so the first successful parse that uses it
        // sets the stage and later ones leave it. Being past the failure return, a refused text
        // changes nothing here.
        if (parse.kindSeen[kind] && first[kind] == 0xffff) first[kind] = stage;
    }
    ScriptTrace(instance, parse.root);
    *root = parse.root;
    return 0;
}

void DestroyExprTree(ExprNode *root) {
    if (root == nullptr) return;
    if (root->args != nullptr) {
        // Arguments go before the array that points to them, and only the argCount filled entries
        // are visited, not all maxArgs.
        for (uint32_t a = root->argCount; a > 0; --a) DestroyExprTree(root->args[a - 1]);
        KTFreeFixed(root->args);
    }
    KTFreeFixed(root);
}

void FormatExprTree(const ExprNode *root, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    size_t used = 0;
    auto sink = [&](const char *text) {
        // Stops one short of size to leave room for the terminator: size 8 keeps 7 characters.
        // Once full, the rest of the tree is still walked but nothing more is stored.
        for (const char *at = text; *at != '\0' && used + 1 < size; ++at) buffer[used++] = *at;
    };
    if (root != nullptr) ScriptFormat(root, sink);
    buffer[used] = '\0';
}

}  // namespace kt::engine
