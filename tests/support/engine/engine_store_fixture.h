// Engine tests over a data set they write: the steps of
// engine_store_setup.h, failing the test when a step fails. Call them inside
// ASSERT_NO_FATAL_FAILURE so that SetUp stops at the first failure.
#pragma once

#include <gtest/gtest.h>

#include "kt_engine_log.h"
#include "support/engine/engine_store_setup.h"

namespace kt::test {

// Writes the writers' data set in dir and opens it (data id set first
// when given).
inline void OpenWrittenEngineStore(engine::EngineInstance *engine, const TempDir &dir, TreeWriter &tree,
                                   DictionaryWriter &dictionary, const char *dataId = nullptr) {
    WriteEngineDataSet(dir, tree, dictionary);
    ASSERT_EQ(OpenEngineDataSet(engine, dir, dataId), KT_OK);
}

// The street input the settings describe (tokens[0]), with the log sent
// to log.
inline void SetUpEngineStreetInput(engine::EngineInstance *engine, engine::EngineToken *tokens, RemoteLogBuffer *log,
                                   const EngineStreetSpec &spec = {}) {
    ASSERT_EQ(PrepareEngineStreetInput(engine, tokens, spec), KT_OK);
    engine->log = log;
}

}  // namespace kt::test
