// Descriptor searches of country spotting: looking a text up in the
// conflict and descriptor lists, searching a token by the suffixes of its
// text (cutting a recognised country name out of the tokens when
// tokenising) and searching a token as a whole.
#include <cstring>
#include <string_view>

#include "kt_list.h"
#include "kt_string.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::tok {

namespace {

bool SpotIsLetter(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z');
}

bool SpotIsDigit(char c) { return c >= '0' && c <= '9'; }

// A key buffer: a token text (at most 95 characters) with every " AND "
// turned into blanks, so that positions stay those of the token's text.
struct SpotKey {
    char text[KT_TOK_TEXT_SIZE] = {};

    explicit SpotKey(const char *source) {
        KTStrCpyMax(text, source, sizeof text);
        for (char *p = std::strstr(text, " AND "); p != nullptr; p = std::strstr(p, " AND ")) {
            std::memset(p, ' ', 5);
        }
    }
};

// The whole text consists of the letters N E W S O U T H W A L E S (other
// characters passed over, case ignored).
bool SpotIsNewSouthWales(const char *text) {
    static constexpr char kLetters[] = "NEWSOUTHWALES";
    const char *want = kLetters;
    for (const char *p = text; *p != '\0'; ++p) {
        if (!SpotIsLetter(*p)) continue;
        if (*want == '\0' || gachAnsiUpperCase[static_cast<unsigned char>(*p)] != *want) return false;
        ++want;
    }
    return *want == '\0';
}

void SpotSetOnlyElement(Token *token, uint32_t kind, const OLT &element) {
    OLT copy = element;
    const ElementSet set{1, 1, &copy};
    SetToken(token, kind, &set);
}

// Marks the token that holds a recognised name (tokenising mode): the
// names that are also places stay in play as places; any other name cut
// off by a split is taken out of play.
void SpotMarkNameToken(Token *token, const char *descriptor, uint32_t country, bool split) {
    const bool luxembourg = _StrICmp(descriptor, "LUXEMBOURG") == 0 && country == 10;
    const bool monaco = _StrICmp(descriptor, "MONACO") == 0 && (country == 6 || country == 7 || country == 8);
    const bool singapore = _StrICmp(descriptor, "SINGAPORE") == 0 && (country == 12 || country == 13);
    if (luxembourg || monaco) {
        token->iConsumed = 0;
        if (token->qwFixedMask == 0) SpotSetOnlyElement(token, KT_TOK_KIND_ENGINE, kSpotGenericPlaceElement);
    } else if (singapore) {
        if (token->qwFixedMask == 0) {
            token->iConsumed = 0;
            SpotSetOnlyElement(token, KT_TOK_KIND_ENGINE, kSpotPlaceElement);
        } else if (TOKFindElement(token->atFixedElements, token->dwFixedCount, &kSpotPlaceElement, nullptr) != 0) {
            SpotSetOnlyElement(token, KT_TOK_KIND_ENGINE, kSpotPlaceElement);
        }
    } else if (split) {
        token->iConsumed = 1;
    }
}

// The start of the word after the one at pos: past its letters, then past
// everything that is no letter.
size_t SpotNextWordStart(const char *text, size_t pos) {
    while (text[pos] != '\0' && SpotIsLetter(text[pos])) ++pos;
    while (text[pos] != '\0' && !SpotIsLetter(text[pos])) ++pos;
    return pos;
}

// Whether a key found behind other text is taken: the text before it must
// be short against the key (a half of it in the first search of a pass,
// where a home country other than NUL also needs letters before it to
// refuse; a third in a later one).
bool SpotSuffixAccepted(const char *text, size_t start, size_t keyLength, bool firstSearch, uint32_t baseCountry) {
    if (firstSearch) {
        bool letterBefore = false;
        for (size_t i = 0; i < start; ++i) letterBefore = letterBefore || SpotIsLetter(text[i]);
        return !(baseCountry != 1 && letterBefore && keyLength < 2 * start);
    }
    return !(keyLength < 3 * start);
}

// Cuts token i before the key found at start: the second half carries the
// country element (of the kind the token's elements are), the first half
// loses its fixed elements. Gives the token that holds the name.
Token *SpotSplitBeforeName(TokenisedAddress *address, uint32_t index, size_t start, bool *split) {
    Token &token = address->atTokens[index];
    const bool hadFixed = token.qwFixedMask != 0;
    OLT country = kSpotCountryElement;
    const ElementSet first{hadFixed ? 1u : 0u, 0, nullptr};
    const ElementSet second{1, 1, &country};
    uint32_t done = 0;
    SplitToken(address, index, static_cast<uint32_t>(start), hadFixed ? KT_TOK_KIND_FIXED : KT_TOK_KIND_ENGINE, &first,
               &second, &done);
    *split = done != 0;
    return done != 0 ? &address->atTokens[index + 1] : &address->atTokens[index];
}

}  // namespace

StatusCode LookupDescriptor(const DescriptorSearch &search, const char *text, SpotFind *found,
                            char (*descriptor)[kDescriptorSize]) {
    *found = SpotFind{};
    if (search.conflicts != nullptr) {
        uint64_t index = 0;
        int present = 0;
        const StatusCode status = KTListFind(search.conflicts, text, &index, &present);
        if (status != KT_OK) return status;
        if (present != 0) {
            found->country = search.baseCountry;
            KTStrCpyMax(found->code, SpotCountryCode(search.baseCountry), sizeof found->code);
            return KT_OK;
        }
    }
    if (search.descriptors == nullptr) return KT_OK;
    CountryDescriptor key{};
    KTStrCpyMax(key.sDescriptor, text, sizeof key.sDescriptor);
    uint64_t index = 0;
    int present = 0;
    const StatusCode status = KTListFind(search.descriptors, &key, &index, &present);
    if (status != KT_OK || present == 0) return status;
    CountryDescriptor entry{};
    const StatusCode got = KTListGet(search.descriptors, index, &entry);
    if (got != KT_OK) return got;
    if (!SpotCountsFor(search.currentCountry, entry.dwEngineCountry, entry.sCode, found)) return KT_OK;
    if (descriptor != nullptr) KTStrCpyMax(*descriptor, entry.sDescriptor, sizeof *descriptor);
    return KT_OK;
}

StatusCode SearchTokenBySuffixes(TokenisedAddress *address, uint32_t index, const DescriptorSearch &search,
                                 bool firstSearch, bool tokenising, SpotFind *found) {
    *found = SpotFind{};
    const SpotKey whole(address->atTokens[index].sNormalised);
    const size_t length = std::strlen(whole.text);
    for (size_t start = 0; start == 0 || (start < length && length - start >= 4);
         start = SpotNextWordStart(whole.text, start)) {
        char descriptor[kDescriptorSize] = {};
        SpotFind find;
        StatusCode status = LookupDescriptor(search, whole.text + start, &find, &descriptor);
        if (status != KT_OK) return status;
        if (find.country != 0 && find.country == 9 && _StrICmp(descriptor, "WALES") == 0 &&
            SpotIsNewSouthWales(address->atTokens[index].sNormalised)) {
            // NEW SOUTH WALES is a state of AUS, not a part of GBR.
            status = LookupDescriptor(search, "AUS", &find, nullptr);
            if (status != KT_OK) return status;
            if (find.country != 0) {
                *found = find;
                return KT_OK;
            }
        } else if (find.country != 0) {
            if (start != 0 && !SpotSuffixAccepted(whole.text, start, length - start, firstSearch, address->dwBaseCountry)) {
                return KT_OK;
            }
            *found = find;
            if (!tokenising) return KT_OK;
            Token *name = &address->atTokens[index];
            bool split = false;
            if (start != 0 && firstSearch) name = SpotSplitBeforeName(address, index, start, &split);
            if (start == 0) {
                if (name->qwEngineMask != 0) SpotSetOnlyElement(name, KT_TOK_KIND_ENGINE, kSpotCountryElement);
                name->iConsumed = 1;
            }
            SpotMarkNameToken(name, descriptor, find.country, split);
            return KT_OK;
        }
        if (length == 0) break;
    }
    return KT_OK;
}

StatusCode SearchTokenWhole(const TokenisedAddress &address, uint32_t index, const DescriptorSearch &search,
                            SpotFind *found) {
    *found = SpotFind{};
    const char *normalised = address.atTokens[index].sNormalised;
    while (*normalised == ' ' || *normalised == '\t') ++normalised;
    SpotKey key(normalised);
    char *digit = key.text;
    while (*digit != '\0' && !SpotIsDigit(*digit)) ++digit;
    if (*digit != '\0') {
        // Cut at the last word end (a blank after a letter) before the digit.
        char *wordEnd = nullptr;
        for (char *p = key.text + 1; p < digit; ++p) {
            if (*p == ' ' && SpotIsLetter(p[-1])) wordEnd = p;
        }
        if (wordEnd == nullptr) return KT_OK;
        *wordEnd = '\0';
    }
    // Words are the runs between blanks.
    auto countWords = [](const char *text) {
        uint32_t words = 0;
        for (const char *p = text; *p != '\0'; ++p) {
            if (*p != ' ' && (p == text || p[-1] == ' ')) ++words;
        }
        return words;
    };
    StatusCode status = LookupDescriptor(search, key.text, found, nullptr);
    uint32_t dropped = 0;
    while (status == KT_OK && found->country == 0 && countWords(key.text) > 1) {
        // Drop the last word and the blanks before it.
        size_t end = std::strlen(key.text);
        while (end > 0 && key.text[end - 1] == ' ') --end;
        while (end > 0 && key.text[end - 1] != ' ') --end;
        while (end > 0 && key.text[end - 1] == ' ') --end;
        key.text[end] = '\0';
        ++dropped;
        if (dropped > countWords(key.text) / 3) break;
        status = LookupDescriptor(search, key.text, found, nullptr);
    }
    return status;
}

}  // namespace kt::tok
