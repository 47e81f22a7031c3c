// Runs the stage-script parsers over arbitrary text on a fixed engine
// instance (three tokens, street and place elements, script variables that
// include a cycle), evaluates every tree the parse left for each token and
// asks each token's edit distance, then releases the stage scripts: no
// crash, no hang, and every block handed out comes back.
//
// Input: byte 0 chooses the parser (byte 0 % 9) and the stage index
// (byte 0 / 9 % 21, so that index 20 is tried too); the rest is the text
// (a NUL-terminated copy).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/settings/engine_stages.h"

namespace fuzz_engine_scripts {

using kt::engine::EngineInstance;

constexpr uint32_t kScriptsTokens = 3;

void ScriptsSetElements(EngineInstance *instance, kt::engine::CountryElementKind kind, std::initializer_list<OLT> items) {
    kt::engine::ElementArray &array = instance->settings.countryElements[kind];
    array.items = static_cast<OLT *>(_AllocFixed(0, sizeof(OLT) * items.size()));
    if (array.items == nullptr) __builtin_trap();
    uint32_t n = 0;
    for (const OLT &item : items) array.items[n++] = item;
    array.count = n;
}

void ScriptsPrepare(EngineInstance *instance) {
    if (kt::test::SetEngineTokens(instance, {{.search = "12"},
                                             {.search = "HIGH STREET", .batch = {{3, 0, 1}}, .placeFlags = 0x3,
                                              .groups = {{.objectCode = 6, .level = 0, .positions = {7}}}},
                                             {.search = "AB1 2CD", .lineMark = 1}}) != 0) {
        __builtin_trap();
    }
    ScriptsSetElements(instance, kt::engine::kCountryStreet, {{3, 0, 1}, {3, 1, 2}});
    ScriptsSetElements(instance, kt::engine::kCountryPlace, {{6, 0, 1}, {6, 1, 3}});
    ScriptsSetElements(instance, kt::engine::kCountryPostcode, {{4, 0, 0}});
    const char *variables[] = {"PC:POSTCODE", "CYA:$CYB", "CYB:OR($CYA)", "SELF:AND($SELF,$SELF)", "T_X:T"};
    if (kt::engine::SetScriptVariableCount(instance, std::size(variables)) != 0) __builtin_trap();
    for (uint64_t i = 0; i < std::size(variables); ++i) {
        if (kt::engine::ParseVariableScript(instance, i, variables[i]) != 0) __builtin_trap();
    }
}

void ScriptsEvaluate(EngineInstance *instance, const kt::engine::ExprNode *root) {
    for (uint32_t t = 0; t < kScriptsTokens; ++t) (void)kt::engine::ExprHolds(instance, t, root);
}

// Evaluates every tree of every stage and checks the shapes the parsers
// promise.
void ScriptsEvaluateStages(EngineInstance *instance) {
    for (uint32_t s = 0; s < kt::engine::kMaxStages; ++s) {
        const kt::engine::StageScripts &scripts = instance->settings.stages.stages[s];
        ScriptsEvaluate(instance, scripts.terms);
        if (scripts.filterCount != 0 && scripts.filters == nullptr) __builtin_trap();
        for (uint32_t i = 0; i < scripts.filterCount; ++i) {
            if (scripts.filters[i].count > 255 || scripts.filters[i].expr == nullptr) __builtin_trap();
            ScriptsEvaluate(instance, scripts.filters[i].expr);
        }
        for (uint32_t i = 0; i < scripts.edCount; ++i) ScriptsEvaluate(instance, scripts.edRules[i].expr);
        for (uint32_t i = 0; i < scripts.necessaryCount; ++i) ScriptsEvaluate(instance, scripts.necessary[i]);
        for (uint32_t i = 0; i < scripts.notPresentCount; ++i) ScriptsEvaluate(instance, scripts.notPresent[i]);
        for (uint32_t t = 0; t < kScriptsTokens; ++t) {
            const uint32_t distance = kt::engine::StageEditDistance(instance, s, t);
            if (distance > 99) __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t parser = data[0] % 9;
    const uint32_t stage = data[0] / 9 % 21;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    MemUsage before{};
    KTMemUsage(&before);
    auto instance = std::make_unique<EngineInstance>();
    ScriptsPrepare(instance.get());
    EngineInstance *in = instance.get();
    StatusCode status = 0;
    switch (parser) {
        case 0: status = kt::engine::ParseEngineScript(in, stage, text.c_str()); break;
        case 1: status = kt::engine::ParseTermExpr(in, stage, text.c_str()); break;
        case 2: status = kt::engine::ParseFilterScript(in, stage, text.c_str()); break;
        case 3: status = kt::engine::ParseEDScript(in, stage, text.c_str()); break;
        case 4: status = kt::engine::ParseNecessaryTerms(in, stage, text.c_str()); break;
        case 5: status = kt::engine::ParseTermsNotPresent(in, stage, text.c_str()); break;
        case 6: status = kt::engine::ParseMinTerms(in, stage, text.c_str()); break;
        case 7: status = kt::engine::ParseVariableScript(in, stage % 6, text.c_str()); break;
        default:
            status = kt::engine::SetStopAtRule(in, stage, reinterpret_cast<const uint8_t *>(text.data()),
                                               static_cast<uint16_t>(text.size() & 0xffff));
            break;
    }
    if (stage >= kt::engine::kMaxStages && parser != 7 && status == 0) __builtin_trap();
    ScriptsEvaluateStages(in);
    // A variable text that parsed is used at once by a Terms text.
    if (parser == 7 && status == 0) {
        (void)kt::engine::ParseTermExpr(in, 0, "$PC");
        ScriptsEvaluateStages(in);
    }
    kt::engine::ReleaseStageScripts(in);
    kt::engine::ReleaseEngineInstance(in);
    instance.reset();
    MemUsage after{};
    KTMemUsage(&after);
    if (after.qwDataCount != before.qwDataCount) __builtin_trap();
    return 0;
}

}  // namespace fuzz_engine_scripts
