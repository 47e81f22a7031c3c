// The stage-script parsers of the expression lists: EditDistance (one
// "DEF:" entry with the stage default and "expression:distance" rules),
// NecessaryTerms and TermsNotPresent ("NULL" or ';'-separated
// expressions). The first failing entry fails the whole text, and a stage
// keeps what it held until a text parses in full.
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "verify/engine/settings/engine_stage_support.h"
#include "verify/engine/settings/engine_stages.h"

namespace kt::engine {

using namespace stage_support;

namespace {

constexpr const char *kStageListsEditSyntax = "VOV: Error parsing edit distance script";

// Parses the ';'-separated expressions of a NecessaryTerms or
// TermsNotPresent text into the list (replacing what it held).
StatusCode StageListsParseExpressions(EngineInstance *instance, uint32_t stage, const char *text, const char *noMemory,
                                 ExprNode ***list, uint32_t *count) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    const std::string_view view = ScriptText(text);
    kt::Vector<OwnedExprTree> trees;
    // The keyword counts only as the whole text and leaves the list null with count 0. An empty
    // text is not the keyword: SplitEntries makes one empty part of it, which goes to
    // ParseExpression like any other.
    if (!EqualsIgnoringCase(view, "NULL")) {
        for (std::string_view part : SplitEntries(view)) {
            OwnedExprTree root;
            // Returning here destroys the trees parsed so far through their owners, and the
            // stage's list has not been touched yet.
            if (const StatusCode status = ParseExpression(instance, part, stage, &root); status != 0) return status;
            trees.push_back(std::move(root));
        }
    }
    OwnedBlock<ExprNode *> roots;
    if (!trees.empty()) {
        roots = AllocRecords<ExprNode *>(trees.size());
        if (!roots) return SignalNoMemory(noMemory);
        // Nothing can fail from here on, so the trees may leave their owners; roots itself would
        // free only the pointer block, not the trees in it.
        for (size_t i = 0; i < trees.size(); ++i) roots.get()[i] = trees[i].release();
    }
    // The old trees are destroyed by the old count, so this comes before either output is
    // overwritten. trees.size() still gives the new count afterwards, since release() empties the
    // owners but leaves them in the vector.
    FreeExprList(list, count);
    *list = roots.release();
    *count = static_cast<uint32_t>(trees.size());
    return 0;
}

}  // namespace

// With E for an expression, "DEF:1;E:2" stores the default 1 and one rule of distance 2. The rules
// keep the order of the text, which matters because StageEditDistance takes the first one that
// holds the token.
StatusCode ParseEDScript(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    uint32_t defaults = 0;
    uint32_t defaultDistance = 0;
    kt::Vector<OwnedExprTree> trees;
    kt::Vector<uint32_t> distances;
    for (std::string_view entry : SplitEntries(ScriptText(text))) {
        // Tested before the ':' is looked for, so an entry starting with DEF in any case is never
        // read as a rule's expression.
        if (entry.size() >= 3 && EqualsIgnoringCase(entry.substr(0, 3), "DEF")) {
            if (entry.size() < 4 || entry[3] != ':' || !ReadSmallNumber(entry.substr(4), &defaultDistance)) {
                return SignalSyntax(kStageListsEditSyntax);
            }
            ++defaults;
            continue;
        }
        const size_t colon = entry.find(':');
        // An empty entry, such as a trailing ';' leaves behind, has no ':' and fails here.
        if (colon == std::string_view::npos) return SignalSyntax(kStageListsEditSyntax);
        OwnedExprTree root;
        if (const StatusCode status = ParseExpression(instance, entry.substr(0, colon), stage, &root); status != 0) {
            return status;
        }
        uint32_t distance = 0;
        if (!ReadSmallNumber(entry.substr(colon + 1), &distance)) return SignalSyntax(kStageListsEditSyntax);
        trees.push_back(std::move(root));
        distances.push_back(distance);
    }
    // The default may stand anywhere among the rules but must come exactly once; a text with none
    // or with two is refused.
    if (defaults != 1) return SignalSyntax(kStageListsEditSyntax);
    OwnedBlock<EditDistanceRule> rules;
    if (!trees.empty()) {
        rules = AllocRecords<EditDistanceRule>(trees.size());
        if (!rules) return SignalNoMemory("VOV: Unable to allocate script edit distance");
        for (size_t i = 0; i < trees.size(); ++i) rules.get()[i] = {distances[i], trees[i].release()};
    }
    StageScripts &scripts = instance->settings.stages.stages[stage];
    // This also zeroes edDefault, so the new default has to be set after it.
    FreeStageEditRules(&scripts);
    scripts.edRules = rules.release();
    scripts.edCount = static_cast<uint32_t>(trees.size());
    scripts.edDefault = defaultDistance;
    return 0;
}

StatusCode ParseNecessaryTerms(EngineInstance *instance, uint32_t stage, const char *text) {
    // Checked here although the list parser checks again, because the next line already indexes
    // the stages array.
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    StageScripts &scripts = instance->settings.stages.stages[stage];
    return StageListsParseExpressions(instance, stage, text, "VOV: Unable to allocate must have script", &scripts.necessary,
                                 &scripts.necessaryCount);
}

StatusCode ParseTermsNotPresent(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    StageScripts &scripts = instance->settings.stages.stages[stage];
    return StageListsParseExpressions(instance, stage, text, "VOV: Unable to allocate not present script",
                                 &scripts.notPresent, &scripts.notPresentCount);
}

}  // namespace kt::engine
