// The search request reader: the body is decoded once by the client's
// bounded decoder, checked for the order of its components, and then put
// into the instance's tokens from the top slot down, joining continuation
// components to the one before and moving a French CEDEX text onto the
// component that follows it.
#include "verify/engine/glue/engine_search_read.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/memory/kt_allocator.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/glue/engine_search_trace.h"

namespace kt::engine {
namespace {

using kt::vrc::SearchComponent;
using kt::vrc::SearchRecord;

constexpr uint32_t kReadTokenGrowth = 4;
constexpr char kReadContinuation[] = "-#";
constexpr char kReadCedex[] = "CEDEX";
constexpr size_t kReadStandardizedSize = sizeof(EngineInput::standardizedOutput);
constexpr size_t kReadUsaLineSize = sizeof(EngineInput::usaLines[0]);

StatusCode ReadMalformed(const char *detail) { return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, detail, 1); }

// Copies text into a field of size bytes: at most size - 1 characters,
// always terminated.
void ReadCopyText(char *field, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Components of one kind that a search request may carry.
constexpr uint32_t kReadMaxComponents = 256;

// Grows the array by whole steps of four zeroed records until it holds
// needed records; the array is unchanged on failure.
StatusCode ReadGrowTokens(EngineTokenArray *array, uint32_t needed, const char *failText) {
    if (array->capacity >= needed) return KT_OK;
    const uint64_t steps = (uint64_t{needed} - array->capacity + kReadTokenGrowth - 1) / kReadTokenGrowth;
    const uint64_t capacity = array->capacity + steps * kReadTokenGrowth;
    void *grown = _ReAllocFixed(array->records, 0, capacity * sizeof(EngineToken));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failText, 1);
    array->records = static_cast<EngineToken *>(grown);
    std::memset(array->records + array->capacity, 0, (capacity - array->capacity) * sizeof(EngineToken));
    array->capacity = static_cast<uint32_t>(capacity);
    return KT_OK;
}

// The component's sub-items into the slot; the slot's array grows to
// exactly the count when it is smaller.
StatusCode ReadStoreSubItems(EngineToken *token, const SearchComponent &component) {
    const auto count = static_cast<uint32_t>(component.filters.size());
    if (token->subItemCapacity < count) {
        void *grown = _ReAllocFixed(token->subItems, 0, uint64_t{count} * sizeof(EngineSubItem));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate sub-items", 1);
        token->subItems = static_cast<EngineSubItem *>(grown);
        token->subItemCapacity = count;
    }
    token->subItemCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const kt::vrc::SearchFilterEntry &entry = component.filters[i];
        EngineSubItem &item = token->subItems[i];
        item.a = entry.start;
        item.b = entry.inputPosition;
        item.c = entry.length;
        ReadCopyText(item.text, sizeof item.text, entry.text);
    }
    return KT_OK;
}

void ReadTakeItems(uint64_t *bits, uint32_t *count, OLT *items, uint32_t pattern, const kt::WireVector<OLT> &source) {
    *bits = pattern;
    if (pattern == 0) {
        *count = 0;
        return;
    }
    *count = static_cast<uint32_t>(std::min<size_t>(source.size(), kEngineTokenItems));
    std::copy_n(source.begin(), *count, items);
}

// After the tokens from slot + 1 up moved down by one, the input words
// they listed belong to the token one lower.
StatusCode ReadShiftInputWords(EngineInstance *instance, uint32_t slot) {
    HLIST list = instance->compare.inputWords;
    if (list == nullptr) return KT_OK;
    uint64_t entries = 0;
    KTListEntries(list, &entries);
    for (uint64_t i = 0; i < entries; ++i) {
        auto *entry = static_cast<InputWordEntry *>(KTListLock(list, i));
        if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to lock input word list", 1);
        if (entry->token > slot) --entry->token;
        KTListUnLock(list, i);
    }
    return KT_OK;
}

// The search request carries no pre-processing replacements: a token read
// keeps none from an earlier search and no typed text of its own.
void ReadClearReplacements(EngineToken &token) {
    KTFreeFixed(token.replacements);
    token.replacements = nullptr;
    token.replacementCount = 0;
    token.typedText[0] = '\0';
}

// A continuation component joins the address token read before it: the
// tokens from the slot up move down by one (the previous token lands in
// the slot), the slot's record with this component's sub-items goes to the
// array's last place, and the previous token takes this component's search
// text in front of its own and this component's patterns and items.
StatusCode ReadJoinContinuation(EngineInstance *instance, uint32_t slot, const SearchComponent &component) {
    EngineTokenArray &array = instance->input.address;
    auto *swap = static_cast<EngineToken *>(_AllocFixed(0, sizeof(EngineToken)));
    if (swap == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Token swop", 1);
    std::memcpy(swap, &array.records[slot], sizeof(EngineToken));
    std::memmove(&array.records[slot], &array.records[slot + 1],
                 (uint64_t{array.capacity} - slot - 1) * sizeof(EngineToken));
    std::memcpy(&array.records[array.capacity - 1], swap, sizeof(EngineToken));
    KTFreeFixed(swap);

    EngineToken &previous = array.records[slot];
    kt::String joined(std::string_view(component.wordRule1));
    joined += ' ';
    joined += previous.searchText;
    ReadCopyText(previous.searchText, sizeof previous.searchText, joined);
    ReadTakeItems(&previous.batchBits, &previous.batchCount, previous.batchItems, component.batchPattern,
                  component.batch);
    ReadTakeItems(&previous.userBits, &previous.userCount, previous.userItems, component.userPattern,
                  component.user);
    previous.objectBits = previous.batchBits | previous.userBits;
    return ReadShiftInputWords(instance, slot);
}

// "CEDEX" (any case) followed by a blank, a digit or the end of the text.
bool ReadStartsWithCedex(const char *text) {
    const size_t n = sizeof kReadCedex - 1;
    if (KTStrNICmpAnsi(text, kReadCedex, n) != 0) return false;
    const auto next = static_cast<unsigned char>(text[n]);
    return next == '\0' || (gabyAsciiAttr[next] & 0x04u) != 0 || (gabyAsciiAttr[next] & 0x20u) != 0;
}

struct ReadProgress {
    uint32_t addressLeft;        // address slots still to fill
    uint32_t namesLeft;          // name slots still to fill
    uint32_t joins;              // continuation components joined
    bool addressRead;            // an address component was stored
    uint32_t lastAddressSlot;    // the slot of the last stored address token
};

StatusCode ReadComponent(EngineInstance *instance, const SearchComponent &component, ReadProgress &progress) {
    EngineInput &input = instance->input;
    const bool isAddress = progress.addressLeft > 0;
    EngineTokenArray &array = isAddress ? input.address : input.names;
    const uint32_t slot = (isAddress ? progress.addressLeft : progress.namesLeft) - 1;
    StatusCode status = ReadStoreSubItems(&array.records[slot], component);
    if (status != KT_OK) return status;

    if (isAddress && progress.addressRead && component.wordRule2 == kReadContinuation) {
        status = ReadJoinContinuation(instance, slot, component);
        if (status != KT_OK) return status;
        --progress.addressLeft;
        ++progress.joins;
        progress.lastAddressSlot = slot;
        return KT_OK;
    }
    TraceReceivedComponent(instance, component);

    kt::String text(std::string_view(component.text).substr(0, kEngineTextSize - 1));
    const uint32_t country = instance->settings.country;
    if ((country == kCountryFra || country == kCountryFrp) && progress.addressRead) {
        EngineToken &previous = input.address.records[progress.lastAddressSlot];
        if (ReadStartsWithCedex(previous.text)) {
            text += ' ';
            text += previous.text;
            text.resize(std::min(text.size(), kEngineTextSize - 1));
            previous.text[0] = '\0';
        }
    }

    const bool scoreUnfiltered = instance->words.scoreUnfiltered != 0;
    status = TokeniseComponent(instance, array.records, slot, component.tokenNumber, component.inputLine,
                               component.batchPattern, static_cast<uint32_t>(component.batch.size()),
                               component.batch.data(), component.userPattern,
                               static_cast<uint32_t>(component.user.size()), component.user.data(), text.c_str(),
                               component.wordRule1.c_str(), component.wordRule2.c_str(),
                               scoreUnfiltered ? component.unfiltered.c_str() : "");
    if (status != KT_OK) return status;
    EngineToken &token = array.records[slot];
    std::fill(std::begin(token.searchCounters), std::end(token.searchCounters), 0u);
    ReadClearReplacements(token);
    if (isAddress) {
        token.lineMark = component.postcodeState;
        token.secondLineMark = component.postcodeFlag;
        token.unfilteredValue = scoreUnfiltered ? component.unfilteredValue : 0;
        --progress.addressLeft;
        progress.addressRead = true;
        progress.lastAddressSlot = slot;
    } else {
        input.namesPresent = 1;
        token.lineMark = 0;
        token.secondLineMark = 0;
        token.unfilteredValue = 0;
        --progress.namesLeft;
    }
    return KT_OK;
}

// Every address component before every name component, a name being a
// component whose user pattern is exactly the name pattern.
bool ReadOrderHolds(const SearchRecord &record) {
    const uint32_t addressCount = record.header.addressCount;
    for (size_t i = 0; i < record.components.size(); ++i) {
        const bool isName = record.components[i].userPattern == kt::vrc::kSearchNameObjectPattern;
        if (isName != (i >= addressCount)) return false;
    }
    return true;
}

StatusCode ReadExtraStrings(EngineInput &input, const kt::WireVector<kt::WireString> &extras) {
    const auto count = static_cast<uint32_t>(extras.size());
    if (count > input.extraCapacity) {
        const bool had = input.extraStrings != nullptr;
        void *grown = _ReAllocFixed(input.extraStrings, 0, uint64_t{count} * kEngineTextSize);
        if (grown == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY,
                                had ? "VOV: Error reallocating extra tokenised strings."
                                    : "VOV: Error allocating extra tokenised strings.",
                                1);
        }
        input.extraStrings = static_cast<char(*)[kEngineTextSize]>(grown);
        input.extraCapacity = count;
    }
    input.extraCount = count;
    for (uint32_t i = 0; i < count; ++i) ReadCopyText(input.extraStrings[i], kEngineTextSize, extras[i]);
    return KT_OK;
}

void ReadUsaLines(EngineInput &input, const SearchRecord &record) {
    ReadCopyText(input.standardizedOutput, kReadStandardizedSize, record.usaLines[0]);
    for (size_t i = 1; i < kt::vrc::kSearchUsaLines; ++i) {
        ReadCopyText(input.usaLines[i - 1], kReadUsaLineSize, record.usaLines[i]);
    }
    input.usaFlag = record.matchToDTSWanted != 0 ? 1 : 0;
}

// Empties what the previous search left that this one rebuilds.
StatusCode ReadResetInput(EngineInstance *instance) {
    instance->reply.used = 0;
    instance->input.namesPresent = 0;
    instance->input.textReplacementsUsed = 0;
    instance->input.letterUsed = 0;
    if (instance->compare.inputWords != nullptr) KTListReset(instance->compare.inputWords);
    if (instance->compare.inputDuplicates != nullptr) KTListReset(instance->compare.inputDuplicates);
    if (instance->equiv.reuse != nullptr) {
        const StatusCode status = RecycleEquivalences(instance->equiv.reuse);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode ReadSearchBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length) {
    StatusCode status = ReadResetInput(instance);
    if (status != KT_OK) return status;

    const uint32_t country = instance->settings.country;
    kt::vrc::SearchContext context;
    context.scoreUnfiltered = instance->words.scoreUnfiltered != 0;
    context.frx = country == kCountryFrx;
    context.usaCertified = country == kCountryUsa && instance->settings.certified != 0;
    // The decoded record is kept by the instance: the next search decodes
    // into the storage of this one.
    if (instance->searchRecord == nullptr) instance->searchRecord = new (std::nothrow) SearchRecord();
    if (instance->searchRecord == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to read search", 1);
    SearchRecord &record = *instance->searchRecord;
    if (body == nullptr || !kt::vrc::DecodeSearchBody(body, length, context, record)) {
        return ReadMalformed("VOV: Malformed search request");
    }
    // A component costs a whole token record (tens of kilobytes) but only
    // a few bytes of body: a count beyond what any address holds is refused
    // before the token arrays grow.
    if (record.header.addressCount > kReadMaxComponents || record.header.nameCount > kReadMaxComponents) {
        return ReadMalformed("VOV: Too many components in search request");
    }
    if (!ReadOrderHolds(record)) return ReadMalformed("VOV: Search request components out of order");

    EngineInput &input = instance->input;
    const kt::vrc::SearchHeader &header = record.header;
    input.address.count = 0;
    input.names.count = 0;
    // The address array holds one record at least, so that a request
    // without address components still finds an empty first token.
    status = ReadGrowTokens(&input.address, std::max<uint32_t>(header.addressCount, 1), "VOV: Failed to resize tokens");
    if (status != KT_OK) return status;
    status = ReadGrowTokens(&input.names, header.nameCount, "VOV: Failed to resize name tokens");
    if (status != KT_OK) return status;
    input.timeLimit = header.timeLimit;
    instance->search.maxMatches = header.maxMatches;
    instance->search.flatten = header.flatten != 0 ? 1 : 0;

    ReadProgress progress{header.addressCount, header.nameCount, 0, false, 0};
    for (const SearchComponent &component : record.components) {
        status = ReadComponent(instance, component, progress);
        if (status != KT_OK) return status;
    }
    input.address.count = header.addressCount - progress.joins;
    input.names.count = header.nameCount;

    const kt::vrc::SearchTrailer &trailer = record.trailer;
    for (uint32_t m = 0; m < kIgnoreMaskCount; ++m) input.ignore[m] = trailer.masks[m];
    input.poBoxFormatMask = trailer.poBoxMask;
    if (context.frx) input.franceInput = trailer.frxFlag;
    status = ReadExtraStrings(input, record.extras);
    if (status != KT_OK) return status;
    if (context.usaCertified) ReadUsaLines(input, record);

    if (instance->settings.tokenScore == 0) return BuildInputDuplicateList(instance);
    return KT_OK;
}

}  // namespace kt::engine
