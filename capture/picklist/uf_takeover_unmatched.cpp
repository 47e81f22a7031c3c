// The choice of the unused input text that a bottom entry carries as its
// extra text, and the score the entry gets for the input it left unused.
#include <cstring>
#include <string>
#include <string_view>

#include "capture/picklist/uf_takeover.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

constexpr uint64_t kUnmatchedByLastTerm = 0x40;  // search flag: the last term names the text
constexpr int64_t kUnmatchedBase = 200;
constexpr int64_t kUnmatchedReferenceBonus = 10000;
constexpr int64_t kUnmatchedPremiseKind = 100;      // "B", "P"
constexpr int64_t kUnmatchedPlaceKind = -1000;      // "C", "L"
constexpr int64_t kUnmatchedStreetKind = -300;      // "S"
constexpr int64_t kUnmatchedDigitBonus = 10;
constexpr size_t kUnmatchedTextMax = KT_UF_TEXT_SIZE - 1;  // 159
constexpr size_t kUnmatchedKindRoom = 155;  // longest text that still takes the kind
constexpr size_t kUnmatchedKindMax = 3;
constexpr char kUnmatchedKindMark = '\x05';
constexpr uint64_t kUnmatchedOwnTerm = 1;  // first word bit 0: a search term of its own

bool UnmatchedHasDigit(const char *text) {
    for (; *text != '\0'; ++text)
        if (*text >= '0' && *text <= '9') return true;
    return false;
}

std::string_view UnmatchedTrim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The last comma-separated term of the search text, without surrounding
// blanks.
kt::String UnmatchedLastTerm(const char *search) {
    const std::string_view text = search != nullptr ? std::string_view(search, strnlen(search, KT_UF_TEXT_SIZE))
                                                    : std::string_view();
    const size_t comma = text.rfind(',');
    return kt::String(UnmatchedTrim(comma == std::string_view::npos ? text : text.substr(comma + 1)));
}

bool UnmatchedHasKind(const UnusedLine &entry) { return entry.psKindText != nullptr && entry.psKindText[0] != '\0'; }

// The score for the unused input: a counts the terms, d those used.
uint32_t UnmatchedScore(uint32_t score, uint64_t terms, const UnusedLine *entries, uint32_t count, bool usa) {
    int64_t a = static_cast<int64_t>(terms > INT32_MAX ? INT32_MAX : terms);
    for (uint32_t i = 0; i < count; ++i)
        if ((entries[i].qwPartFlag & kUnmatchedOwnTerm) != 0) ++a;
    // Without terms nothing tells how much was left unused.
    if (a == 0) return score;
    const int64_t d = a - count > 0 ? a - count : 0;
    const int64_t eRaw = d * 100 / a - static_cast<int64_t>(score);
    const int64_t e = eRaw > 0 ? eRaw : 0;
    const int64_t rest = 2 * a > 2 * d ? (usa ? 1 : 2) : 0;
    const int64_t f = (2 * d + rest) * 100 / (2 * a);
    return f - e > 0 ? static_cast<uint32_t>(f - e) : 0;
}

}  // namespace

int64_t UnmatchedValue(const UnusedLine &entry, const char *reference) {
    const char *text = entry.psText != nullptr ? entry.psText : "";
    int64_t value = kUnmatchedBase;
    if (reference != nullptr && KTStrICmpAnsi(text, reference) == 0) value += kUnmatchedReferenceBonus;
    if (UnmatchedHasKind(entry)) {
        switch (entry.psKindText[0]) {
        case 'B':
        case 'P': value += kUnmatchedPremiseKind; break;
        case 'C':
        case 'L': value += kUnmatchedPlaceKind; break;
        case 'S': value += kUnmatchedStreetKind; break;
        default: break;
        }
    }
    if (UnmatchedHasDigit(text)) value += kUnmatchedDigitBonus;
    return value;
}

UnmatchedChoice ChooseUnmatchedText(const UnusedLine *entries, uint32_t count, uint32_t score, uint64_t terms,
                                    const char *search, uint64_t searchFlags, bool usa) {
    UnmatchedChoice choice;
    choice.score = score;
    if (entries == nullptr || count == 0) return choice;

    kt::String reference;
    const bool byLastTerm = (searchFlags & kUnmatchedByLastTerm) != 0;
    if (byLastTerm) reference = UnmatchedLastTerm(search);

    const UnusedLine *chosen = nullptr;
    int64_t best = 0;  // a value not above 0 is never chosen
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t value = UnmatchedValue(entries[i], byLastTerm ? reference.c_str() : nullptr);
        if (value > best) {
            best = value;
            chosen = &entries[i];
        }
    }
    if (chosen == nullptr || chosen->psText == nullptr || chosen->psText[0] == '\0') return choice;

    choice.text.assign(chosen->psText, strnlen(chosen->psText, kUnmatchedTextMax));
    if (UnmatchedHasKind(*chosen) && choice.text.size() <= kUnmatchedKindRoom) {
        choice.text.push_back(kUnmatchedKindMark);
        choice.text.append(chosen->psKindText, strnlen(chosen->psKindText, kUnmatchedKindMax));
    }
    choice.score = UnmatchedScore(score, terms, entries, count, usa);
    return choice;
}

}  // namespace kt::capture
