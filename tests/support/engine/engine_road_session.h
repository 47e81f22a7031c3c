// A batch verification session of the engine opened over a host's
// connection as a host opens one: country data made from its text (with the
// verification settings read after it is made, as a data set's loader
// does), the session's own settings in section "Session" and the layout of
// section "Road"; and a search that gives what the host receives for its
// first match.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_general.h"
#include "support/ini_text.h"

struct CommsConnection;
struct VRCInstance;

namespace kt::test {

// Seven search stages with the same keys, each stopping at stopAt: the
// multi-valued search on term "A", the term filter given, no edit distance.
std::string EngineRoadStageKeys(const char *termFilter, const char *stopAt);

// The first match of a search, as the host receives it, with the counts the
// session keeps of it.
struct EngineRoadMatch {
    uint64_t count = 0;  // matches of the search
    uint32_t score = 0;
    std::map<uint64_t, std::string> info;  // match-info values by id
    std::vector<std::string> lines;        // formatted lines that are not empty
    uint32_t townChecked = 0;              // the match's French town-check word
    uint32_t unusedCount = 0;              // input components the match left unused
};

// A match-info value as text: its text, or its number written out.
std::string EngineMatchInfoText(const MatchInfoValue &value);
// The formatted lines (those not empty) of match index of the session's
// last search, as the host receives them.
std::vector<std::string> EngineMatchLines(VRCInstance *session, uint64_t index);

// Opens a batch verification session of the engine over connection as a
// host does (its settings in section "Session"); the open's status.
StatusCode OpenBatchEngine(CommsConnection *connection, CountryData *country, const char *countryCode, HINI settings,
                           VRCInstance **session);

class EngineRoadSession {
public:
    EngineRoadSession() = default;
    EngineRoadSession(const EngineRoadSession &) = delete;
    EngineRoadSession &operator=(const EngineRoadSession &) = delete;
    ~EngineRoadSession() { Close(); }

    // Opens the session for the country code; the first failing step's
    // status (-1 for a text that could not be written).
    StatusCode Open(CommsConnection *connection, const char *countryCode, const std::string &countryText,
                    const std::string &sessionText, const std::string &layoutText);
    // Closes what Open made; the library must still be started.
    void Close();

    // Searches the text through the host's calls and gives its first match.
    EngineRoadMatch Search(const char *text);

    VRCInstance *Session() const { return session_; }
    FormatSpec *Layout() const { return layout_; }
    // The country text's settings, for further country data made from it.
    HINI CountryIni() const { return countryText_->get(); }

private:
    std::unique_ptr<IniText> countryText_, settings_, layoutIni_;
    CountryData *countryData_ = nullptr;
    FormatSpec *layout_ = nullptr;
    VRCInstance *session_ = nullptr;
};

}  // namespace kt::test
