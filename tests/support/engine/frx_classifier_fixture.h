// Harness for the French text-block classifier: an FRX engine instance
// with small word lists (sub-premise keywords with their marks, street and
// lieu-dit descriptors, industrial and non-postal forms, premise suffixes,
// prepositions, exclusions, ordinals), hand-written tokens and map entries,
// and the resulting blocks printed as a table, one line per block:
//   <text without leading and trailing blanks>|<what>[ kf]
// where <what> is "map:<element>" for a mapped block, "el:<element>" for a
// block classified by an element, "kw<AFNOR line>" for a keyword class and
// "-" otherwise; " kf" marks a recognised keyword. Elements are written as
// the classifier's element rows name them (S11/0, L42, P12, ...).
//
// Keyword entries are written as the country data sends them, ending in
// their mark characters ('*' '?' '!' '#' '^', and for line 2 '$' '&' '~');
// the harness strips the marks into the list's flags, as the engine's
// initialisation does. Everything is allocated with the kernel's allocator
// and freed by ReleaseEngineInstance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace kt::test {

// One input token: its text, input line and candidate elements.
struct FrxTokenSpec {
    const char *text = "";
    uint32_t line = 0;
    std::vector<OLT> batch{};
    std::vector<OLT> user{};
};

// One map entry of the match.
struct FrxMapSpec {
    uint32_t token;
    int32_t first;
    int32_t last;
    uint32_t objectCode, level, tag, instance;
    uint32_t matchMode = 0;
};

// The word lists of the instance; a keyword entry ends in its marks.
struct FrxWordListSpec {
    std::vector<std::string> line2{"ETAGE*", "APPARTEMENT", "LOGEMENT", "APT?", "PORTE!", "ETG2?"};
    std::vector<FuzzyWord> line2Fuzzy{{"APPARTEMENT", 1}};
    std::vector<std::string> line3{"BATIMENT", "RESIDENCE", "ENTREE?"};
    std::vector<FuzzyWord> line3Fuzzy{};
    std::vector<std::string> streetDescriptors{"RUE", "AVENUE", "CHEMIN", "BOULEVARD"};
    std::vector<FuzzyWord> streetDescriptorsFuzzy{};
    std::vector<std::string> lieuDit{"LIEU DIT", "LE BOURG"};
    std::vector<std::string> industrial{"ZONE INDUSTRIELLE", "ZI"};
    std::vector<std::string> nonPostal{"CS"};
    std::vector<std::string> premiseSuffixes{"BIS", "TER"};
    std::vector<std::string> prepositions{"DE", "DES", "DU", "LA", "LE"};
    std::vector<std::string> exclusions{"FRANCE"};
    std::vector<std::pair<std::string, std::string>> ordinals{{"PREMIER", "1ER"}};
    std::vector<std::pair<std::string, std::string>> ordinalSuffixes{{"EME", "E"}, {"ER", "ER"}};
};

namespace frx_fixture_detail {

inline uint32_t MarkFlag(char c, bool line2) {
    switch (c) {
    case '*': return kt::engine::kKeywordStar;
    case '?': return kt::engine::kKeywordQuery;
    case '!': return kt::engine::kKeywordBang | kt::engine::kKeywordQuery;
    case '#': return kt::engine::kKeywordHash;
    case '^': return kt::engine::kKeywordCaret;
    case '$': return line2 ? kt::engine::kKeywordDollar : 0;
    case '&': return line2 ? kt::engine::kKeywordAmp : 0;
    case '~': return line2 ? kt::engine::kKeywordTilde : 0;
    default: return 0;
    }
}

// Strips the trailing marks of each entry; the flags in entry order.
inline std::vector<uint32_t> TakeMarks(std::vector<std::string> &words, bool line2) {
    std::vector<uint32_t> flags;
    for (std::string &w : words) {
        uint32_t f = 0;
        while (!w.empty() && MarkFlag(w.back(), line2) != 0) {
            f |= MarkFlag(w.back(), line2);
            w.pop_back();
        }
        flags.push_back(f);
    }
    return flags;
}

inline uint32_t *StoreFlags(const std::vector<uint32_t> &flags) {
    if (flags.empty()) return nullptr;
    auto *out = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, flags.size() * sizeof(uint32_t)));
    if (out != nullptr) std::memcpy(out, flags.data(), flags.size() * sizeof(uint32_t));
    return out;
}

inline kt::engine::KeywordList MakeKeywords(std::vector<std::string> words, bool line2) {
    const std::vector<uint32_t> flags = TakeMarks(words, line2);
    kt::engine::KeywordList list{};
    list.list = MakeResourceWordList(words);
    list.flags = StoreFlags(flags);
    return list;
}

inline kt::engine::FuzzyKeywordList MakeFuzzyKeywords(const std::vector<FuzzyWord> &entries) {
    std::vector<std::string> words;
    for (const FuzzyWord &e : entries) words.emplace_back(e.word);
    const std::vector<uint32_t> flags = TakeMarks(words, false);
    std::vector<FuzzyWord> stripped;
    for (size_t i = 0; i < words.size(); ++i) stripped.push_back({words[i].c_str(), entries[i].distance});
    kt::engine::FuzzyKeywordList list{};
    list.list = MakeFuzzyResourceWordList(stripped);
    list.flags = StoreFlags(flags);
    return list;
}

inline kt::engine::PairList MakePairs(const std::vector<std::pair<std::string, std::string>> &pairs) {
    kt::engine::PairList list{};
    if (pairs.empty()) return list;
    list.keys = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, pairs.size() * sizeof(char *)));
    list.values = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, pairs.size() * sizeof(char *)));
    if (list.keys == nullptr || list.values == nullptr) return list;
    for (const auto &[key, value] : pairs) {
        list.keys[list.count] = static_cast<char *>(KTStoreFixed(key.c_str(), key.size() + 1));
        list.values[list.count] = static_cast<char *>(KTStoreFixed(value.c_str(), value.size() + 1));
        ++list.count;
    }
    return list;
}

inline const char *ElementName(const kt::engine::BlockElement &e) {
    static const char *const kNames[] = {"C11", "L11", "L21", "L22", "L23", "L24", "L31", "L42/0", "L42/1",
                                         "L42/2", "L42", "B", "S11/0", "S11/1", "S11/2", "S11", "P11", "P12",
                                         "P21", "P22", "P32", "P33", "O11", "O21", "?"};
    return kNames[kt::engine::FRXElementClassOf(e)];
}

}  // namespace frx_fixture_detail

class FrxClassifierFixture : public KernelTest {
protected:
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::vector<kt::engine::MapEntry> map;
    uint32_t classifiedUnmapped = 0;
    uint32_t unplacedText = 0;
    int32_t swapFlag = 0;
    int32_t ambiguous = 0;

    void SetUp() override {
        KernelTest::SetUp();
        SetWordLists(FrxWordListSpec{});
    }

    // The instance's French state (made when first asked for): the
    // classifier's block array lives there.
    kt::engine::FrxRuleState &Frx() const {
        kt::engine::FrxRuleState *state = kt::engine::FrxStateOf(instance.get());
        EXPECT_NE(state, nullptr);
        return *state;
    }
    void TearDown() override {
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }

    void SetWordLists(const FrxWordListSpec &spec) {
        using namespace frx_fixture_detail;
        kt::engine::ReleaseWordSettings(&instance->words);
        kt::engine::EngineWordSettings &w = instance->words;
        w.line2SubPremKeywords = MakeKeywords(spec.line2, true);
        w.line2SubPremKeywordsFuzzy = MakeFuzzyKeywords(spec.line2Fuzzy);
        w.line3SubPremKeywords = MakeKeywords(spec.line3, false);
        w.line3SubPremKeywordsFuzzy = MakeFuzzyKeywords(spec.line3Fuzzy);
        w.streetDescPost = MakeResourceWordList(spec.streetDescriptors, WordListOrder::Sorted);
        w.streetDescFuzzy = MakeFuzzyResourceWordList(spec.streetDescriptorsFuzzy);
        w.lieuDitPost = MakeResourceWordList(spec.lieuDit, WordListOrder::Sorted);
        w.industrialAreaPost = MakeResourceWordList(spec.industrial, WordListOrder::Sorted);
        w.nonPAFPost = MakeResourceWordList(spec.nonPostal, WordListOrder::Sorted);
        w.premSuffixPost = MakeResourceWordList(spec.premiseSuffixes, WordListOrder::Sorted);
        w.frenchPrepositionForms = MakeResourceWordList(spec.prepositions, WordListOrder::Sorted);
        w.retentionExclusionWords = MakeResourceWordList(spec.exclusions, WordListOrder::Sorted);
        w.subPremOrdinals = MakePairs(spec.ordinals);
        w.ordinalSuffixMappings = MakePairs(spec.ordinalSuffixes);
    }

    void SetTokens(const std::vector<FrxTokenSpec> &tokens) {
        std::vector<EngineTokenSpec> specs;
        for (const FrxTokenSpec &t : tokens) specs.push_back({.search = t.text, .batch = t.batch, .user = t.user});
        ASSERT_EQ(SetEngineTokens(instance.get(), std::span<const EngineTokenSpec>(specs)), 0);
        for (size_t i = 0; i < tokens.size(); ++i) instance->input.address.records[i].inputLine = tokens[i].line;
    }

    void SetMap(const std::vector<FrxMapSpec> &entries) {
        map.clear();
        for (const FrxMapSpec &s : entries) {
            kt::engine::MapEntry e{};
            e.token = s.token;
            e.first = s.first;
            e.last = s.last;
            e.objectCode = s.objectCode;
            e.level = s.level;
            e.tag = s.tag;
            e.instance = s.instance;
            e.matchMode = s.matchMode;
            e.score = 100;
            map.push_back(e);
        }
    }

    // Runs the classifier as the French rules do, on the instance's blocks.
    StatusCode Classify(LLD *lld = nullptr, uint32_t specialPostcode = 0) {
        kt::engine::MatchRecord match{};
        return kt::engine::FRXClassifyTextBlocks(
            instance.get(), &match, map.empty() ? nullptr : map.data(), lld, static_cast<uint32_t>(map.size()),
            &classifiedUnmapped, &Frx().textBlocks, &Frx().textBlockCount, &Frx().textBlockCapacity,
            &swapFlag, specialPostcode, &ambiguous, &unplacedText);
    }

    // Runs only the passes that cut, carve and recognise (1 to 12) in the
    // driver's order on the same context the driver builds, to see what
    // they decide before the later passes tidy and retain.
    StatusCode RunFirstPasses(LLD *lld = nullptr) {
        using namespace kt::engine;
        MatchRecord match{};
        FRXClassifyContext ctx{};
        ctx.instance = instance.get();
        ctx.match = &match;
        ctx.map = map.empty() ? nullptr : map.data();
        ctx.lld = lld;
        ctx.mapCount = static_cast<uint32_t>(map.size());
        ctx.classifiedUnmapped = &classifiedUnmapped;
        ctx.blocks = &Frx().textBlocks;
        ctx.count = &Frx().textBlockCount;
        ctx.capacity = &Frx().textBlockCapacity;
        ctx.swapFlag = &swapFlag;
        ctx.streetGroupAmbiguous = &ambiguous;
        ctx.unplacedText = &unplacedText;
        StatusCode (*const passes[])(FRXClassifyContext &) = {
            FRXBuildTextBlocks,           FRXFindTownAndStreetMappings, FRXCarveMappedSpans,
            FRXClassifySuffixAfterNumber, FRXTidyMappedBorders,         nullptr,
            FRXPruneL26Tokens,            FRXScanKeywords,              FRXSplitSubPremiseKeywords,
            FRXJoinStreetContinuations,   FRXClassifyPremiseBeforeStreet, FRXFindPremiseBeforeFirstStreet};
        for (auto pass : passes) {
            const StatusCode status = pass != nullptr ? pass(ctx) : FRXSeedCandidates(ctx, 0);
            if (status != 0) return status;
        }
        return 0;
    }

    const kt::engine::TextBlock &Block(uint32_t i) const { return Frx().textBlocks[i]; }

    static std::string Describe(const kt::engine::TextBlock &b) {
        std::string text(b.text, strnlen(b.text, kt::engine::kTextBlockTextSize));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
        std::string what = "-";
        if (b.mapped != 0)
            what = std::string("map:") + frx_fixture_detail::ElementName(b.candidates[0]);
        else if (b.classified != 0 && b.classOnly != 0)
            what = "kw" + std::to_string(b.afnorLine);
        else if (b.classified != 0 && b.hasElement != 0 && b.candidateCount > 0)
            what = std::string("el:") + frx_fixture_detail::ElementName(b.candidates[0]);
        return text + "|" + what + (b.keywordFound != 0 ? " kf" : "");
    }

    // The block table, one line per block, each line ending in '\n'.
    std::string Table() const {
        std::string out;
        for (uint32_t i = 0; i < Frx().textBlockCount; ++i) out += Describe(Block(i)) + "\n";
        return out;
    }
};

}  // namespace kt::test
