// Reads the engine's joined search reply into the instance: the reply
// header, one VRCMatch per ReturnAddress and the suppression matches. The
// body comes from a peer: the reader is bounded by its length, checks each
// count against the bytes left before allocating, and stops at the first
// fault with the records read so far left in place.
#include "kernel/log/kt_no_memory.h"
#include "verify/client/results/vrc_reply_rebuild.h"

#include <algorithm>
#include <cstring>

#include "datastore/lld/lld_wire.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kernel/log/kt_data_corrupt.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild_steps.h"

namespace kt::vrc {

namespace {

// Fewest bytes of one ReturnAddress: reply flag, unused and suffix counts,
// match flags, confidence, three information words, score and an empty
// LLDString (empty data id, u16 object count).
constexpr size_t kMinReturnAddress = 2 + 2 + 2 + 4 + 2 + 12 + 2 + 3;
// Fewest bytes of one unused element: three u16 and an empty text.
constexpr size_t kMinUnusedElement = 7;
// Fewest bytes of one searched set's answer without its rule results: two
// empty LLDStrings and the value.
constexpr size_t kMinSuppressionAnswer = 3 + 3 + 2;
constexpr size_t kUnusedTextChars = kUnusedTextSize - 1;

uint32_t Flag01(uint16_t value) { return value != 0 ? 1u : 0u; }

// Reads one LLDString at the reader's position into *holder, its blocks
// taken from kept (none: allocated).
StatusCode ReadLLD(ByteReader &reader, const uint8_t *body, uint64_t length, LLD **holder, const char *detail,
                   kt::store::BlockRecycler *kept = nullptr) {
    if (!reader.Ok()) return ReplyMalformed(detail);
    uint64_t offset = reader.Position();
    const StatusCode status = kt::store::UnpackLLDString(body, length, &offset, holder, kept);
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "VRC: Unable to read match data", 1);
    if (status != KT_OK) return ReplyMalformed(detail);
    reader.Skip(static_cast<size_t>(offset - reader.Position()));
    return KT_OK;
}

// The text of input component number component, or none past the tokens.
std::string_view TokenText(const VrcSearchState &search, uint32_t component) {
    if (search.ptTokens == nullptr || component >= search.dwTokenCount) return {};
    const char *text = search.ptTokens[component].sText;
    return {text, strnlen(text, sizeof search.ptTokens[component].sText)};
}

StatusCode ReadUnusedComponents(ByteReader &reader, const VrcSearchState &search, VRCMatch &match) {
    const uint16_t count = reader.GetU16();
    if (!reader.Ok()) return ReplyMalformed("VRC: Unused input cut short");
    if (count == 0) return KT_OK;
    if (reader.Remaining() / kMinUnusedElement < count) return ReplyMalformed("VRC: Unused input cut short");
    match.ptUnusedComponents =
        static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, size_t{count} * sizeof(UnusedComponent)));
    if (match.ptUnusedComponents == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Cannot allocate unused components", 1);
    for (uint16_t i = 0; i < count; ++i) {
        UnusedComponent &entry = match.ptUnusedComponents[match.dwUnusedCount];
        entry.dwComponent = reader.GetU16();
        entry.dwFlags = reader.GetU16();
        entry.dwValue = reader.GetU16();
        std::string_view text = reader.GetCString();
        if (!reader.Ok()) return ReplyMalformed("VRC: Unused input cut short");
        if (text.empty()) text = TokenText(search, entry.dwComponent);
        CopyReplyText(entry.sText, sizeof entry.sText, text, kUnusedTextChars);
        // An element already taken into the address is not held: the next
        // one takes its place.
        if ((entry.dwFlags & kUnusedTaken) != 0) {
            std::memset(&entry, 0, sizeof entry);
            continue;
        }
        ++match.dwUnusedCount;
    }
    return KT_OK;
}

StatusCode ReadPremiseSuffixes(ByteReader &reader, VRCMatch &match) {
    const uint16_t count = reader.GetU16();
    if (!reader.Ok() || reader.Remaining() / kPremSuffixWireSize < count)
        return ReplyMalformed("VRC: Premise suffixes cut short");
    for (uint16_t i = 0; i < count; ++i) {
        PremSuffix suffix{};
        suffix.dwPremise = reader.GetU32();
        suffix.byLetter = reader.GetU8();
        suffix.wLevel = reader.GetU16();
        suffix.wTag = reader.GetU16();
        suffix.wComponent = reader.GetU16();
        if (match.dwPremiseSuffixCount < kVrcPremiseSuffixes)
            match.atPremiseSuffixes[match.dwPremiseSuffixCount++] = suffix;
    }
    return reader.Ok() ? KT_OK : ReplyMalformed("VRC: Premise suffixes cut short");
}

bool UsaCertified(const VRCInstance &instance) {
    return instance.dwEngineCountry == KT_ENGINE_COUNTRY_USA && instance.tSettings.bCertification != 0;
}

bool FrxCertified(const VRCInstance &instance) {
    return instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX && instance.tSettings.bCertification != 0;
}

StatusCode ReadMatch(VRCInstance &instance, ByteReader &reader, const uint8_t *body, uint64_t length,
                     VRCMatch &match) {
    match.dwTypeLetter = kVrcTypeNoSearch;
    match.dwReplyFlag = Flag01(reader.GetU16());
    if (!reader.Ok()) return ReplyMalformed("VRC: Returned match cut short");
    StatusCode status = ReadUnusedComponents(reader, instance.tSearch, match);
    if (status != KT_OK) return status;
    if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX) match.dwFrxTownChecked = Flag01(reader.GetU16());
    status = ReadPremiseSuffixes(reader, match);
    if (status != KT_OK) return status;
    match.qwMatchFlags = reader.GetU32();
    match.dwConfidence = reader.GetU16();
    for (uint64_t &word : match.aqwInfo) word = reader.GetU32();
    match.dwWeightedScore = reader.GetU16();
    status = ReadLLD(reader, body, length, &match.ptData, "VRC: Match data cannot be read", &instance.tRecordBlocks);
    if (status != KT_OK) return status;

    const bool hasObjects = match.ptData != nullptr && match.ptData->wObjCount != 0;
    if (UsaCertified(instance)) {
        if (match.ptData != nullptr && (status = TranslateUsaTexts(instance, *match.ptData)) != KT_OK)
            return status;
        status = ReadUsaCertifiedFields(reader, match);
        if (status != KT_OK) return status;
    } else {
        if ((match.qwMatchFlags & kVrcMatchPartial) == 0 && (status = TakeUnknownPremise(instance, match)) != KT_OK)
            return status;
        if (hasObjects) match.dwAddressAction = 3;
        match.dwTypeLetter = DeriveTypeLetter(match.ptData, match.qwMatchFlags);
    }
    if (FrxCertified(instance)) {
        match.dwFrxCertified = Flag01(reader.GetU16());
        if (!reader.Ok()) return ReplyMalformed("VRC: Returned match cut short");
    }
    return KT_OK;
}

// The rules answered for a searched set: one per rule that the search's
// initialise body gave it.
uint64_t SearchedSetRules(const VerifySettings &settings, uint64_t index) {
    if (settings.pqwSearchedSets == nullptr || settings.ptSuppressionSets == nullptr) return 0;
    const uint64_t set = settings.pqwSearchedSets[index];
    if (set >= settings.qwSuppressionSetCount) return 0;
    return settings.ptSuppressionSets[set].qwRuleCount;
}

StatusCode ReadSuppressionMatches(VRCInstance &instance, ByteReader &reader, const uint8_t *body,
                                  uint64_t length) {
    const VerifySettings &settings = instance.tSettings;
    const uint64_t sets = settings.qwSearchedSetCount;
    if (sets == 0) return KT_OK;
    if (reader.Remaining() / kMinSuppressionAnswer < sets)
        return ReplyMalformed("VRC: Suppression results cut short");
    VrcSearchState &search = instance.tSearch;
    const size_t bytes = static_cast<size_t>(sets) * sizeof(SuppressionMatch);
    search.ptSuppressionMatches = static_cast<SuppressionMatch *>(_AllocFixed(KT_ALLOC_ZERO, bytes));
    if (search.ptSuppressionMatches == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate suppression matches", 1);
    search.qwSuppressionMatchCount = sets;
    for (uint64_t i = 0; i < sets; ++i) {
        SuppressionMatch &answer = search.ptSuppressionMatches[i];
        StatusCode status = ReadLLD(reader, body, length, &answer.ptSetData, "VRC: Suppression results cut short");
        if (status == KT_OK)
            status = ReadLLD(reader, body, length, &answer.ptResultData, "VRC: Suppression results cut short");
        if (status != KT_OK) return status;
        const uint64_t rules = SearchedSetRules(settings, i);
        for (uint64_t r = 0; r < rules && reader.Ok(); ++r) {
            const uint16_t result = reader.GetU16();
            if (r < kVrcSuppressionRules) answer.ruleResults[r] = result;
        }
        answer.wValue = reader.GetU16();
        if (!reader.Ok()) return ReplyMalformed("VRC: Suppression results cut short");
    }
    return KT_OK;
}

StatusCode Rebuild(VRCInstance &instance, const uint8_t *body, uint64_t length) {
    VrcSearchState &search = instance.tSearch;
    // The reply's records are read into an empty list: what it held (the
    // placeholder of a search that ran out of time, or what an earlier last
    // piece of a confused server built) is released first, never read over.
    DestroyMatches(&instance);
    ByteReader reader(body, static_cast<size_t>(length));
    const std::string_view setName = reader.GetCString();
    const uint32_t count = reader.GetU32();
    const uint16_t verifyLevel = reader.GetU16();
    const uint16_t maximum = reader.GetU16();
    const uint16_t third = reader.GetU16();
    if (!reader.Ok()) return ReplyMalformed("VRC: Reply header incomplete");
    CopyReplyText(search.sReplyHeader, sizeof search.sReplyHeader, setName, sizeof search.sReplyHeader - 1);
    search.dwVerifyLevel = verifyLevel;
    search.bMaximumReached = Flag01(maximum);
    search.dwReplyFlag3 = Flag01(third);
    if (reader.Remaining() / kMinReturnAddress < count) return ReplyMalformed("VRC: Returned matches cut short");
    StatusCode status = VRCAddMatch(&instance, count);
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < count; ++i) {
        status = ReadMatch(instance, reader, body, length, search.ptMatches[i]);
        if (status != KT_OK) return status;
    }
    return ReadSuppressionMatches(instance, reader, body, length);
}

}  // namespace

StatusCode ReplyMalformed(const char *psDetail) { return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, psDetail, 1); }

void CopyReplyText(char *field, size_t fieldSize, std::string_view text, size_t maxChars) {
    if (fieldSize == 0) return;
    const size_t kept = std::min({text.size(), maxChars, fieldSize - 1});
    if (kept != 0) std::memcpy(field, text.data(), kept);
    field[kept] = '\0';
}

StatusCode RebuildReturnableAddress(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength) {
    if (ptInstance == nullptr) return KT_ERR_UF_NO_ENGINE;
    if (pbyReply == nullptr) qwLength = 0;
    return kt::NoExceptionStatus([&]() -> StatusCode {
        return Rebuild(*ptInstance, pbyReply, qwLength);
    }, "VRC: Unable to read the reply");
}

StatusCode RebuildDTSDataPositions(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength) {
    if (ptInstance == nullptr) return KT_OK;
    ByteReader reader(pbyReply, pbyReply == nullptr ? 0 : static_cast<size_t>(qwLength));
    VrcSearchState &search = ptInstance->tSearch;
    uint64_t *first = search.qwMatchCount != 0 ? search.ptMatches[0].aqwDataPositions : nullptr;
    std::memset(ptInstance->aqwDataPositions, 0, sizeof ptInstance->aqwDataPositions);
    const uint16_t count = reader.GetU16();
    uint32_t stored = 0;
    for (uint32_t i = 0; i < count && stored < kVrcDataPositions - 1; ++i) {
        const uint32_t position = reader.GetU32();
        if (!reader.Ok()) break;
        ptInstance->aqwDataPositions[stored] = position;
        if (first != nullptr) first[stored] = position;
        ++stored;
    }
    if (first != nullptr) first[stored] = 0;
    return KT_OK;
}

}  // namespace kt::vrc
