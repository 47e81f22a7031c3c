// The components of the search request (2803): the word-rule texts of each
// token sent (PO box names, postcodes, the country's word filters), then
// the components themselves from the last token to the first with their
// trace, and the trailer.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_settings.h"
#include "kt_cdf_words.h"
#include "kt_countrydata.h"
#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_buffer_steps.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {
namespace {

// Set in dwPreFlags when the PO box token brings no number text of its own to the word rules; rule
// 1 is then the type's name alone and rule 2 the placeholder "-#".
constexpr uint32_t kFlagPOBoxNumberOfPrevious = 0x2;
// The PO box type sits in dwPreFlags from bit 12 up: 0x3002 gives type 3 with the flag 0x2 set.
constexpr uint32_t kPOBoxTypeShift = 12;
constexpr uint32_t kParseFrxFlag = 0x4;
// An object number, not a mask; its bit 1 << 5 is 0x20, the same as kSearchBitPOBox.
constexpr uint32_t kObjectPOBox = 5;
constexpr uint32_t kWordsNone = KT_CDF_WORDS_NONE;
// The PO box format mask of the trailer has 16 bits.
constexpr uint32_t kPOBoxFormatBits = 16;
// Filter entries handed to the codec without allocating; more go through a vector.
constexpr size_t kFilterViews = 32;
constexpr size_t kTraceLineSize = 256;

// The length is bounded by the array, so a text that fills it without a terminator is still read
// within bounds. The view points into the caller's array and must not outlive it.
std::string_view TextOf(const char *text, size_t size) { return std::string_view(text, strnlen(text, size)); }

// Caps an element count at the array's capacity before it is used to walk or to view the elements.
uint32_t Count(uint32_t count) { return std::min(count, KT_TOK_MAX_ELEMENTS); }

// Worked out once per search by ParseInputAddressComponent and passed down unchanged; usaCertified
// implies usa.
struct SearchFlags {
    bool scoreUnfiltered = false;
    bool usa = false;
    bool usaCertified = false;
    bool frx = false;
};

// The PO box token's texts: its type's name first, then the number.
StatusCode PrepareGroupedPOBox(VRCInstance &instance, Token &token, const SearchFlags &flags) {
    int alias = 0;
    // Only a negative status counts as a failure. The function ends with KT_OK, so a positive one
    // never reaches the callers, which stop on anything other than KT_OK.
    const StatusCode status = KTCDF_GetPOBoxInfo(instance.ptCountryData, token.dwPreFlags >> kPOBoxTypeShift,
                                                 token.sWordRule1, sizeof token.sWordRule1, &alias);
    if (status < 0) return status;
    if ((token.dwPreFlags & kFlagPOBoxNumberOfPrevious) != 0) {
        KTStrCpyMax(token.sWordRule2, "-#", sizeof token.sWordRule2);
    } else {
        // With the name "PO BOX" and the normalised text "123", rule 1 becomes "PO BOX 123" and
        // rule 2 "123". Both must be built before sNormalised is overwritten below.
        KTStrCatMax(token.sWordRule1, " ", sizeof token.sWordRule1);
        KTStrCatMax(token.sWordRule1, token.sNormalised, sizeof token.sWordRule1);
        KTStrCpyMax(token.sWordRule2, token.sNormalised, sizeof token.sWordRule2);
    }
    // In certified USA mode the name and number together also become the component's text. The
    // unfiltered copy comes after this, so it holds the combined text too.
    if (flags.usaCertified) KTStrCpyMax(token.sNormalised, token.sWordRule1, sizeof token.sNormalised);
    if (flags.scoreUnfiltered) KTStrCpyMax(token.sUnfiltered, token.sNormalised, sizeof token.sUnfiltered);
    return KT_OK;
}

// Any other token: the country's word filters give its texts and may tell
// what it is.
StatusCode PrepareFiltered(VRCInstance &instance, Token &token, KTCDFSubstitutionList *filters,
                           const SearchFlags &flags) {
    // Taken before the word filters run, because the call below is handed this buffer to work on
    // and sNormalised may be replaced afterwards.
    if (flags.scoreUnfiltered) KTStrCpyMax(token.sUnfiltered, token.sNormalised, sizeof token.sUnfiltered);
    // Preset to "none", so that an answer the call leaves unset can be told from a real object,
    // mask or format number.
    uint32_t object = kWordsNone, levelMask = kWordsNone, itemMask = kWordsNone, format = kWordsNone;
    // One size is passed for all the text buffers, so each must hold KT_TOK_TEXT_SIZE bytes. The
    // fixed mask and count go by address and may change here, which is why the split into address
    // and name components is made only after all texts are prepared.
    const StatusCode status = KTCDF_RemoveWords(
        instance.ptCountryData, instance.tSettings.bCertification != 0 ? 1 : 0, token.sNormalised, token.sWordRule1,
        token.sWordRule2, flags.scoreUnfiltered ? token.sUnfiltered : nullptr, KT_TOK_TEXT_SIZE, token.qwEngineMask,
        &token.qwFixedMask, &token.dwFixedCount, token.atFixedElements, &object, &levelMask, &itemMask, &format,
        flags.scoreUnfiltered ? filters : nullptr);
    if (status < 0) return status;
    // FilterElementArray walks this many entries, so the count is capped first.
    token.dwEngineCount = Count(token.dwEngineCount);
    // Objects 0 and 3 (premise and street) do not narrow the token to themselves; they take the
    // general branch, as when no object was named.
    if (object != kWordsNone && object != 3 && object != 0) {
        // Shifting a 64-bit value by 64 or more is undefined, so such an object number gives an
        // empty mask. Object 5 gives 0x20, which leaves only PO box candidates.
        const uint64_t objectBit = object < 64 ? uint64_t{1} << object : 0;
        FilterElementArray(token.atEngineElements, &token.dwEngineCount, &token.qwEngineMask, objectBit, levelMask,
                           itemMask);
        // Level mask 1 selects level 0 alone. Format 3 sets bit 0x8; bits from several tokens add
        // up in the search state until the trailer is written. Formats of 16 and above have no bit
        // there and are left out.
        if (object == kObjectPOBox && levelMask == 1 && itemMask != kWordsNone && format != kWordsNone &&
            format < kPOBoxFormatBits)
            instance.tSearch.qwPOBoxFormatMask |= uint64_t{1} << format;
        if (flags.usa) KTStrCpyMax(token.sNormalised, token.sWordRule1, sizeof token.sNormalised);
    } else {
        // The mask is 0x4d: premise, organisation, street and place at any level and item.
        // Postcode and PO box candidates are dropped from the token.
        FilterElementArray(token.atEngineElements, &token.dwEngineCount, &token.qwEngineMask,
                           kSearchBitPremise | kSearchBitOrganisation | kSearchBitStreet | kSearchBitPlace,
                           kSearchAllBits, kSearchAllBits);
    }
    return KT_OK;
}

// Step 2: the texts of each token sent.
StatusCode PrepareTexts(VRCInstance &instance, const SearchFlags &flags) {
    VrcSearchState &search = instance.tSearch;
    const uint32_t count = std::min(search.dwTokenCount, KT_TOK_MAX_TOKENS);
    if (flags.scoreUnfiltered) {
        // Done before any pointer into the records is taken. There is one record for each token
        // index, sent or not, so that record i belongs to token i.
        const StatusCode status = ResizeAppliedFilters(&instance, count);
        if (status != KT_OK) return status;
        // Every token starts the search without applied filters, also one
        // whose text pre-processing emptied: the previous address's entries
        // must never go out with this one.
        for (uint32_t i = 0; i < count; ++i) instance.ptAppliedFilters[i].dwCount = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Token &token = search.ptTokens[i];
        // An empty PO box token still goes on, since its text can come from the type's name.
        // Skipping here does not clear the send flag: an empty token marked for sending is still
        // written later, with its texts as they stand.
        if (token.dwSendFlag == 0 || (token.sNormalised[0] == '\0' && token.iPoBoxFlag == 0)) continue;
        KTCDFSubstitutionList *filters = flags.scoreUnfiltered ? &instance.ptAppliedFilters[i] : nullptr;
        StatusCode status = KT_OK;
        if (token.iPoBoxFlag != 0) {
            // The PO box test comes first, so a token with iPoBoxFlag set is handled here even if
            // its masks also hold the postcode bit.
            status = PrepareGroupedPOBox(instance, token, flags);
        } else if (((token.qwEngineMask | token.qwFixedMask) & kSearchBitPostcode) != 0) {
            // Postcodes bypass the word filters: both rules repeat the normalised text, the
            // applied filters stay at zero and the unfiltered text is taken from sText, not from
            // sNormalised.
            KTStrCpyMax(token.sWordRule1, token.sNormalised, sizeof token.sWordRule1);
            KTStrCpyMax(token.sWordRule2, token.sNormalised, sizeof token.sWordRule2);
            if (flags.scoreUnfiltered) KTStrCpyMax(token.sUnfiltered, token.sText, sizeof token.sUnfiltered);
        } else {
            status = PrepareFiltered(instance, token, filters, flags);
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// "{o:l:i}" entries five to a line, each line begun with eight blanks.
void TraceElements(EngineLog *log, const char *title, uint64_t pattern, const OLT *elements, uint32_t count) {
    // The title is itself the format string and must hold exactly two unsigned conversions, the
    // pattern and then the count. The pattern is cut to unsigned for it. With a count of 0 only
    // the title line is printed; 7 elements give lines of 5 and 2.
    char line[kTraceLineSize];
    std::snprintf(line, sizeof line, title, static_cast<unsigned>(pattern), static_cast<unsigned>(count));
    LogPrintEnc(log, line);
    for (uint32_t first = 0; first < count; first += 5) {
        int used = std::snprintf(line, sizeof line, "        ");
        for (uint32_t i = first; i < count && i < first + 5; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s{%x:%x:%x}",
                                  i == first ? "" : ", ", elements[i].wObjectCode, elements[i].wLevel,
                                  elements[i].wTag);
        std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "\n");
        LogPrintEnc(log, line);
    }
}

// Called after the component was encoded, so the trace shows the masks and elements as filtered,
// and a component that failed to encode does not appear.
void TraceComponent(VRCInstance &instance, const Token &token) {
    char line[kTraceLineSize];
    std::snprintf(line, sizeof line, "Sending <%.95s> as...\n", token.sNormalised);
    LogPrintEnc(instance.ptEngineLog, line);
    TraceElements(instance.ptEngineLog, "    Batch determined objects bit pattern %x; %u address items:-\n",
                  token.qwEngineMask, token.atEngineElements, Count(token.dwEngineCount));
    TraceElements(instance.ptEngineLog, "    User specified objects bit pattern %x; %u address items:-\n",
                  token.qwFixedMask, token.atFixedElements, Count(token.dwFixedCount));
}

StatusCode WriteComponent(SendBuffer &buffer, const Token &token, const KTCDFSubstitutionList *filters,
                          const SearchContext &context) {
    // Both stores are declared outside the block that fills them, because the span handed to the
    // codec points into one of them until the encoding is done.
    std::array<SearchFilterEntryView, kFilterViews> fixedViews;
    kt::Vector<SearchFilterEntryView> moreViews;
    std::span<const SearchFilterEntryView> views;
    if (filters != nullptr && filters->ptEntries != nullptr && filters->dwCount != 0) {
        const uint32_t n = filters->dwCount;
        SearchFilterEntryView *out = fixedViews.data();
        // 32 entries fit the fixed array; from 33 on the vector is used. It is resized to its full
        // size before its data pointer is taken, so the pointer stays valid while the entries are
        // filled in.
        if (n > kFilterViews) {
            moreViews.resize(n);
            out = moreViews.data();
        }
        for (uint32_t i = 0; i < n; ++i) {
            const KTCDFSubstitution &entry = filters->ptEntries[i];
            out[i] = SearchFilterEntryView{static_cast<uint16_t>(entry.dwStart),
                                           static_cast<uint16_t>(entry.dwInputPosition),
                                           static_cast<uint16_t>(entry.dwLength), TextOf(entry.sText, sizeof entry.sText)};
        }
        views = std::span<const SearchFilterEntryView>(out, n);
    }
    // The texts and element lists are views into the token, not copies, so the token must stay
    // unchanged until EncodeSearchComponent returns.
    SearchComponentView component;
    component.filters = views;
    component.text = TextOf(token.sNormalised, sizeof token.sNormalised);
    component.tokenNumber = static_cast<uint16_t>(token.dwTokenNumber);
    component.inputLine = static_cast<uint16_t>(token.dwInputLine);
    component.postcodeState = static_cast<uint16_t>(token.dwPostcodeState);
    component.postcodeFlag = static_cast<uint16_t>(token.dwPostcodeFlag);
    // The component carries 32-bit patterns, so only the low half of each 64-bit mask is sent.
    component.batchPattern = static_cast<uint32_t>(token.qwEngineMask);
    component.batch = std::span<const OLT>(token.atEngineElements, Count(token.dwEngineCount));
    component.userPattern = static_cast<uint32_t>(token.qwFixedMask);
    component.user = std::span<const OLT>(token.atFixedElements, Count(token.dwFixedCount));
    component.wordRule1 = TextOf(token.sWordRule1, sizeof token.sWordRule1);
    component.wordRule2 = TextOf(token.sWordRule2, sizeof token.sWordRule2);
    component.unfiltered = TextOf(token.sUnfiltered, sizeof token.sUnfiltered);
    component.unfilteredValue = static_cast<uint16_t>(token.dwUnfilteredValue);
    return EncodeSearchComponent(buffer, component, context);
}

}  // namespace

StatusCode ParseInputAddressComponent(VRCInstance *ptInstance, const SearchParseResults &parse,
                                      SendBuffer &buffer, uint32_t *pdwComponents, uint32_t *pdwNames,
                                      uint32_t *pbSent) {
    VRCInstance &instance = *ptInstance;
    VrcSearchState &search = instance.tSearch;
    *pdwComponents = 0;
    *pdwNames = 0;
    *pbSent = 0;
    // Without a token array there is nothing to send, which counts as success with all three
    // results at 0.
    if (search.ptTokens == nullptr) return KT_OK;
    SearchFlags flags;
    flags.scoreUnfiltered = KTCDF_GetScoreUnfiltered(instance.ptCountryData) != 0;
    flags.usa = instance.dwEngineCountry == KT_ENGINE_COUNTRY_USA;
    flags.usaCertified = flags.usa && instance.tSettings.bCertification != 0;
    flags.frx = instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX;

    // Must come before PrepareTexts, which reads the send flags set here. All texts are prepared
    // before the first component is written, so a failure in the word rules leaves the buffer as
    // it was.
    SelectSearchTokens(instance, parse);
    StatusCode status = PrepareTexts(instance, flags);
    if (status != KT_OK) return status;

    SearchContext context;
    context.scoreUnfiltered = flags.scoreUnfiltered;
    context.frx = flags.frx;
    context.usaCertified = flags.usaCertified;
    const bool trace = (gdwTracing & KT_VRC_TRACE_TOKENISE) != 0;
    const uint32_t count = std::min(search.dwTokenCount, KT_TOK_MAX_TOKENS);
    // The engine reads the address components first, then the names; each
    // kind from the last token to the first.
    for (const bool names : {false, true}) {
        // Counts down without the unsigned index wrapping: a count of 3 visits 2, 1, 0, and a
        // count of 0 skips the loop.
        for (uint32_t i = count; i-- > 0;) {
            const Token &token = search.ptTokens[i];
            // The fixed mask must equal the name pattern exactly; a token with further bits goes
            // with the address components. The two passes test opposite outcomes, so each token
            // sent is written once.
            if (token.dwSendFlag == 0 || (token.qwFixedMask == kSearchNameObjectPattern) != names) continue;
            const KTCDFSubstitutionList *filters =
                flags.scoreUnfiltered && i < instance.qwAppliedFilterCount ? &instance.ptAppliedFilters[i] : nullptr;
            status = WriteComponent(buffer, token, filters, context);
            // Components already written stay in the buffer and in the counts when a later one
            // fails.
            if (status != KT_OK) return status;
            ++*pdwComponents;
            if (names) ++*pdwNames;
            *pbSent = 1;
            if (trace) TraceComponent(instance, token);
        }
    }
    // A trailer is never written alone; without a component the buffer is left untouched.
    if (*pbSent == 0) return KT_OK;
    SearchTrailer trailer;
    // Each value is widened and then cut to its low 32 bits, so -1 is sent as 0xffffffff.
    for (size_t m = 0; m < trailer.masks.size(); ++m)
        trailer.masks[m] = static_cast<uint32_t>(static_cast<uint64_t>(search.aiCloseSupp[m]));
    // Read only now because PrepareTexts may have added bits; 0x18, for example, stands for
    // formats 3 and 4.
    trailer.poBoxMask = static_cast<uint16_t>(search.qwPOBoxFormatMask & 0xffffu);
    // This comes from the tokeniser's parse flags, whereas context.frx comes from the engine's
    // country; the two can differ.
    trailer.frxFlag = (parse.dwParseFlags & kParseFrxFlag) != 0 ? 1 : 0;
    return EncodeSearchTrailer(buffer, trailer, context);
}

}  // namespace kt::vrc
