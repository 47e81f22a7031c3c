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
#include "verify/client/vrc_reply_rebuild.h"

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

// ---- Country rules of the formatting of returned matches -----------------

// Post-processing of a formatted match by the country rules (SGP and SGF,
// AUS, FRX): each may change the match's formatted address, data, unused
// components and information words. Until the country rules are written
// the match stays as it is: 0.
StatusCode PerformSgpPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);
StatusCode PerformAusPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);
StatusCode PerformFraPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);
// FRX: places unused input into the lines of the AFNOR result in the
// match's formatted address (ptAfnorLayout is the data set's AFNOR layout);
// clears country bit 0x1000000 when the address stops being AFNOR-compliant.
// Until written: 0, nothing changed.
StatusCode FRX_EnhanceAddress(VRCInstance *ptInstance, VRCMatch *ptMatch, FormatSpec *ptAfnorLayout);

}  // namespace kt::vrc
