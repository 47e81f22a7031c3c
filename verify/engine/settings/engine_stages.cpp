// The stage-script parsers for the script variables, the Engines record,
// the Terms tree, MinTerms, StoppingConfidence and the StopAt rule; the
// edit distance a stage gives a term; and the release of everything the
// stage scripts built. The shared helpers of all stage parsers live here
// too (engine_stage_support.h).
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/settings/engine_stages.h"

#include <cstring>
#include <limits>
#include <string>

#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/settings/engine_stage_support.h"

namespace kt::engine {

namespace stage_support {

StatusCode CheckStageIndex(uint32_t stage) {
    if (stage < kMaxStages) return 0;
    return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid stage index", 1);
}

StatusCode SignalSyntax(const char *detail) { return _ErrorSignal(KT_ERR_VOV_SCRIPT_SYNTAX, detail, 1); }
StatusCode SignalNoMemory(const char *detail) { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); }

// The view points into the caller's text, and so do the parts SplitEntries cuts from it; the text
// must outlive them all. A null text and an empty one look the same to the parsers.
std::string_view ScriptText(const char *text) {
    if (text == nullptr) return {};
    return std::string_view(text, strnlen(text, kStageTextMax));
}

kt::Vector<std::string_view> SplitEntries(std::string_view text) {
    kt::Vector<std::string_view> parts;
    for (;;) {
        const size_t end = text.find(';');
        // For the last part end is npos and substr takes all that is left. "A;B;" gives "A", "B"
        // and an empty part, so the result holds at least one part.
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    // The comparison below looks at no more than word.size() characters, so without this test
    // "NULLS" would equal "NULL". The copies made there supply the terminators that views lack.
    if (text.size() != word.size()) return false;
    return KTStrNICmpAnsi(kt::String(text).c_str(), kt::String(word).c_str(), word.size()) == 0;
}

bool ReadSmallNumber(std::string_view text, uint32_t *value) {
    // Two digits bound the value to 0..99: "07" gives 7, while "100" and an empty text are
    // refused. The output is written only on success, so callers keep their earlier value after
    // false.
    if (text.empty() || text.size() > 2) return false;
    uint32_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = result;
    return true;
}

StatusCode ParseExpression(EngineInstance *instance, std::string_view text, uint32_t stage, OwnedExprTree *root) {
    const kt::String copy(text);
    ExprNode *node = nullptr;
    const StatusCode status = ParseTermSpec(instance, &node, copy.c_str(), stage);
    // The node gets its owner before the status is looked at, so a tree left behind by a failed
    // parse is destroyed too. After a failure root is always null.
    root->reset(node);
    if (status != 0) root->reset();
    return status;
}

void FreeStageFilters(StageScripts *scripts) {
    if (scripts->filters != nullptr) {
        // A stage without entries still holds one (empty) filter record.
        const uint32_t records = scripts->filterCount == 0 ? 1 : scripts->filterCount;
        // Each record owns its tree and its item block, so both must go before the array that
        // holds the pointers to them.
        for (uint32_t i = 0; i < records; ++i) {
            DestroyExprTree(scripts->filters[i].expr);
            KTFreeFixed(scripts->filters[i].filters);
        }
        KTFreeFixed(scripts->filters);
    }
    scripts->filters = nullptr;
    scripts->filterCount = 0;
}

void FreeStageEditRules(StageScripts *scripts) {
    if (scripts->edRules != nullptr) {
        // The loop needs the old edCount, which is why the fields are cleared only at the end.
        for (uint32_t i = 0; i < scripts->edCount; ++i) DestroyExprTree(scripts->edRules[i].expr);
        KTFreeFixed(scripts->edRules);
    }
    scripts->edRules = nullptr;
    scripts->edCount = 0;
    scripts->edDefault = 0;
}

// Takes the fields by address so that one routine serves both the necessary and the notPresent
// list of a stage. The count must match the list, as it alone says how many trees are destroyed.
void FreeExprList(ExprNode ***list, uint32_t *count) {
    if (*list != nullptr) {
        for (uint32_t i = 0; i < *count; ++i) DestroyExprTree((*list)[i]);
        KTFreeFixed(*list);
    }
    *list = nullptr;
    *count = 0;
}

}  // namespace stage_support

using namespace stage_support;

namespace {

constexpr const char *kStagesEngineSyntax = "VOV: Error parsing engines script";

// A MinTerms or StoppingConfidence text: decimal, or hexadecimal after
// "0x"; a text that holds no number reads 0; a number outside
// 0..0xffffffff is refused with -1000.
StatusCode StagesReadNumber(const char *text, const char *detail, uint32_t *value) {
    const std::string_view view = ScriptText(text);
    const kt::String copy(view);
    const char *next = copy.c_str();
    const int64_t number = KTStrVal(copy.c_str(), &next);
    // The number is still 64 bits wide here, so the range can be tested before narrowing:
    // 4294967295 passes, 4294967296 and -1 are refused. A refused number leaves the field behind
    // value as it was.
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, detail, 1);
    }
    *value = static_cast<uint32_t>(number);
    return 0;
}

// The options of an Engines text after its mode letter: after each ','
// one of "min:"+digits, "mvsoneterm", "ca", "sp", "st" (prefixes, case
// counts). An unknown option fails, but later ones still take effect.
StatusCode StagesReadEngineOptions(std::string_view rest, SearchStage *record) {
    StatusCode status = 0;
    // Each option view runs to the end of the text, not to the next comma, which is why the tests
    // below compare prefixes. For "i,ca,sp" the caller passes ",ca,sp", and the loop sees "ca,sp"
    // and then "sp".
    for (size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',', comma + 1)) {
        const std::string_view option = rest.substr(comma + 1);
        if (option.starts_with("min:")) {
            size_t digits = 0;
            uint32_t value = 0;
            // At most two digits are read, so the value stays within 0..99; the size test keeps
            // the index inside the view. "min:5,ca" stops at the comma with 5, and "min:125" gives
            // 12.
            while (digits < 2 && digits + 4 < option.size() && option[digits + 4] >= '0' && option[digits + 4] <= '9') {
                value = value * 10 + static_cast<uint32_t>(option[digits + 4] - '0');
                ++digits;
            }
            if (digits == 0) {
                status = SignalSyntax(kStagesEngineSyntax);
            } else {
                record->minStepMatches = value;
            }
        } else if (option.starts_with("mvsoneterm")) {
            record->oneTerm = 1;
        } else if (option.starts_with("ca")) {
            record->resultsNotCounted = 1;
        } else if (option.starts_with("sp")) {
            record->scoreParents = 1;
        } else if (option.starts_with("st")) {
            record->scanTree = 1;
        } else {
            // Only the status is set and the loop goes on; no later option resets it to 0.
            status = SignalSyntax(kStagesEngineSyntax);
        }
    }
    return status;
}

}  // namespace

// Must run before ParseVariableScript, which accepts only entries below the count set here. The
// old variables go first, so a refused count or a failed allocation leaves the instance with none.
StatusCode SetScriptVariableCount(EngineInstance *instance, uint64_t count) {
    EngineStages &stages = instance->settings.stages;
    KTFreeFixed(stages.variables);
    stages.variables = nullptr;
    stages.variableCount = 0;
    if (count == 0) return 0;
    // Keeps the byte size of the block within 32 bits.
    if (count > std::numeric_limits<uint32_t>::max() / sizeof(ScriptVariable)) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many script variables", 1);
    }
    OwnedBlock<ScriptVariable> variables = AllocRecords<ScriptVariable>(count);
    if (!variables) return SignalNoMemory("VOV: Unable to allocate script variables");
    stages.variables = variables.release();
    stages.variableCount = count;
    return 0;
}

StatusCode ParseVariableScript(EngineInstance *instance, uint64_t entry, const char *text) {
    EngineStages &stages = instance->settings.stages;
    if (entry >= stages.variableCount) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid script variable index", 1);
    }
    const std::string_view view = text == nullptr ? std::string_view() : std::string_view(text);
    const size_t colon = view.find(':');
    if (colon == std::string_view::npos) return SignalSyntax("VOV: Error parsing variable script");
    ScriptVariable &variable = stages.variables[entry];
    // Name and value are each cut to leave room for a terminator, which the memset below provides.
    // Only the first ':' separates, so "A:B:C" gives the name "A" and the value "B:C"; "A:" gives
    // an empty value.
    const std::string_view name = view.substr(0, std::min(colon, sizeof variable.name - 1));
    const std::string_view value = view.substr(colon + 1, sizeof variable.value - 1);
    std::memset(&variable, 0, sizeof variable);
    std::memcpy(variable.name, name.data(), name.size());
    std::memcpy(variable.value, value.data(), value.size());
    return 0;
}

StatusCode ParseEngineScript(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    const std::string_view view = ScriptText(text);
    SearchStage record = instance->settings.stages.stages[stage].stage;
    // The work is done on a copy, so a bad engine name or mode letter leaves the stage unchanged.
    // Options are switched on only by being named, so those of an earlier text are cleared first;
    // fields not set in this function carry over.
    record.oneTerm = record.resultsNotCounted = record.minStepMatches = record.scoreParents = record.scanTree = 0;
    size_t nameLength = 0;
    if (view.starts_with("MVS")) {
        record.engine = kStageEngineDictionary;
        nameLength = 3;
    } else if (view.starts_with("SVS")) {
        record.engine = kStageEngineSieveScript;
        nameLength = 3;
    } else if (view.starts_with("SV")) {
        // Tested after "SVS", because "SVSi" also starts with "SV" and its second 'S' would then
        // be refused as a mode letter.
        record.engine = kStageEngineSieve;
        nameLength = 2;
    } else {
        return SignalSyntax(kStagesEngineSyntax);
    }
    if (view.size() <= nameLength || (view[nameLength] != 'i' && view[nameLength] != 'a')) {
        return SignalSyntax(kStagesEngineSyntax);
    }
    record.immediate = view[nameLength] == 'i' ? 1 : 0;
    const StatusCode status = StagesReadEngineOptions(view.substr(nameLength + 1), &record);
    // Stored even when an option failed, so the engine, the mode and the options that were
    // understood take effect although the caller gets the error.
    instance->settings.stages.stages[stage].stage = record;
    // Only ever set here: giving the stage another engine later does not clear it, as other stages
    // may still use the dictionary.
    if (record.engine == kStageEngineDictionary) instance->settings.stagesUseDictionary = 1;
    return status;
}

// The Terms texts arrive for stages 0 to T-1 in order, so the text of stage
// 0 is the first one parsed: it starts the first place-lookup stages afresh.
StatusCode ParseTermExpr(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    EngineStages &stages = instance->settings.stages;
    // The reset comes before the parse, since anything the parse records there for stage 0 would
    // be lost the other way round. It stays in force even if the parse fails.
    if (stage == 0) {
        for (uint32_t &first : stages.firstPlaceLookup) first = kExprNoToken;
    }
    OwnedExprTree root;
    const StatusCode status = ParseExpression(instance, ScriptText(text), stage, &root);
    if (status != 0) return status;
    // The old tree is destroyed only once the new one has parsed, so a failing text leaves the
    // stage's terms in place.
    DestroyExprTree(stages.stages[stage].terms);
    stages.stages[stage].terms = root.release();
    return 0;
}

StatusCode ParseMinTerms(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    return StagesReadNumber(text, "VOV: Invalid MinTerms value", &instance->settings.stages.stages[stage].minTerms);
}

StatusCode ParseStoppingConfidence(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    return StagesReadNumber(text, "VOV: Invalid StoppingConfidence value",
                            &instance->settings.stages.stages[stage].stoppingConfidence);
}

StatusCode SetStopAtRule(EngineInstance *instance, uint32_t stage, const uint8_t *rule, uint16_t length) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    // A null rule with length 0 is valid and removes the stage's rule, leaving stopAt null.
    if (rule == nullptr && length != 0) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Missing stopping criteria", 1);
    OwnedBlock<uint8_t> block;
    if (length != 0) {
        block = AllocRecords<uint8_t>(length);
        if (!block) return SignalNoMemory("VOV: Unable to allocate reading stopping criteria");
        std::memcpy(block.get(), rule, length);
    }
    StageScripts &scripts = instance->settings.stages.stages[stage];
    // The new bytes are already copied when the old block goes, so a failed allocation keeps the
    // old rule, and rule may even point into the old block.
    KTFreeFixed(scripts.stopAt);
    scripts.stopAt = block.release();
    scripts.stopAtLength = length;
    return 0;
}

uint32_t StageEditDistance(EngineInstance *instance, uint32_t stage, uint32_t token) {
    if (stage >= kMaxStages) return 0;
    const StageScripts &scripts = instance->settings.stages.stages[stage];
    if (token < instance->input.address.count) {
        // The first rule whose expression holds the token decides: if rules of distance 2 and 0
        // both hold it, in that order, the result is 2. A token outside the input address is not
        // tried against the rules and gets the stage's default.
        for (uint32_t i = 0; i < scripts.edCount; ++i) {
            if (ExprHolds(instance, token, scripts.edRules[i].expr)) return scripts.edRules[i].distance;
        }
    }
    return scripts.edDefault;
}

// The instance itself stays usable: afterwards each stage is empty and new scripts can be parsed
// into it.
void ReleaseStageScripts(EngineInstance *instance) {
    EngineStages &stages = instance->settings.stages;
    for (StageScripts &scripts : stages.stages) {
        FreeStageEditRules(&scripts);
        FreeStageFilters(&scripts);
        FreeExprList(&scripts.necessary, &scripts.necessaryCount);
        FreeExprList(&scripts.notPresent, &scripts.notPresentCount);
        DestroyExprTree(scripts.terms);
        KTFreeFixed(scripts.stopAt);
    }
    KTFreeFixed(stages.variables);
    // Clears the terms, stopAt and variables pointers, which still hold freed addresses here, so
    // that a later parse or a second release does not free them again.
    std::memset(&stages, 0, sizeof stages);
}

}  // namespace kt::engine
