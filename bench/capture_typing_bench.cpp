// How a type-ahead form fares on the single-line engine with a large data
// set: typing journeys replayed through VODIZED as the README's "Interactive
// capture" tells a host to drive it, timed keystroke by keystroke, and
// judged by how soon the address typed reaches the top three entries.
// Prints one table row per kind of journey; a plain report, not a Google
// Benchmark run (each keystroke is one timed sample).
//
// The data: the bulk GBR set (support/datasets/engine_gbr_bulk_set.h, 50,000 streets
// of 40 premises in 5 places, ten premises a postcode) written as a whole
// installation into capture_typing_cache/ below $KT_BENCH_CACHE (or the
// working directory), reused while its stamp matches
// (bench_bulk_installation.h).
//
// The host: the library begun with the installation's ktfarol.ini as the
// application "ktbench" (KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE; the
// language file copied beside the configuration); VODIZED Open on
// "KTLOCAL:", SetCountry "GBR", the single-line engine (KT_UF_ENGINE_FUZZY)
// chosen through Engines, Engine and SetEngine.
//
// A keystroke: Search with the text typed so far, '*' after it unless it
// ends with a blank, flags KT_UF_SEARCH_NO_TAB | 0x2 (matches expanded to
// their addresses) | 0x8 (best-ranked results only), qwValue2 100 (the most
// entries); Search may answer -8655 (too many matches: keep typing); then
// Count and Item of the first three entries. The time of a keystroke is the
// wall time of those calls together. Keystrokes begin at the third
// character (shorter prefixes match most of the set and a form does not
// send them). Before the timed journeys one journey of each kind is typed
// untimed, so that the timings are those of a warm session.
//
// Journeys, drawn with a fixed seed from the set's own names (street s,
// premise p of its 40):
//   number street     "12 HOLKENWOOD STREET"
//   typo in street    the same with one letter of the street word replaced
//                     by another, at a position after the second letter
//                     (never spelling another street word or a place)
//   place first       "KELMSTON, 12 HOLKENWOOD STREET"
//   postcode first    "AA0A 3BA", the postcode alone; it names ten premises
//                     of one street, so its address is the postcode's first
//                     premise (p = 1, 11, 21 or 31)
// The truth: the entry text "<p> <STREET> <PLACE> <POSTCODE>" made from the
// names (as the data writer wrote them), never from the library.
//
// Per kind the table gives: journeys; keystrokes; median, p90 and maximum
// milliseconds a keystroke; the share of journeys whose address is in the
// top three after the last keystroke; the median position from which it
// stayed in the top three to the end (letters typed of the street name,
// word and type, for the street kinds; characters typed for postcode
// first), over the journeys that ended with it there; searches that
// answered neither 0 nor -8655 (errors); for the street kinds, the journeys
// in the top three by the street's fifth letter, and of the journeys whose
// first five letters at most three streets share (in the place, for place
// first: the others no ranking can bring there that soon) how many were.
// For typo in street, lines after the table split those journeys, each
// group with how many of it were in the top three by the fifth letter (and
// how many were there at the fifth letter, though a typo after it may take
// it out again for a while): the
// typo after the fifth letter; the typo among the first five, with the
// letters as typed beginning another street exactly (that street fits them
// better, and the dictionary search widens its edits only for a word that
// fits nothing exactly, so it alone is listed); beginning none and fitting
// at most three streets within one edit; beginning none and fitting more
// (ties at one edit, which no ranking can settle).
// Then the median keystroke over
// every kind (the aim: under 5 ms on this set) and the slowest keystrokes
// with their texts.
//
// Yardstick, measured in the same run over the same keystrokes: a prefix
// lookup in memory, std::lower_bound over the sorted street names, places
// and postcodes of the set (the typed part after the last comma, without a
// leading premise number) and a copy of the three names from there: what
// an exact prefix completion without spelling mistakes costs. It shows the
// floor a keystroke cannot go below, not a rival that does the same work.
//
// Run (Release):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=ON
//   cmake --build build/release --target capture_typing_bench
//   cd build/release/bench && ./capture_typing_bench
// Options (environment):
//   KT_TYPING_JOURNEYS=n  journeys per kind (default 50)
//   KT_TYPING_STREETS=n   streets of the set (default 50000; its own cache),
//                         e.g. 5000 for a quick check
//   KT_TYPING_SEED=n      seed of the journeys (default 20240301)
//   KT_TYPING_SLOWEST=n   slowest keystrokes listed (default 10)
//   KT_TYPING_EXAMPLES=n  print up to n journeys per kind whose address is
//                         not in the top three at the end, with the top
//                         three, to standard error (default 0)
//   KT_TYPING_QUALIFYING=1  draw only journeys whose first five letters at
//                         most three streets share (postcode first: none;
//                         on the full set those are few, so the fifth-letter
//                         figure of a default run rests on a handful); the
//                         other figures then describe those journeys only
//   KT_TYPING_MISSES=n    print up to n journeys per kind whose first five
//                         letters at most three streets share but whose
//                         address is not in the top three by the fifth
//                         letter, with the first ten entries and their
//                         scores at the fifth letter and the rank of the
//                         address there, to standard error (default 0)
//   KT_TYPING_TRACE=1     print every timed keystroke to standard error:
//                         kind, milliseconds, Search's status, entries
//                         held, whether the address is in the top three,
//                         the text searched
//   KT_TYPING_KEYS=a|b|.. the keystrokes of the fixed table (below) instead
//                         of its default ones; KT_TYPING_KEYS=- leaves the
//                         table out
//   KT_TYPING_REPEAT=n    times each keystroke of the fixed table is
//                         searched (default 3; the table gives the fastest
//                         and the slowest)
//   KT_TYPING_POSTCODE_NUMBER=n  streets of the postcode-and-number table
//                         (default 20; 0 leaves it out): premise 18 typed
//                         with its postcode, "<postcode>, 18*" and
//                         "18 <postcode>", judged against the names
// Fixed keystrokes, before the journeys: single keystrokes that searched
// far more of the set than a form can show, each searched alone (a new
// search, as a form sends it) and reported with its status and the entries
// held: a digit after a place ("KELMSTON, 1", one per place, the later
// places lying further into the data), a digit alone ("1"), a digit pair
// alone and after a place ("12", "KELMSTON, 12"), the number and blank
// after a place ("TANBRIDGE, 12 "), a postcode's third character ("AA0"),
// and a number with the start of a street word ("12 HOL").
//
// A few keystrokes can take far longer than the rest (the maximum column
// and the list of the slowest show them), so a run of the defaults on the
// full set may take minutes.
// Exit status 0 when every journey ran (whatever its figures), 1 when the
// installation, the library or the session could not be started.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench_bulk_installation.h"
#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "support/datasets/engine_gbr_bulk_set.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bumped whenever this program changes what it writes into its cache (the
// writers' own part of the stamp: bench_bulk_installation.h).
constexpr const char *kTypingGenerator = "capture_typing_bench 1";
constexpr uint32_t kTypingDefaultJourneys = 50;
constexpr uint32_t kTypingDefaultSeed = 20240301;
constexpr uint32_t kTypingDefaultSlowest = 10;
// Engine search flags of a type-ahead form beside KT_UF_SEARCH_NO_TAB:
// matches expanded to the addresses below them, best-ranked results only.
constexpr uint64_t kTypingFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr uint64_t kTypingMaxEntries = 100;
constexpr uint64_t kTopEntries = 3;
// The first keystroke searched: the third character.
constexpr size_t kFirstSearched = 3;
// The letter of the street by which its address should be in the top three.
constexpr size_t kTopThreeBy = 5;
// Draws per wanted journey before a kind gives up (a typo draw can be refused).
constexpr uint32_t kDrawsPerJourney = 100;
// ... when only journeys that can be in the top three by the fifth letter
// are kept: on the full set about one journey in a thousand without a place
// is one (drawing is a lower_bound, so many draws cost little).
constexpr uint64_t kQualifyingDrawsPerJourney = 100000;
// The most streets that may share a journey's first five letters for it to
// count among those that can be in the top three by the fifth letter.
constexpr uint32_t kMostSharingFive = 3;


struct TypingOptions {
    uint32_t journeys = kt::bench::BenchEnvNumber("KT_TYPING_JOURNEYS", kTypingDefaultJourneys);
    uint32_t streets = kt::bench::BenchEnvNumber("KT_TYPING_STREETS", 0);  // 0: the set's default
    uint32_t seed = kt::bench::BenchEnvNumber("KT_TYPING_SEED", kTypingDefaultSeed);
    uint32_t slowest = kt::bench::BenchEnvNumber("KT_TYPING_SLOWEST", kTypingDefaultSlowest);
    uint32_t examples = kt::bench::BenchEnvNumber("KT_TYPING_EXAMPLES", 0);
    uint32_t misses = kt::bench::BenchEnvNumber("KT_TYPING_MISSES", 0);
    bool qualifying = kt::bench::BenchEnvNumber("KT_TYPING_QUALIFYING", 0) != 0;
    bool trace = kt::bench::BenchEnvNumber("KT_TYPING_TRACE", 0) != 0;
    uint32_t repeat = std::max<uint32_t>(1, kt::bench::BenchEnvNumber("KT_TYPING_REPEAT", 3));
    uint32_t postcodeNumber = kt::bench::BenchEnvNumber("KT_TYPING_POSTCODE_NUMBER", 20);
};

// ---- journeys -----------------------------------------------------------------

enum TypingKind { kNumberStreet, kStreetTypo, kPlaceFirst, kPostcodeFirst, kKindCount };
const char *const kKindNames[kKindCount] = {"number street", "typo in street", "place first", "postcode first"};

struct Journey {
    TypingKind kind = kNumberStreet;
    std::string typed;     // the whole text, typed one character at a time
    std::string expected;  // the entry text of its address
    size_t measureFrom = 0;  // characters before the part whose letters the position counts
    // Streets whose name begins with the first five letters of this one's
    // (in its place for place first; 0 for postcode first): with more than
    // three, no ranking can put it in the top three by its fifth letter.
    uint32_t sharingFive = 0;
    // Typo in street only: whether the typo lies among the first five
    // letters; if so, the streets whose name begins exactly with the five
    // letters as typed (they fit better than the address's own street, and
    // the dictionary search widens its edits only for a word that fits
    // nothing exactly), and the streets whose name begins within one edit
    // of them (the address's own among them).
    bool typoInFive = false;
    uint32_t typedExact = 0;
    uint32_t typedOneEdit = 0;
};

class JourneyMaker {
public:
    explicit JourneyMaker(const kt::test::EngineGbrBulkNames &names)
        : names_(names), namesOfPlace_(names.places.size()) {
        for (const kt::test::EngineGbrBulkStreet &street : names_.streets) {
            words_.insert(street.word);
            allNames_.push_back(street.name);
            namesOfPlace_[street.place].push_back(street.name);
        }
        for (const std::string &place : names_.places) words_.insert(place);
        std::sort(allNames_.begin(), allNames_.end());
        for (std::vector<std::string> &names : namesOfPlace_) std::sort(names.begin(), names.end());
    }

    // Draws up to count journeys of the kind with the random numbers.
    // With qualifying, only journeys whose first five letters at most
    // kMostSharingFive streets share.
    std::vector<Journey> Draw(TypingKind kind, uint32_t count, std::mt19937 &random, bool qualifying) const {
        std::vector<Journey> journeys;
        if (qualifying && kind == kPostcodeFirst) return journeys;
        const uint64_t draws = uint64_t{count} * (qualifying ? kQualifyingDrawsPerJourney : kDrawsPerJourney);
        for (uint64_t draw = 0; journeys.size() < count && draw < draws; ++draw) {
            Journey journey;
            if (!Make(kind, random, &journey)) continue;
            if (qualifying && journey.sharingFive > kMostSharingFive) continue;
            journeys.push_back(std::move(journey));
        }
        return journeys;
    }

private:
    bool Make(TypingKind kind, std::mt19937 &random, Journey *j) const {
        const uint32_t s = random() % names_.streets.size();
        uint32_t premise = 1 + random() % names_.options.premisesPerStreet;
        const kt::test::EngineGbrBulkStreet &street = names_.streets[s];
        const std::string &place = names_.places[street.place];
        j->kind = kind;
        switch (kind) {
        case kNumberStreet:
            j->typed = std::to_string(premise) + " " + street.name;
            j->measureFrom = j->typed.size() - street.name.size();
            break;
        case kStreetTypo: {
            std::string word = street.word;
            const size_t at = 2 + random() % (word.size() - 2);
            const int shift = 1 + static_cast<int>(random() % 25);
            word[at] = static_cast<char>('A' + (word[at] - 'A' + shift) % 26);
            if (words_.count(word) != 0) return false;  // another real word: not a typo
            const std::string prefix = std::to_string(premise) + " ";
            j->typed = prefix + word + street.name.substr(street.word.size());
            j->measureFrom = prefix.size();
            break;
        }
        case kPlaceFirst: {
            const std::string prefix = place + ", " + std::to_string(premise) + " ";
            j->typed = prefix + street.name;
            j->measureFrom = prefix.size();
            break;
        }
        case kPostcodeFirst: {
            const uint32_t per = names_.options.premisesPerPostcode;
            premise = (premise - 1) / per * per + 1;
            j->typed = names_.Postcode(s, premise);
            j->measureFrom = 0;
            break;
        }
        case kKindCount:
            return false;
        }
        j->expected = std::to_string(premise) + " " + street.name + " " + place + " " + names_.Postcode(s, premise);
        if (kind != kPostcodeFirst)
            j->sharingFive = Sharing(kind == kPlaceFirst ? namesOfPlace_[street.place] : allNames_,
                                     street.name.substr(0, kTopThreeBy));
        if (kind == kStreetTypo && j->sharingFive <= kMostSharingFive) {
            const std::string typedFive = j->typed.substr(j->measureFrom, kTopThreeBy);
            j->typoInFive = typedFive != street.name.substr(0, kTopThreeBy);
            if (j->typoInFive) {
                j->typedExact = Sharing(allNames_, typedFive);
                for (const std::string &name : allNames_)
                    if (PrefixWithinOneEdit(typedFive, name)) ++j->typedOneEdit;
            }
        }
        return true;
    }

    // Whether some beginning of name is at most one edit (substitution,
    // insertion or deletion; Levenshtein) away from typed.
    static bool PrefixWithinOneEdit(const std::string &typed, const std::string &name) {
        const size_t n = typed.size();
        const size_t m = std::min(name.size(), n + 1);
        // row[j]: edits between the typed letters so far and name's first j.
        size_t row[kTopThreeBy + 2], next[kTopThreeBy + 2];
        for (size_t j = 0; j <= m; ++j) row[j] = j;
        for (size_t i = 1; i <= n; ++i) {
            next[0] = i;
            for (size_t j = 1; j <= m; ++j)
                next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (typed[i - 1] == name[j - 1] ? 0 : 1)});
            std::copy(next, next + m + 1, row);
        }
        return *std::min_element(row, row + m + 1) <= 1;
    }

    // The names of the sorted list that begin with prefix.
    static uint32_t Sharing(const std::vector<std::string> &sorted, const std::string &prefix) {
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), prefix);
        auto last = first;
        while (last != sorted.end() && last->compare(0, prefix.size(), prefix) == 0) ++last;
        return static_cast<uint32_t>(last - first);
    }

    const kt::test::EngineGbrBulkNames &names_;
    std::unordered_set<std::string> words_;  // every street word and place
    std::vector<std::string> allNames_;       // every street name, sorted
    std::vector<std::vector<std::string>> namesOfPlace_;  // per place, sorted
};

// ---- the yardstick --------------------------------------------------------------

// The sorted street names, places and postcodes of the set; Lookup finds
// the first name at or after a prefix and copies the three from there.
class PrefixYardstick {
public:
    explicit PrefixYardstick(const kt::test::EngineGbrBulkNames &names) {
        for (uint32_t s = 0; s < names.streets.size(); ++s) {
            keys_.push_back(names.streets[s].name);
            for (uint32_t p = 1; p <= names.options.premisesPerStreet; p += names.options.premisesPerPostcode)
                keys_.push_back(names.Postcode(s, p));
        }
        keys_.insert(keys_.end(), names.places.begin(), names.places.end());
        std::sort(keys_.begin(), keys_.end());
    }

    // The names at or after the typed text's last part (after the last
    // comma, blanks and a leading premise number dropped); how many of the
    // three begin with that part (so the work cannot be left out).
    size_t Lookup(const std::string &typed) {
        size_t from = typed.rfind(',');
        from = from == std::string::npos ? 0 : from + 1;
        while (from < typed.size() && typed[from] == ' ') ++from;
        size_t digits = from;
        while (digits < typed.size() && typed[digits] >= '0' && typed[digits] <= '9') ++digits;
        if (digits > from && digits < typed.size() && typed[digits] == ' ') from = digits + 1;
        part_.assign(typed, from, std::string::npos);
        auto at = std::lower_bound(keys_.begin(), keys_.end(), part_);
        size_t matching = 0;
        for (size_t n = 0; n < kTopEntries && at != keys_.end(); ++n, ++at) {
            top_[n] = *at;
            if (top_[n].compare(0, part_.size(), part_) == 0) ++matching;
        }
        return matching;
    }

    size_t Size() const { return keys_.size(); }

private:
    std::vector<std::string> keys_;
    std::string part_;
    std::string top_[kTopEntries];
};

// ---- the host -----------------------------------------------------------------------

// The library and a capture session on the single-line engine, as a host
// starts them on one configuration.
class TypingHost {
public:
    explicit TypingHost(const std::string &config) {
        const uint64_t mode = KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE;
        const StatusCode begun = KTBeginLibrary(kt::bench::kBenchApp, "1.00", nullptr, mode, config.c_str(), nullptr);
        if (begun != KT_OK) {
            failed_ = "cannot start the library with " + config + Status(begun);
            return;
        }
        UFOpenRequest open = Block<UFOpenRequest>(KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
        open.psServerAddress = "KTLOCAL:";
        if (const StatusCode status = Call(open); status < 0) {
            failed_ = "Open" + Status(status);
            return;
        }
        session_ = open.tHeader.pvInstance;

        char name[64] = "";
        UFSetCountryRequest country = Block<UFSetCountryRequest>(KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
        country.psIdentifier = "GBR";
        country.psName = name;
        country.dwNameSize = sizeof name;
        if (const StatusCode status = Call(country); status < 0) {
            failed_ = "SetCountry GBR" + Status(status);
            return;
        }
        failed_ = UseEngine(KT_UF_ENGINE_FUZZY);
    }

    ~TypingHost() {
        if (session_ != nullptr) {
            UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
            Call(close);
        }
        KTEndLibrary(0);
    }

    const std::string &Failed() const { return failed_; }

    // One keystroke: the search for the text typed so far as the form sends
    // it, the entries held (into *held), the texts of the first three into
    // top (cleared first). The search's status.
    StatusCode Keystroke(const std::string &typed, std::vector<std::string> *top, uint64_t *held) {
        text_ = typed;
        if (!typed.empty() && typed.back() != ' ') text_ += '*';
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = kTypingFlags;
        search.psText = text_.c_str();
        search.qwValue2 = kTypingMaxEntries;
        const StatusCode status = Call(search);
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        Call(count);
        *held = count.qwResultCount;
        top->clear();
        for (uint64_t n = 0; n < count.qwResultCount && n < kTopEntries; ++n) top->emplace_back(ItemAt(n));
        return status;
    }

    // The text of entry n of the current list (its score into *score when
    // asked).
    const char *ItemAt(uint64_t n, uint32_t *score = nullptr) {
        UFItemRequest item = Block<UFItemRequest>(KT_UF_FN_ITEM, KT_UF_ITEM_SIZE, 6);
        item.qwIndex = n;
        item.psText = itemText_;
        item.dwTextSize = sizeof itemText_;
        itemText_[0] = '\0';
        Call(item);
        if (score != nullptr) *score = item.dwScore;
        return itemText_;
    }

    // The texts and scores of the first `most` entries of the current list.
    std::vector<std::pair<std::string, uint32_t>> Entries(uint64_t most) {
        std::vector<std::pair<std::string, uint32_t>> entries;
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        Call(count);
        for (uint64_t n = 0; n < count.qwResultCount && n < most; ++n) {
            uint32_t score = 0;
            const char *text = ItemAt(n, &score);
            entries.emplace_back(text, score);
        }
        return entries;
    }

    StatusCode EndSearch() {
        UFRequest end = Block<UFRequest>(KT_UF_FN_END_SEARCH, sizeof(UFRequest));
        return Call(end);
    }

private:
    template <typename T>
    T Block(uint32_t code, uint64_t size, uint32_t version = 1) const {
        T request{};
        auto *header = reinterpret_cast<UFRequest *>(&request);
        header->qwSize = size;
        header->dwVersion = version;
        header->dwFunction = code;
        header->pvInstance = session_;
        return request;
    }

    template <typename T>
    static StatusCode Call(T &request) {
        auto *header = reinterpret_cast<UFRequest *>(&request);
        VODIZED(header);
        return static_cast<StatusCode>(header->iStatus);
    }

    static std::string Status(StatusCode status) {
        const char *text = KTErrMsg(status);
        return " (status " + std::to_string(status) + (text != nullptr ? std::string(" ") + text : "") + ")";
    }

    // Opens the engine of the id among those that serve the data set;
    // empty, or what failed.
    std::string UseEngine(uint32_t engineId) {
        UFGetEnginesRequest engines = Block<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        if (const StatusCode status = Call(engines); status < 0) return "Engines" + Status(status);
        for (uint32_t n = 0; n < engines.dwCount; ++n) {
            UFGetEngineRequest engine = Block<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            if (const StatusCode status = Call(engine); status < 0) return "Engine" + Status(status);
            if (engine.dwEngineId != engineId) continue;
            UFSetEngineRequest set = Block<UFSetEngineRequest>(KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
            set.qwIndex = n;
            if (const StatusCode status = Call(set); status < 0) return "SetEngine" + Status(status);
            return "";
        }
        return "no engine " + std::to_string(engineId) + " among the " + std::to_string(engines.dwCount);
    }

    void *session_ = nullptr;
    std::string failed_;
    std::string text_;
    char itemText_[KT_UF_TEXT_SIZE] = "";
};

// ---- running and reporting ---------------------------------------------------------------

struct SlowKeystroke {
    double ms = 0;
    TypingKind kind = kNumberStreet;
    std::string text;
};

struct KindTally {
    uint32_t journeys = 0;
    uint32_t atEnd = 0;                  // journeys whose address is in the top three at the end
    std::vector<double> keystrokeMs;     // the library's
    std::vector<double> yardstickUs;     // the yardstick's
    std::vector<double> stayedFrom;      // position from which it stayed, per journey that ended there
    uint32_t byFifth = 0;                // journeys in the top three by the street's fifth letter (and after)
    uint32_t couldByFifth = 0;           // journeys whose first five letters three streets at most share
    uint32_t byFifthOfCould = 0;         // ... of those, in the top three by the fifth letter
    // Typo in street, of the journeys above, each group with those of it in
    // the top three by the fifth letter: the typo after the fifth letter;
    // among the first five, the letters as typed beginning another street
    // exactly; beginning none and fitting at most three streets within one
    // edit; beginning none and fitting more (ties at one edit).
    enum TypoGroup { kTypoAfterFive, kTypedBeginsOther, kTypedFitsFew, kTypedFitsMany, kTypoGroups };
    uint32_t typoGroup[kTypoGroups] = {};
    uint32_t typoGroupByFifth[kTypoGroups] = {};
    uint32_t typoGroupAtFifth[kTypoGroups] = {};  // in the top three at the fifth letter, whether or not it stayed
    uint32_t errors = 0;                 // searches that answered neither 0 nor -8655
    uint64_t yardstickHits = 0;          // names of the yardstick's top three that begin with the part typed
    uint32_t examples = 0;
    uint32_t misses = 0;                 // misses by the fifth letter printed
};

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::string TopText(const std::vector<std::string> &top) {
    std::string text;
    for (const std::string &entry : top) text += " [" + entry + "]";
    return top.empty() ? " (none)" : text;
}

// Types the journey keystroke by keystroke; with tally null, untimed (warm-up).
void RunJourney(TypingHost &host, PrefixYardstick &yardstick, const Journey &j, const TypingOptions &options,
                KindTally *tally, std::vector<SlowKeystroke> *slow) {
    std::vector<std::string> top;
    size_t reached = 0;  // characters typed from which the address stayed in the top three
    StatusCode lastError = 0;
    std::string errorText;
    // The list at the street's fifth letter, kept for the misses listed.
    std::vector<std::pair<std::string, uint32_t>> atFifth;
    StatusCode fifthStatus = 0;
    bool topAtFifth = false;
    // The last keystroke at which the address left the top three, and the three then.
    std::string leftAt;
    std::vector<std::string> leftTop;
    const bool listMisses = tally != nullptr && j.kind != kPostcodeFirst && j.sharingFive <= kMostSharingFive &&
                            tally->misses < options.misses;
    for (size_t k = kFirstSearched; k <= j.typed.size(); ++k) {
        const std::string typed = j.typed.substr(0, k);
        const auto start = Clock::now();
        uint64_t held = 0;
        const StatusCode status = host.Keystroke(typed, &top, &held);
        const auto end = Clock::now();
        const size_t found = yardstick.Lookup(typed);
        const auto yardstickEnd = Clock::now();
        if (k == j.measureFrom + kTopThreeBy)
            topAtFifth = std::find(top.begin(), top.end(), j.expected) != top.end();
        if (listMisses && k == j.measureFrom + kTopThreeBy) {
            fifthStatus = status;
            atFifth = host.Entries(kTypingMaxEntries);
        }
        if (std::find(top.begin(), top.end(), j.expected) == top.end()) {
            if (listMisses && reached != 0) {
                leftAt = typed;
                leftTop = top;
            }
            reached = 0;
        } else if (reached == 0) {
            reached = k;
        }
        if (tally == nullptr) continue;
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if (options.trace)
            std::fprintf(stderr, "%-16s %10.2f ms %6d %4llu %s \"%s\"\n", kKindNames[j.kind], ms, status,
                         static_cast<unsigned long long>(held), reached != 0 ? "top3" : "----", typed.c_str());
        tally->keystrokeMs.push_back(ms);
        tally->yardstickUs.push_back(std::chrono::duration<double, std::micro>(yardstickEnd - end).count());
        tally->yardstickHits += found;
        if (status < 0 && status != KT_ERR_MVC_TOO_MANY) {
            ++tally->errors;
            lastError = status;
            errorText = typed;
        }
        slow->push_back({ms, j.kind, typed});
        std::push_heap(slow->begin(), slow->end(), [](const SlowKeystroke &a, const SlowKeystroke &b) { return a.ms > b.ms; });
        if (slow->size() > options.slowest) {
            std::pop_heap(slow->begin(), slow->end(),
                          [](const SlowKeystroke &a, const SlowKeystroke &b) { return a.ms > b.ms; });
            slow->pop_back();
        }
    }
    host.EndSearch();
    if (tally == nullptr) return;
    ++tally->journeys;
    if (j.kind != kPostcodeFirst && j.sharingFive <= kMostSharingFive) ++tally->couldByFifth;
    int typoGroup = -1;
    if (j.kind == kStreetTypo && j.sharingFive <= kMostSharingFive) {
        typoGroup = !j.typoInFive                          ? KindTally::kTypoAfterFive
                    : j.typedExact != 0                    ? KindTally::kTypedBeginsOther
                    : j.typedOneEdit <= kMostSharingFive ? KindTally::kTypedFitsFew
                                                           : KindTally::kTypedFitsMany;
        ++tally->typoGroup[typoGroup];
        if (topAtFifth) ++tally->typoGroupAtFifth[typoGroup];
    }
    if (reached != 0) {
        ++tally->atEnd;
        tally->stayedFrom.push_back(static_cast<double>(reached > j.measureFrom ? reached - j.measureFrom : 0));
        if (j.kind != kPostcodeFirst && reached <= j.measureFrom + kTopThreeBy) {
            ++tally->byFifth;
            if (j.sharingFive <= kMostSharingFive) ++tally->byFifthOfCould;
            if (typoGroup >= 0) ++tally->typoGroupByFifth[typoGroup];
        }
    } else if (tally->examples < options.examples) {
        ++tally->examples;
        std::fprintf(stderr, "capture_typing_bench: %s: \"%s\" (want \"%s\"): top three%s\n", kKindNames[j.kind],
                     j.typed.c_str(), j.expected.c_str(), TopText(top).c_str());
    }
    if (listMisses && !(reached != 0 && reached <= j.measureFrom + kTopThreeBy)) {
        ++tally->misses;
        size_t rank = 0;
        while (rank < atFifth.size() && atFifth[rank].first != j.expected) ++rank;
        std::fprintf(stderr, "capture_typing_bench: miss by the 5th letter: %s: \"%s*\" (want \"%s\", %u streets "
                     "share its five letters): status %d, %zu entries, the address %s\n", kKindNames[j.kind],
                     j.typed.substr(0, j.measureFrom + kTopThreeBy).c_str(), j.expected.c_str(), j.sharingFive,
                     fifthStatus, atFifth.size(),
                     rank < atFifth.size() ? ("at rank " + std::to_string(rank + 1) + " score " +
                                              std::to_string(atFifth[rank].second)).c_str()
                                           : "not held");
        for (size_t n = 0; n < atFifth.size() && n < 10; ++n)
            std::fprintf(stderr, "    %2zu %4u %s\n", n + 1, atFifth[n].second, atFifth[n].first.c_str());
        std::fprintf(stderr, "    typed \"%s\"; back in the top three from character %zu\n", j.typed.c_str(), reached);
        if (!leftAt.empty())
            std::fprintf(stderr, "    left the top three at \"%s*\":%s\n", leftAt.c_str(), TopText(leftTop).c_str());
    }
    if (lastError != 0 && tally->errors == 1)
        std::fprintf(stderr, "capture_typing_bench: %s: search \"%s*\" answered %d\n", kKindNames[j.kind],
                     errorText.c_str(), lastError);
}

// The fixed table's keystrokes: those of KT_TYPING_KEYS ('|' between
// them; "-" none), else the defaults made from the set's names.
std::vector<std::string> FixedKeystrokes(const kt::test::EngineGbrBulkNames &names) {
    std::vector<std::string> keys;
    const char *given = std::getenv("KT_TYPING_KEYS");
    if (given != nullptr && given[0] != '\0') {
        if (std::strcmp(given, "-") == 0) return keys;
        std::string text(given);
        for (size_t from = 0;;) {
            const size_t bar = text.find('|', from);
            keys.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        return keys;
    }
    for (const std::string &place : names.places) keys.push_back(place + ", 1");
    keys.push_back("1");
    keys.push_back("12");
    if (!names.places.empty()) {
        keys.push_back(names.places.front() + ", 12");
        keys.push_back(names.places.back() + ", 12 ");
    }
    if (!names.streets.empty()) {
        keys.push_back(names.Postcode(0, 1).substr(0, 3));
        keys.push_back("12 " + names.streets.front().word.substr(0, 3));
    }
    return keys;
}

// Searches each fixed keystroke options.repeat times (a new search each
// time) and prints per keystroke the fastest and slowest milliseconds, the
// status and the entries held.
void RunFixedKeystrokes(TypingHost &host, const std::vector<std::string> &keys, const TypingOptions &options) {
    if (keys.empty()) return;
    std::printf("%-28s %10s %10s %7s %5s\n", "fixed keystroke", "min ms", "max ms", "status", "held");
    std::vector<std::string> top;
    for (const std::string &typed : keys) {
        double fastest = 0, slowest = 0;
        StatusCode status = 0;
        uint64_t held = 0;
        for (uint32_t r = 0; r < options.repeat; ++r) {
            const auto start = Clock::now();
            status = host.Keystroke(typed, &top, &held);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            host.EndSearch();
            fastest = r == 0 ? ms : std::min(fastest, ms);
            slowest = std::max(slowest, ms);
        }
        const std::string shown = "\"" + typed + (typed.empty() || typed.back() == ' ' ? "" : "*") + "\"";
        std::printf("%-28s %10.2f %10.2f %7d %5llu\n", shown.c_str(), fastest, slowest, status,
                    static_cast<unsigned long long>(held));
        std::fflush(stdout);
    }
    std::printf("\n");
}

// Postcode and number: for n streets spread over the set, premise 18 typed
// with its postcode as "<postcode>, 18*" and "18 <postcode>" (each a new
// search, as a form sends it); per shape the searches whose first entry is
// the writer's own "18 <STREET> <PLACE> <POSTCODE>" with no entry of another
// postcode, those that list nothing, and those whose first entry is another
// address (an unrelated street's premises among them).
void RunPostcodeNumber(TypingHost &host, const kt::test::EngineGbrBulkNames &names, uint32_t n) {
    if (n == 0 || names.streets.empty()) return;
    constexpr uint32_t kPremise = 18;
    const char *const shapes[] = {"<postcode>, 18*", "18 <postcode>"};
    uint32_t right[2] = {}, empty[2] = {}, wrong[2] = {};
    std::vector<std::string> top;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t s = static_cast<uint32_t>(uint64_t{i} * names.streets.size() / n);
        const kt::test::EngineGbrBulkStreet &street = names.streets[s];
        const std::string postcode = names.Postcode(s, kPremise);
        const std::string expected = std::to_string(kPremise) + " " + street.name + " " +
                                     names.places[street.place] + " " + postcode;
        const std::string typed[2] = {postcode + ", " + std::to_string(kPremise),
                                      std::to_string(kPremise) + " " + postcode + " "};
        for (int k = 0; k < 2; ++k) {
            uint64_t held = 0;
            const StatusCode status = host.Keystroke(typed[k], &top, &held);
            bool samePostcode = true;
            for (uint64_t e = 0; e < held; ++e) {
                const std::string text = host.ItemAt(e);
                samePostcode = samePostcode && text.size() > postcode.size() &&
                               text.compare(text.size() - postcode.size(), postcode.size(), postcode) == 0;
            }
            host.EndSearch();
            if (held == 0) ++empty[k];
            else if (top.front() == expected && samePostcode) ++right[k];
            else ++wrong[k];
            if (std::getenv("KT_TYPING_TRACE") != nullptr)
                std::fprintf(stderr, "postcode and number \"%s\": status %d, %llu held, first \"%s\"\n",
                             typed[k].c_str(), status, static_cast<unsigned long long>(held),
                             top.empty() ? "" : top.front().c_str());
        }
    }
    std::printf("%-28s %8s %8s %8s %8s\n", "postcode and number", "searches", "right", "empty", "other");
    for (int k = 0; k < 2; ++k)
        std::printf("%-28s %8u %8u %8u %8u\n", shapes[k], n, right[k], empty[k], wrong[k]);
    std::printf("\n");
}

void PrintRow(const char *name, const KindTally &t) {
    const double share = t.journeys == 0 ? 0 : 100.0 * t.atEnd / t.journeys;
    std::printf("%-16s %5u %6zu %8.2f %8.2f %8.2f %9.1f%% %7.1f %7.2f %7.2f %6u   %u %u/%u\n", name, t.journeys,
                t.keystrokeMs.size(), Quantile(t.keystrokeMs, 0.5), Quantile(t.keystrokeMs, 0.9),
                Quantile(t.keystrokeMs, 1.0), share, Quantile(t.stayedFrom, 0.5), Quantile(t.yardstickUs, 0.5),
                Quantile(t.yardstickUs, 0.9), t.errors, t.byFifth, t.byFifthOfCould, t.couldByFifth);
}

}  // namespace

int main() {
    const TypingOptions options;
    kt::test::EngineGbrBulkOptions setOptions;
    if (options.streets != 0) setOptions.streets = options.streets;
    kt::test::EngineGbrBulkNames names;
    try {
        names = kt::test::MakeEngineGbrBulkNames(setOptions);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "capture_typing_bench: %s\n", failure.what());
        return 1;
    }
    kt::bench::BulkInstallationSpec spec;
    spec.program = "capture_typing_bench";
    spec.generator = kTypingGenerator;
    spec.cacheName = "capture_typing_cache";
    spec.streetsAsked = options.streets;
    std::string dir, error;
    if (!kt::bench::PrepareBulkInstallation(spec, names, &dir, &error)) {
        std::fprintf(stderr, "capture_typing_bench: %s\n", error.c_str());
        return 1;
    }

    const JourneyMaker maker(names);
    std::mt19937 random(options.seed);
    std::vector<Journey> journeys[kKindCount];
    for (int kind = 0; kind < kKindCount; ++kind)
        journeys[kind] = maker.Draw(static_cast<TypingKind>(kind), options.journeys, random, options.qualifying);
    PrefixYardstick yardstick(names);

    TypingHost host(dir + "/ktfarol.ini");
    if (!host.Failed().empty()) {
        std::fprintf(stderr, "capture_typing_bench: %s\n", host.Failed().c_str());
        return 1;
    }
    std::printf("GBR bulk set: %zu streets of %u premises in %zu places; %u journeys per kind, seed %u%s\n",
                names.streets.size(), names.options.premisesPerStreet, names.places.size(), options.journeys,
                options.seed, options.qualifying ? "; only journeys whose first five letters 3 streets at most share" : "");
    std::printf("installation %s; keystrokes from the %zurd character; yardstick: lower_bound over %zu sorted names\n\n",
                dir.c_str(), kFirstSearched, yardstick.Size());

    RunFixedKeystrokes(host, FixedKeystrokes(names), options);
    RunPostcodeNumber(host, names, options.postcodeNumber);

    std::vector<SlowKeystroke> slow;
    for (int kind = 0; kind < kKindCount; ++kind)
        if (!journeys[kind].empty()) RunJourney(host, yardstick, journeys[kind].front(), options, nullptr, &slow);

    std::printf("%-16s %5s %6s %8s %8s %8s %10s %7s %7s %7s %6s   %s\n", "kind", "n", "keys", "med ms", "p90 ms",
                "max ms", "top3 end", "from", "yd med", "yd p90", "errors", "by 5th letter");
    std::printf("%-16s %5s %6s %8s %8s %8s %10s %7s %7s %7s %6s   %s\n", "", "", "", "", "", "", "", "letter", "us", "us",
                "", "all, of those 3 streets at most share");
    KindTally all;
    std::string typoNote;
    for (int kind = 0; kind < kKindCount; ++kind) {
        KindTally tally;
        for (const Journey &j : journeys[kind]) RunJourney(host, yardstick, j, options, &tally, &slow);
        PrintRow(kKindNames[kind], tally);
        if (kind == kStreetTypo && tally.couldByFifth != 0) {
            const auto group = [&tally](KindTally::TypoGroup g) {
                return std::to_string(tally.typoGroupByFifth[g]) + "/" + std::to_string(tally.typoGroup[g]) +
                       " (at the fifth: " + std::to_string(tally.typoGroupAtFifth[g]) + ")";
            };
            typoNote = "typo in street, of the " + std::to_string(tally.couldByFifth) +
                       " journeys whose first five letters 3 streets at most share, in the top three by the fifth "
                       "letter:\n  typo after the fifth letter                                   " +
                       group(KindTally::kTypoAfterFive) +
                       "\n  typo in the first five; as typed they begin another street     " +
                       group(KindTally::kTypedBeginsOther) +
                       " (that street fits better and is the one listed)"
                       "\n  ... they begin none, at most 3 streets within one edit         " +
                       group(KindTally::kTypedFitsFew) +
                       "\n  ... they begin none, more than 3 streets within one edit       " +
                       group(KindTally::kTypedFitsMany) + " (ties)\n";
        }
        std::fflush(stdout);
        all.journeys += tally.journeys;
        all.atEnd += tally.atEnd;
        all.errors += tally.errors;
        all.yardstickHits += tally.yardstickHits;
        all.keystrokeMs.insert(all.keystrokeMs.end(), tally.keystrokeMs.begin(), tally.keystrokeMs.end());
        all.yardstickUs.insert(all.yardstickUs.end(), tally.yardstickUs.begin(), tally.yardstickUs.end());
    }
    if (!typoNote.empty()) std::printf("\n%s", typoNote.c_str());
    std::printf("\nall keystrokes: %zu, median %.2f ms (aim: under 5 ms), p90 %.2f ms, max %.2f ms; "
                "yardstick median %.2f us (%llu of its top-three names began with the part typed)\n",
                all.keystrokeMs.size(), Quantile(all.keystrokeMs, 0.5), Quantile(all.keystrokeMs, 0.9),
                Quantile(all.keystrokeMs, 1.0), Quantile(all.yardstickUs, 0.5),
                static_cast<unsigned long long>(all.yardstickHits));
    std::sort(slow.begin(), slow.end(), [](const SlowKeystroke &a, const SlowKeystroke &b) { return a.ms > b.ms; });
    if (!slow.empty()) std::printf("\nslowest keystrokes (text searched without its '*'):\n");
    for (const SlowKeystroke &s : slow) std::printf("  %8.2f ms  %-16s \"%s\"\n", s.ms, kKindNames[s.kind], s.text.c_str());
    return 0;
}
