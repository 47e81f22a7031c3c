// The steps of the verification client that later work fills in, each
// behind its own function so that it can be replaced alone: the country
// rules' steps of the search request (2803); the rebuild of the engine's reply into matches;
// the checks and preparation of the matches. Also the test hook through
// which OpenEngine's initialise writer can be stood in for.
// Until replaced they do the least that keeps the client consistent (see
// each contract).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_ini.h"
#include "kt_lld.h"
#include "vrc_send_buffer.h"
#include "vrc_match.h"
#include "vrc_settings.h"
#include "verify/client/vrc_init_buffer.h"

struct VRCInstance;

namespace kt::vrc {

// ---- Request bodies -------------------------------------------------------

// Test seam: OpenEngine writes the 2802 body through writer instead of
// CreateInitialiseBuffer; nullptr restores CreateInitialiseBuffer.
using InitialiseBufferWriter = StatusCode (*)(VRCInstance *ptInstance, SendBuffer &buffer);
void SetInitialiseBufferWriter(InitialiseBufferWriter writer);
InitialiseBufferWriter GetInitialiseBufferWriter();

// Search request steps of the country rules (until those are written).
// AUS: true when the body of the search is to be sent (the Australian
// mid-processing accepted the tokens); answers true.
bool PerformAusMidprocessing(VRCInstance *ptInstance);
// AUS search pre-processing: reorders and splits the tokens so that the
// engine sees state, postcode, lot and flat/unit numbers, premise ranges
// and secondary information as tokens of their own; psFlatUnitItems are
// the flat/unit item characters of the settings. 0 or the first failing
// tokeniser status. Until the country rules are written the tokens stay
// as they are: 0.
StatusCode PerformAusPreprocessing(VRCInstance *ptInstance, const char *psFlatUnitItems);
// USA with Certification: appends the USA block of the 2803 body (the
// StandardizedOutputFile setting as an opaque text, six address lines,
// MatchToDTSWanted). Until the lines are assembled they are empty. 0 or
// the send buffer's -1001.
StatusCode AddUSPSBuffer(VRCInstance *ptInstance, SendBuffer &buffer);

// ---- Reply side -------------------------------------------------------------

// Reads the joined reply (the match list is empty on entry) into the match
// list and the reply header. 0, or -2475 for a reply it cannot read (short,
// or, until the matches are read, one that holds matches).
StatusCode RebuildReturnableAddress(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength);
// Stores the data positions of a ZIP-to-DTS reply. 0.
StatusCode RebuildDTSDataPositions(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength);
// Non-zero when the match is to be dropped after an interactive search.
// Drops none yet: 0.
int CheckMatchValidity(const VRCMatch *ptMatch);
// Prepares the matches for the framework through the current layout. 0.
StatusCode PrepareMatches(VRCInstance *ptInstance);

}  // namespace kt::vrc
