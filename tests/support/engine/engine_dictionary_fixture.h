// A fixture for tests of the engine's dictionary searches and of the
// country strategies built on them: an engine instance, kTokens input
// tokens, the engine's log kept in a buffer, the data-set context the
// dictionary engine opens with, and a map of kMapEntries entries for the
// searches to fill. The deriving fixture writes its data set into dir_,
// opens it and the dictionary indexes; TearDown closes what either made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kt_dataset.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::test {

template <uint32_t kTokens, uint32_t kMapEntries>
class EngineDictionaryTest : public MemoryTest {
protected:
    // The tokens as the instance's input, the log buffer as its log and
    // the map's size as its limit.
    void AttachInput() {
        engine_->settings.maxMapEntries = kMapEntries;
        engine_->input.address.records = tokens_.get();
        engine_->log = &log_;
    }

    // The context the dictionary engine opens with (ASSERTs inside).
    void CreateContext() {
        context_ = _DataSetCreate(0);
        ASSERT_NE(context_, nullptr);
    }

    // Tracing off; the dictionary indexes closed, the tokens' tables
    // freed, the instance released, then the context.
    void TearDown() override {
        gdwTracing = 0;
        engine::CloseMorvaneAPI(engine_.get(), 0);
        engine::CloseMorvaneAPI(engine_.get(), 1);
        engine::DeleteTokenList(tokens_.get(), kTokens);
        engine_->input.address = {};
        engine_->log = nullptr;
        engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        if (context_ != nullptr) KTDataSetDelete(context_);
        MemoryTest::TearDown();
    }

    TempDir dir_;
    std::unique_ptr<engine::EngineInstance> engine_ = std::make_unique<engine::EngineInstance>();
    std::unique_ptr<engine::EngineToken[]> tokens_{new engine::EngineToken[kTokens]()};
    RemoteLogBuffer log_{};
    DataSetRecord *context_ = nullptr;
    engine::MapEntry map_[kMapEntries]{};
    uint32_t mapCount_ = 0;
};

}  // namespace kt::test
