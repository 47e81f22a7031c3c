// The texts of dictionary stage terms: a USA postcode token is searched by
// a prefix of its first three characters, and the token keeps its own text
// for the stages and place lookups that follow.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "kt_dataset.h"
#include "kt_engine_log.h"
#include "kt_mvs.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_dictionary_fixture.h"
#include "support/engine/engine_store_fixture.h"
#include "support/writers/mvs_word_index.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_stages.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::test::TreeWriter;

constexpr uint32_t kDictTermsTokens = 2;
constexpr uint32_t kDictTermsMapEntries = 32;

// root - place BEVERLY - street MAIN ST; the dictionary index holds MAIN.
class EngineDictionaryTerms : public kt::test::EngineDictionaryTest<kDictTermsTokens, kDictTermsMapEntries> {
protected:
    void SetUp() override {
        BeginWith("Plain");
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(engine_.get(), dir_, tree_, dict_));
        AttachInput();
        kt::test::MvsWordIndexSpec spec;
        spec.words = {"MAIN"};
        spec.positions = {main_.Position()};
        const kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
        // The main index, and the same words as the place index USA opens.
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvx"), "01/02/2024"), KT_OK);
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvb"), "01/02/2024"), KT_OK);
        ASSERT_NO_FATAL_FAILURE(CreateContext());
        engine_->settings.stages.count = 1;
        engine_->settings.stages.stages[0].stage.engine = kt::engine::kStageEngineDictionary;
        engine_->settings.country = kt::engine::kCountryUsa;
        ASSERT_EQ(kt::engine::OpenMorvane(engine_.get(), context_), KT_OK);
    }
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node beverly_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"BEVERLY"});
    TreeWriter::Node main_ = beverly_.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "ST"});
};

TEST_F(EngineDictionaryTerms, AUsaPostcodeTermIsAPrefixAndTheTokenKeepsItsText) {
    struct Case {
        const char *text;
        uint64_t pattern;
        const char *term;
    } cases[] = {
        {"90210", 0x10, "902*"},
        {"902", 0x10, "902"},      // too short for a prefix: searched as it is
        {"90210", 0x8, "90210"},   // not a postcode token
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EngineToken &token = tokens_[0];
        std::snprintf(token.dictSearchText, sizeof token.dictSearchText, "%s", c.text);
        token.objectBits = c.pattern;
        token.stageIn = 1;
        engine_->input.address.count = 1;
        // Twice: a second stage over the same token sees the same text.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(kt::engine::MorvaneSearch(engine_.get(), tokens_.get(), 1, map_, &mapCount_, 0), KT_OK);
            ASSERT_EQ(engine_->dictionary.termCount, 1u);
            EXPECT_STREQ(engine_->dictionary.terms[0].pszText, c.term);
            EXPECT_STREQ(token.dictSearchText, c.text);
        }
    }
}

}  // namespace
