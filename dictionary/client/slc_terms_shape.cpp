// Shaping of one single-line search term where the user ran two address
// parts together: the Australian rule (unit, level and state words around
// house numbers) and the US rule (sub-premise words late in the term). A
// ',' marks where a new term begins.
#include <cctype>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "dictionary/client/slc_client.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_mvs.h"

namespace kt::slc {
namespace {

// Compared without regard to case, so the spelling here does not matter.
constexpr const char *kSlcAusStates[] = {"ACT", "NSW", "NT", "QLD", "SA", "TAS", "VIC", "WA"};
constexpr const char *kSlcAusUnits[] = {
    "Apartment", "Apt",  "Cottage", "Ctge",  "Duplex", "Dup",   "Factory", "Fy",        "Flat",  "F",
    "Floor",     "FL",   "House",   "Hse",   "Kiosk",  "Ksk",   "Level",   "L",         "Maisonnette",
    "Msnt",      "MB",   "Office",  "Off",   "Penthouse", "Pths", "Room",  "Rm",        "Shed",  "Shop",
    "Site",      "Stall", "Sl",     "Studio", "Stu",   "Suite", "Se",      "Townhouse", "Tnhs",  "Unit",
    "U",         "Villa", "Vlla",   "Ward",  "Warehouse", "We", "Lot"};
// "Lot" is also a unit word. ShapeAustralian asks the unit table first, so it is taken as a unit.
constexpr const char *kSlcAusLevels[] = {"Basement", "B", "G", "LG", "Lot", "Mezzanine", "M", "UG"};
// A forgotten comma would silently join two neighbouring literals into one entry; the count makes
// that a build error.
static_assert(std::size(kSlcAusUnits) == 46);

template <size_t N>
bool SlcInTable(const char *const (&table)[N], const kt::String &word) {
    for (const char *entry : table) {
        if (strcasecmp(entry, word.c_str()) == 0) return true;
    }
    return false;
}

// The cast matters: isspace is undefined for negative values, which accented letters give where
// char is signed.
bool SlcBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// What the words just read amount to, which decides how the next word is taken. A unit word
// followed by a single letter gives kUnitLetter; "lower" or "upper", then "ground", then "floor"
// leads step by step to kLevel.
enum class SlcAusState { kEmpty, kHouseNumber, kUnit, kUnitLetter, kLevel, kGround, kLowerUpper, kStateName };

// Puts ',' where a term begins at position at: the blank before it becomes
// the ',', else one is inserted. Returns how far later positions moved.
size_t SlcMarkBefore(kt::String &work, size_t at) {
    // For "5 12" and position 2 the blank is overwritten, giving "5,12" with nothing moved.
    // Callers add the result to the positions they hold behind the mark.
    if (at > 0 && SlcBlank(work[at - 1])) {
        work[at - 1] = ',';
        return 0;
    }
    work.insert(at, 1, ',');
    return 1;
}

// Puts ',' right after the word that ends at position end.
size_t SlcMarkAfter(kt::String &work, size_t end) {
    if (end < work.size() && SlcBlank(work[end])) {
        work[end] = ',';
        return 0;
    }
    work.insert(end, 1, ',');
    return 1;
}

}  // namespace

// Walks the words once, editing work in place. If IsFormat1 accepts the numbers, "Unit 5 10 High
// St" becomes "Unit 5,10 High St": the unit word sets kUnit, 5 belongs to it and closes the term,
// and 10 starts the next one. Returns the number of marks set.
uint32_t ShapeAustralian(kt::String &work) {
    uint32_t added = 0;
    SlcAusState state = SlcAusState::kEmpty;
    bool segmentStart = true;
    size_t statePos = 0;  // where the remembered state name begins
    size_t p = 0;
    while (p < work.size()) {
        // Nothing is remembered across a ',', whether the user typed it or a mark put it there.
        if (work[p] == ',') {
            state = SlcAusState::kEmpty;
            segmentStart = true;
            ++p;
            continue;
        }
        if (SlcBlank(work[p])) {
            ++p;
            continue;
        }
        size_t start = p;
        size_t end = p;
        while (end < work.size() && work[end] != ',' && !SlcBlank(work[end])) ++end;
        const kt::String word = work.substr(start, end - start);
        size_t next = end;
        while (next < work.size() && SlcBlank(work[next])) ++next;
        // True when only blanks remain before a ',' or the end of the text.
        const bool endsSegment = next == work.size() || work[next] == ',';
        const bool atStart = segmentStart;
        segmentStart = false;
        if (IsFormat1(word.c_str()) != 0) {
            const bool digitFollows = next < work.size() && std::isdigit(static_cast<unsigned char>(work[next])) != 0;
            const bool shortNumber = (word.size() == 3 || word.size() == 4) &&
                                     word.find_first_not_of("0123456789") == std::string::npos;
            // The number belongs to the unit or level before it, so the mark goes behind it. For a
            // level this needs another number next: "Basement 2 10 High St" becomes "Basement 2,10
            // High St".
            if (state == SlcAusState::kUnit || (state == SlcAusState::kLevel && digitFollows)) {
                state = SlcAusState::kEmpty;
                // With nothing left in the segment, a mark would only create an empty term.
                if (!endsSegment) {
                    end += SlcMarkAfter(work, end);
                    ++added;
                    segmentStart = true;
                }
            } else if (state == SlcAusState::kHouseNumber || state == SlcAusState::kUnitLetter ||
                       (state == SlcAusState::kLevel && !endsSegment)) {
                // Here the number opens a new term: "Unit A 10 High St" becomes "Unit A,10 High
                // St", and "Ground Floor 12 High St" becomes "Ground Floor,12 High St".
                end += SlcMarkBefore(work, start);
                ++added;
                state = SlcAusState::kHouseNumber;
            } else if (state == SlcAusState::kStateName && shortNumber && endsSegment) {
                // The later mark first: the earlier may move it.
                const size_t moved = SlcMarkBefore(work, start);
                // Both shifts are added to end, so that the walk goes on behind this number. "High
                // St NSW 2000" becomes "High St,NSW,2000".
                end += moved;
                end += SlcMarkBefore(work, statePos);
                added += 2;
                state = SlcAusState::kHouseNumber;
            } else {
                state = SlcAusState::kHouseNumber;
            }
            p = end;
            continue;
        }
        // Only a single letter directly after the unit word counts; a longer word falls through
        // and clears the state.
        if (state == SlcAusState::kUnit && word.size() == 1 && std::isalpha(static_cast<unsigned char>(word[0]))) {
            state = SlcAusState::kUnitLetter;
        } else if (atStart) {
            // These words count only as the first of a segment, so "High Level Rd" does not start
            // a unit.
            if (SlcInTable(kSlcAusUnits, word)) state = SlcAusState::kUnit;
            else if (SlcInTable(kSlcAusLevels, word)) state = SlcAusState::kLevel;
            else if (strcasecmp(word.c_str(), "ground") == 0) state = SlcAusState::kGround;
            else if (strcasecmp(word.c_str(), "lower") == 0 || strcasecmp(word.c_str(), "upper") == 0)
                state = SlcAusState::kLowerUpper;
            else state = SlcAusState::kEmpty;
        } else if (state == SlcAusState::kLowerUpper && strcasecmp(word.c_str(), "ground") == 0) {
            state = SlcAusState::kGround;
        } else if (state == SlcAusState::kGround && strcasecmp(word.c_str(), "floor") == 0) {
            state = SlcAusState::kLevel;
        } else if (state == SlcAusState::kEmpty && SlcInTable(kSlcAusStates, word)) {
            // Two blanks before a closing state name are enough to split it off without a number:
            // "High St  NSW" becomes "High St ,NSW".
            if (endsSegment && start >= 2 && SlcBlank(work[start - 1]) && SlcBlank(work[start - 2])) {
                end += SlcMarkBefore(work, start);
                ++added;
                segmentStart = false;  // the state name begins the new segment
            } else {
                // No mark yet: the name is split off only if a number of three or four digits
                // follows and ends the segment. Any other word drops it.
                statePos = start;
                state = SlcAusState::kStateName;
            }
        } else {
            state = SlcAusState::kEmpty;
        }
        p = end;
    }
    return added;
}

// Marks a listed word from the fourth word on. With "apt" in the list, "10 Main St Apt 5" becomes
// "10 Main St,apt 5". The length of work never changes, as each mark overwrites a blank.
uint32_t ShapeUsa(kt::String &work, HLIST subPremises) {
    if (subPremises == nullptr) return 0;
    // The fourth word's start; a term of four words or fewer stays whole.
    size_t p = 0;
    size_t fourth = std::string::npos;
    uint32_t words = 0;
    while (p < work.size()) {
        while (p < work.size() && SlcBlank(work[p])) ++p;
        if (p == work.size()) break;
        if (++words == 4) fourth = p;
        while (p < work.size() && !SlcBlank(work[p])) ++p;
    }
    if (words <= 4) return 0;
    // The search below is case-sensitive, so this part is lowered to meet lower-case list entries;
    // the first three words keep their case.
    for (size_t n = fourth; n < work.size(); ++n) work[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(work[n])));
    uint64_t entries = 0;
    if (KTListEntries(subPremises, &entries) != KT_OK) return 0;
    uint32_t added = 0;
    for (uint64_t e = 0; e < entries; ++e) {
        const auto *line = static_cast<const char *>(KTListLock(subPremises, e));
        if (line == nullptr) continue;
        // Copied while the entry is locked, as the line is not used after the unlock.
        kt::String entry(line);
        KTListUnLock(subPremises, e);
        size_t from = 0;
        // One entry may hold several words separated by ','; empty pieces are skipped.
        while (from <= entry.size()) {
            size_t comma = entry.find(',', from);
            if (comma == std::string::npos) comma = entry.size();
            const kt::String w = entry.substr(from, comma - from);
            from = comma + 1;
            if (w.empty()) continue;
            for (size_t at = work.find(w, fourth); at != std::string::npos; at = work.find(w, at + 1)) {
                const size_t after = at + w.size();
                // At least three words precede fourth, so at - 1 is a valid index. A word at the
                // very end of the text is not marked, and one already marked has a ',' before it,
                // so a repeated list word does not count twice.
                if (!SlcBlank(work[at - 1]) || after >= work.size()) continue;
                // Either a blank or a digit may follow, so "apt 5" and "apt5" both match while
                // "aptos" does not.
                if (!SlcBlank(work[after]) && std::isdigit(static_cast<unsigned char>(work[after])) == 0) continue;
                work[at - 1] = ',';
                ++added;
            }
        }
    }
    return added;
}

}  // namespace kt::slc
