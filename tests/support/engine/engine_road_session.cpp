/*
 * Opens a batch verification session over an existing connection, runs searches through it and
 * gathers the first match into a plain value a test can compare. Requests go to the engine as
 * typed blocks passed to KTUFVireonAPI, each carrying the session pointer that the open request
 * stored. The country data, settings, layout and session live in one object, so Open must succeed
 * before Search, and Close must come before another Open. Failed calls during opening come back as
 * a status, while those in searching and closing are recorded as gtest expectations and the code
 * carries on.
 */
#include "support/engine/engine_road_session.h"

#include <gtest/gtest.h>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_engine_protocol.h"
#include "kt_verify_client.h"
#include "support/engine/vrc_request_block.h"
#include "verify/client/vrc_instance.h"

namespace kt::test {

// Each key gets one "key=value" line and six "+value" lines, seven values in all, one per stage.
// With stopAt "X" the last block is "StopAt=X" followed by six lines "+X".
std::string EngineRoadStageKeys(const char *termFilter, const char *stopAt) {
    const char *keys[][2] = {{"Engines", "MVSi"},      {"Terms", "A"},          {"TermFilters", termFilter},
                             {"EditDistance", "DEF:0"}, {"NecessaryTerms", "NULL"}, {"TermsNotPresent", "NULL"},
                             {"MinTerms", "1"},         {"StoppingConfidence", "0"}, {"StopAt", stopAt}};
    std::string text;
    for (const auto &key : keys) {
        text += std::string(key[0]) + "=" + key[1] + "\n";
        for (int stage = 1; stage < 7; ++stage) text += std::string("+") + key[1] + "\n";
    }
    return text;
}

// For the text kind qwValue holds the address of a C string, which is copied here; for other kinds
// it is the number itself, so 42 gives "42".
std::string EngineMatchInfoText(const MatchInfoValue &value) {
    return value.qwKind == KT_UF_MATCH_INFO_TEXT ? std::string(reinterpret_cast<const char *>(value.qwValue))
                                                 : std::to_string(value.qwValue);
}

std::vector<std::string> EngineMatchLines(VRCInstance *session, uint64_t index) {
    std::vector<std::string> lines;
    auto formatted = VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, session, KT_UFE_FORMATTED_VERSION);
    formatted.qwIndex = index;
    EXPECT_EQ(KTUFVireonAPI(&formatted.tHeader), KT_OK);
    const uint32_t count = formatted.ptAddress != nullptr ? KTFAddr_LineCount(formatted.ptAddress) : 0;
    for (uint32_t l = 0; l < count; ++l) {
        // Zeroed on every pass, so text of the previous line can't be taken for this one.
        char line[512] = {};
        KTFAddr_GetLine(formatted.ptAddress, l, line, sizeof line);
        if (line[0] != '\0') lines.push_back(line);
    }
    return lines;
}

StatusCode OpenBatchEngine(CommsConnection *connection, CountryData *country, const char *countryCode, HINI settings,
                           VRCInstance **session) {
    // The request wants a void pointer to fill, so the result lands in this local and is cast
    // afterwards. The caller's pointer is overwritten whatever the status, with null if nothing
    // was stored.
    void *stored = nullptr;
    auto open = VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
    open.ppvInstance = &stored;
    open.ptConnection = connection;
    open.ptCountryData = country;
    open.psCountryCode = countryCode;
    open.hIni = settings;
    open.psSection = "Session";
    open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
    const StatusCode status = KTUFVireonAPI(&open.tHeader);
    *session = static_cast<VRCInstance *>(stored);
    return status;
}

// A failing step returns at once and leaves what earlier steps made in the members, where Close
// finds it.
StatusCode EngineRoadSession::Open(CommsConnection *connection, const char *countryCode,
                                   const std::string &countryText, const std::string &sessionText,
                                   const std::string &layoutText) {
    countryText_ = std::make_unique<IniText>(countryText);
    settings_ = std::make_unique<IniText>(sessionText);
    layoutIni_ = std::make_unique<IniText>(layoutText);
    if (!countryText_->ok() || !settings_->ok() || !layoutIni_->ok()) return -1;
    StatusCode status = kt::cdf::CreateCountryData(&countryData_, countryText_->get(), countryCode, nullptr,
                                                   KT_CDF_CREATE_VERIFY, nullptr);
    if (status != KT_OK) return status;
    status = kt::cdf::LoadBatchSpecials(countryData_, countryText_->get(), "");
    if (status != KT_OK) return status;
    status = OpenBatchEngine(connection, countryData_, countryCode, settings_->get(), &session_);
    if (status != KT_OK) return status;
    return KTFormat_CreateSpecEx(&layout_, countryData_, layoutIni_->get(), "Road", "");
}

// The session goes before the layout and country data it was given, and the ini texts go last.
// Each pointer is nulled once released, so the destructor may call this again after an explicit
// Close.
void EngineRoadSession::Close() {
    if (session_ != nullptr) {
        auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, session_);
        EXPECT_EQ(KTUFVireonAPI(&close), KT_OK);
        session_ = nullptr;
    }
    if (layout_ != nullptr) KTFormat_DeleteSpec(layout_);
    layout_ = nullptr;
    if (countryData_ != nullptr) KTCDF_Delete(countryData_);
    countryData_ = nullptr;
    countryText_.reset();
    settings_.reset();
    layoutIni_.reset();
}

EngineRoadMatch EngineRoadSession::Search(const char *text) {
    EngineRoadMatch match;
    auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, session_);
    search.psText = text;
    search.qwMaxMatches = 100;
    search.ptLayout = layout_;
    EXPECT_EQ(KTUFVireonAPI(&search.tHeader), KT_OK);
    auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, session_);
    EXPECT_EQ(KTUFVireonAPI(&count.tHeader), KT_OK);
    match.count = count.qwCount;
    // With no matches the result calls are skipped and match keeps its defaults, but the search is
    // still ended below.
    if (count.qwCount != 0) {
        auto result = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, session_);
        result.qwIndex = 0;
        EXPECT_EQ(KTUFVireonAPI(&result.tHeader), KT_OK);
        match.score = result.dwScore;
        for (uint32_t k = 0; k < result.dwMatchInfoCount; ++k) {
            const MatchInfoValue &v = result.ptMatchInfo[k];
            // Keyed by id: if an id occurs twice, the later value replaces the earlier.
            match.info[v.qwId] = EngineMatchInfoText(v);
        }
        match.lines = EngineMatchLines(session_, 0);
        // Not handed out: read where the session holds the match.
        if (session_->tSearch.qwMatchCount != 0 && session_->tSearch.ptMatches != nullptr) {
            match.townChecked = session_->tSearch.ptMatches[0].dwFrxTownChecked;
            match.unusedCount = session_->tSearch.ptMatches[0].dwUnusedCount;
        }
    }
    // Ending comes last, after the result, its lines and the session's own match record have been
    // copied into match.
    auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, session_);
    EXPECT_EQ(KTUFVireonAPI(&end), KT_OK);
    return match;
}

}  // namespace kt::test
