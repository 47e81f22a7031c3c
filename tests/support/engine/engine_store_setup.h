// The set-up steps of an engine instance over a data set written by the
// writers, shared by the engine tests (engine_store_fixture.h adds the
// gtest assertions) and the engine benchmarks: the data set written as
// <dir>/gbr.dts and <dir>/gbr.tpx and opened through the engine's store
// wrappers, the comparison state (range characters, equivalences, reuse
// store, compare work lists) and an input of one street token.
//
// Every step gives KT_OK or the status of the call that failed; needs the
// library started.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kt_lld.h"
#include "kt_status_kernel.h"
#include "support/writers/dictionary_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_store.h"

namespace kt::test {

// Equivalence lines (each ended by a NUL) for the street "HIGH STREET".
inline constexpr std::string_view kHighStreetEquivalences{"STREET,ST\0HIGH\0", 15};

// Builds the tree, then the dictionary, and writes them as gbr.dts and
// gbr.tpx in dir.
inline void WriteEngineDataSet(const TempDir &dir, TreeWriter &tree, DictionaryWriter &dictionary) {
    const std::vector<uint8_t> treeBytes = tree.Build();
    const std::vector<uint8_t> dictBytes = dictionary.Build();
    dir.WriteFile("gbr.dts", std::string(treeBytes.begin(), treeBytes.end()));
    dir.WriteFile("gbr.tpx", std::string(dictBytes.begin(), dictBytes.end()));
}

// Points the instance at the data set "gbr" in dir (and sets its data id
// when given), then opens the store.
inline StatusCode OpenEngineDataSet(engine::EngineInstance *engine, const TempDir &dir,
                                    const char *dataId = nullptr) {
    const std::string directory = dir.path() + "/";
    std::snprintf(engine->dataDirectory, sizeof engine->dataDirectory, "%s", directory.c_str());
    std::snprintf(engine->indexBaseName, sizeof engine->indexBaseName, "gbr");
    if (dataId != nullptr) std::snprintf(engine->dataId, sizeof engine->dataId, "%s", dataId);
    return engine::OpenDataAPI(engine, nullptr);
}

// Sets the country and the range characters "-", loads the equivalence
// lines (each ended by a NUL), then makes the reuse store and the compare
// work lists.
inline StatusCode PrepareEngineComparisons(engine::EngineInstance *engine, std::string_view equivalences,
                                           uint32_t country = engine::kCountryGbr) {
    engine->settings.country = country;
    std::strcpy(engine->settings.baseRangeChars, "-");
    StatusCode status = engine::AddAllEquivalences(engine, equivalences.data(), equivalences.size());
    if (status == KT_OK) status = engine::CreateReuseEquivStore(&engine->equiv.reuse);
    if (status == KT_OK) status = engine::CreateCompareWorkLists(engine);
    return status;
}

// Makes tokens[0] the text as a street (element street, level 0) with its
// base table, the only input token. The token may hold tables even when
// this fails: delete it either way.
inline StatusCode MakeEngineStreetToken(engine::EngineInstance *engine, engine::EngineToken *tokens,
                                        const char *text) {
    engine::EngineToken &token = tokens[0];
    std::snprintf(token.text, sizeof token.text, "%s", text);
    token.batchItems[token.batchCount++] = OLT{KT_OBJ_STREET, 0, 0};
    engine->input.address.records = tokens;
    const StatusCode status = engine::CreateBaseTable(engine, &token, 0);
    if (status == KT_OK) engine->input.address.count = 1;
    return status;
}

// The settings and the street token of PrepareEngineStreetInput.
struct EngineStreetSpec {
    uint32_t country = engine::kCountryGbr;
    uint32_t maxMapEntries = 32;
    uint32_t numericPremise = 0;
    std::string_view equivalences = kHighStreetEquivalences;
    const char *street = "HIGH STREET";
};

// The map size and the numeric-premise flag, the comparisons, then the
// street token.
inline StatusCode PrepareEngineStreetInput(engine::EngineInstance *engine, engine::EngineToken *tokens,
                                           const EngineStreetSpec &spec = {}) {
    engine->settings.maxMapEntries = spec.maxMapEntries;
    engine->settings.numericPremise = spec.numericPremise;
    const StatusCode status = PrepareEngineComparisons(engine, spec.equivalences, spec.country);
    return status == KT_OK ? MakeEngineStreetToken(engine, tokens, spec.street) : status;
}

}  // namespace kt::test
