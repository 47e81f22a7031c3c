// The equivalence lines: comma-separated tokens, each a marker ("~", "*",
// "#"), a rule number ("!n"), a match attribute ("[n]") or a form, all of
// one class.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/equiv/engine_equiv_lines.h"

#include <cstring>
#include <string>

#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_string.h"
#include "verify/engine/equiv/engine_equiv_store.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

constexpr size_t kLineTokenSize = 256;
constexpr int64_t kLineMaxAttribute = 65536;
constexpr uint64_t kLineAttributeMask = 0xffff;

struct LineState {
    uint64_t equivClass;
    uint64_t flags = 0;
    uint64_t ruleNumber = 0;
    bool overwrite = false;
    bool ownClassUsed = false;
    EquivNode *numberNode = nullptr;
};

// Applies the markers of a form to the text and gives its flags: a blank
// and '#' (a number follows) or '@' (a non-range number follows) cut the
// form; "\#" is a literal '#'; a leading "# " means the form follows a
// number; a leading '+' marks a '+' form; the first other '+' cuts the form
// ("\+" is a literal '+').
uint64_t LineRewriteForm(kt::String &form) {
    uint64_t flags = 0;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '#') continue;
        if (i == 0 && form.size() > 1 && form[1] == ' ') {
            flags |= kEquivNumberBefore;
            form.erase(0, 2);
            i = static_cast<size_t>(-1);  // the scan goes on at the new start
        } else if (i > 0 && form[i - 1] == ' ') {
            flags |= kEquivNumberAfter;
            form.resize(i - 1);
            break;
        } else if (i > 0 && form[i - 1] == '\\') {
            form.erase(i - 1, 1);
            --i;
        }
    }
    for (size_t i = 1; i < form.size(); ++i) {
        if (form[i] == '@' && form[i - 1] == ' ') {
            flags |= kEquivNonRangeAfter;
            form.resize(i - 1);
            break;
        }
    }
    if (!form.empty() && form[0] == '+') {
        flags |= kEquivPlusForm;
        form.erase(0, 1);
    }
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '+') continue;
        if (i > 0 && form[i - 1] == '\\') {
            form.erase(i - 1, 1);
            --i;
            continue;
        }
        flags |= kEquivCutAtPlus;
        form.resize(i);
        break;
    }
    return flags;
}

StatusCode LineAttribute(const char *token, LineState &state) {
    const char *next = nullptr;
    const int64_t value = KTStrVal(token + 1, &next);
    if (next == token + 1 || value < 0 || value >= kLineMaxAttribute || next == nullptr || next[0] != ']' ||
        next[1] != '\0') {
        return _ErrorSignal(KT_ERR_VOV_EQUIV_INVALID, "VOV: Equivalence match attribute error", 1);
    }
    state.flags = (state.flags & ~kLineAttributeMask) | static_cast<uint64_t>(value);
    return KT_OK;
}

// One pass over the line's tokens. -8705: a form is stored with another
// class, now in state.equivClass.
StatusCode LinePass(EngineInstance *instance, const char *line, LineState &state) {
    char token[kLineTokenSize];
    const char *p = line;
    while (p != nullptr) {
        p = KTStrCpyDelim(token, p, sizeof token, ',');
        StatusCode status = KT_OK;
        if (token[0] == '~') {
            state.flags |= kEquivTilde;
        } else if (token[0] == '*') {
            state.flags |= kEquivStar;
        } else if (std::strcmp(token, "#") == 0) {
            state.flags |= kEquivNumberFromRoot;
        } else if (token[0] == '!') {
            const int64_t rule = KTStrVal(token + 1, nullptr);
            if (rule < 0 || static_cast<uint64_t>(rule) > instance->equiv.ruleCount) {
                return _ErrorSignal(KT_ERR_VOV_EQUIV_INVALID, "VOV: Equivalence rule not valid", 1);
            }
            state.ruleNumber = static_cast<uint64_t>(rule);
        } else if (token[0] == '[') {
            status = LineAttribute(token, state);
        } else if (token[0] != '\0') {
            kt::String form = token;
            const uint64_t formFlags = state.flags | LineRewriteForm(form);
            const uint64_t lineClass = state.equivClass;
            status = StoreForm(instance, &state.numberNode, form.c_str(), &state.equivClass, state.overwrite,
                               formFlags, state.ruleNumber);
            if (status == KT_OK && !state.overwrite && state.equivClass == lineClass &&
                state.equivClass == instance->equiv.nextClass) {
                state.ownClassUsed = true;
            }
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode LineStore(EngineInstance *instance, const char *line) {
    LineState state;
    state.equivClass = instance->equiv.nextClass;
    StatusCode status = LinePass(instance, line, state);
    if (status == KT_ERR_VOV_EQUIV_STORED) {
        // Every form of the line takes the class found; the line takes no
        // class number of its own.
        state.overwrite = true;
        status = LinePass(instance, line, state);
    }
    if (status == KT_OK && !state.overwrite && state.ownClassUsed) ++instance->equiv.nextClass;
    return status;
}

}  // namespace

StatusCode AddEquivalenceLines(EngineInstance *instance, const char *text, uint64_t length) {
    uint64_t at = 0;
    kt::String line;
    while (at < length) {
        const void *end = std::memchr(text + at, '\0', length - at);
        const uint64_t size = end != nullptr ? static_cast<uint64_t>(static_cast<const char *>(end) - (text + at))
                                             : length - at;
        line.assign(text + at, size);
        at += size + 1;
        const StatusCode status = LineStore(instance, line.c_str());
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::engine
