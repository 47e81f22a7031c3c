// The records of the verification client's match list: one VRCMatch per
// match the engine returned, and one SuppressionMatch per searched
// suppression set. The rebuild of the engine's reply fills them; the
// entry hands them out; VRCDestroyMatch and DestroyMatches free them.
#pragma once

#include <cstdint>

#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_verify_client.h"

struct UnusedComponent;  // an input part the match did not use
struct UnusedLine;       // one unused component as handed to the framework

constexpr uint32_t kVrcDataPositions = 20;     // u64 data positions, ended by 0 when fewer
constexpr uint32_t kVrcPremiseSuffixes = 52;
constexpr uint32_t kVrcPicklistTextSize = 256;
constexpr uint32_t kVrcRangeTextSize = 260;
constexpr uint32_t kVrcUnknownPremiseSize = 32;
constexpr uint32_t kVrcPostcodeTextSize = 20;
constexpr uint32_t kVrcSuppressionSubsets = 32;

// Generic match information bit: the overall search time ran out.
constexpr uint64_t kVrcInfoSearchTimeout = 0x200000;
// Match flags bit 0: a partial match (not at the bottom of the data).
constexpr uint64_t kVrcMatchPartial = 0x1;

// Type letters of placeholder matches.
constexpr uint32_t kVrcTypeNoSearch = 'K';     // no usable search, or timed out
constexpr uint32_t kVrcTypeNotSent = 'A';      // batch: letters or digits, nothing sent
constexpr uint32_t kVrcTypeBlank = 'B';        // batch: blank or trivial record

struct VrcPremiseSuffix {
    uint8_t byKind;
    uint32_t adwValues[4];
};

struct VRCMatch {
    LLD *ptData;                                 // owned
    FormattedAddress *ptFormatted;               // owned; NULL until formatted
    uint32_t dwAddressAction;
    uint32_t dwPostcodeAction;
    uint32_t dwConfidence;                       // 0 to 9
    uint64_t qwMatchFlags;                       // kVrcMatchPartial
    uint64_t aqwInfo[3];                         // generic, country, extra country
    uint32_t dwTypeLetter;
    uint32_t dwReplyFlag;                        // 0 or 1
    UnusedComponent *ptUnusedComponents;         // owned array
    UnusedLine *ptUnusedLines;                   // owned array, one per component
    uint32_t dwUnusedCount;
    UFMatchInfo *ptMatchInfo;                    // owned array
    uint32_t dwMatchInfoCount;
    VrcPremiseSuffix atPremiseSuffixes[kVrcPremiseSuffixes];
    uint32_t dwPremiseSuffixCount;
    char sUnknownPremise[kVrcUnknownPremiseSize];
    char sPostcodeText[kVrcPostcodeTextSize];
    char sPicklistText[kVrcPicklistTextSize];
    uint32_t dwWeightedScore;
    uint64_t aqwDataPositions[kVrcDataPositions];
    void **ppvOverlaySlots;                      // owned
    OverlayRef *ptOverlayRefs;                   // owned array
    uint32_t dwOverlaySlotCount;
    char sRangeText[kVrcRangeTextSize];
    FormattedOverlayHit *ptOverlayDetails;       // owned array
    uint32_t dwOverlayDetailCount;
};

// One searched suppression set's answer in the reply.
struct SuppressionMatch {
    LLD *ptSetData;                              // owned
    LLD *ptResultData;                           // owned
    uint16_t awSubsetResults[kVrcSuppressionSubsets];
    uint16_t wValue;
};
