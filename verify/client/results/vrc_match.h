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

// The form in which the layout formatting receives the Overlay references
// of an address (slot 0 also takes the result of the range resolution).
using OverlayRefSlot = OverlayLookupEntry;

constexpr uint32_t kVrcDataPositions = 20;     // u64 data positions, ended by 0 when fewer
constexpr uint32_t kVrcPremiseSuffixes = 52;
constexpr uint32_t kVrcPicklistTextSize = 256;
constexpr uint32_t kVrcRangeTextSize = 260;
constexpr uint32_t kVrcUnknownPremiseSize = 32;
constexpr uint32_t kVrcPostcodeTextSize = 20;
constexpr uint32_t kVrcSuppressionRules = 32;

// Generic match information bit: the overall search time ran out.
constexpr uint64_t kVrcInfoSearchTimeout = 0x200000;
// Match flags bit 0: a partial match (not at the bottom of the data).
constexpr uint64_t kVrcMatchPartial = 0x1;

// Type letters of placeholder matches.
constexpr uint32_t kVrcTypeNoSearch = 'K';     // no usable search, or timed out
constexpr uint32_t kVrcTypeNotSent = 'A';      // batch: letters or digits, nothing sent
constexpr uint32_t kVrcTypeBlank = 'B';        // batch: blank or trivial record

// One input part the match did not use, as the engine reported it.
constexpr uint32_t kUnusedTextSize = 96;
struct UnusedComponent {
    char sText[kUnusedTextSize];                 // NUL-terminated
    uint32_t dwComponent;                        // input component (token) number
    uint32_t dwFlags;                            // kUnused* bits
    uint32_t dwValue;                            // the entry's third u16
};

// Flag bits of an UnusedComponent.
constexpr uint32_t kUnusedWhole = 0x1;           // the whole component is unused
constexpr uint32_t kUnusedPart = 0x2;            // only part of the component is unused
constexpr uint32_t kUnusedPremiseSuffix = 0x10;  // a premise suffix
constexpr uint32_t kUnusedCareOf = 0x20;         // a care-of form
constexpr uint32_t kUnusedType2 = 0x40;          // type 2; never placed into the lines
constexpr uint32_t kUnusedPremiseFirst = 0x100;  // premise candidate, first kind
constexpr uint32_t kUnusedPremiseSecond = 0x200; // premise candidate, second kind
constexpr uint32_t kUnusedPosition2 = 0x400;     // attached after its element
constexpr uint32_t kUnusedPosition1 = 0x800;     // attached before its element
constexpr uint32_t kUnusedStill = 0x1000;        // not yet taken into the address
constexpr uint32_t kUnusedPartSpent = 0x2000;    // partly spent
constexpr uint32_t kUnusedTaken = 0x4000;        // taken into the address: not held

// One premise-number suffix of a match (11 bytes on the wire: u32 premise,
// byte letter, u16 level, u16 tag, u16 input component).
constexpr uint32_t kPremSuffixWireSize = 11;
struct PremSuffix {
    uint32_t dwPremise;
    uint8_t byLetter;
    uint16_t wLevel;
    uint16_t wTag;
    uint16_t wComponent;
};

// The fields a certified USA search returns with each match, in reply
// order; the match's type letter and address action come with them.
constexpr uint32_t kVrcUsaCodeTexts = 4;
struct VrcUsaCertified {
    char sMatchCode[30];                         // up to 29 characters
    char sBarcodeDigits[4];
    char asCodes[kVrcUsaCodeTexts][2];
    uint64_t qwValue;
    char sText5[5];
    char sText41[41];
    char sText4[4];
    uint32_t dwFlag;                             // 0 or 1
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
    MatchInfoValue *ptMatchInfo;                 // owned array; texts point into the match
    uint32_t dwMatchInfoCount;
    PremSuffix atPremiseSuffixes[kVrcPremiseSuffixes];
    uint32_t dwPremiseSuffixCount;
    char sUnknownPremise[kVrcUnknownPremiseSize];
    char sPostcodeText[kVrcPostcodeTextSize];
    char sPicklistText[kVrcPicklistTextSize];
    uint32_t dwWeightedScore;
    VrcUsaCertified tUsa;                        // USA certified searches only
    uint32_t dwFrxCertified;                     // FRX certified searches: 0 or 1
    uint32_t dwFrxTownChecked;                   // FRX: 0 or 1
    uint64_t aqwDataPositions[kVrcDataPositions];
    OverlayRefSlot *ptOverlaySlots;              // owned array, dwOverlaySlotCount entries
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
    uint16_t ruleResults[kVrcSuppressionRules];  // one per rule; non-zero: the rule held
    uint16_t wValue;
};
