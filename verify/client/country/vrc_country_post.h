// Country post-processing of a returned match (AUS, SGP and SGF, FRX): puts
// back into the match's data what the client parsed out of the input and
// the engine did not return (secondary information, premise suffix letters,
// retained premises, bordering localities), marks the unused input it used
// and sets the match's information bits and confidence.
#pragma once

#include "kt_base.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// AUS: for a match of type R the ancillary-code bits, the secondary
// information and the bordering locality copy; for every match the check
// for numbers left in the unused input. 0 or the first failing status (-1001
// with its text); bits set before a failure stay set.
StatusCode PerformAusPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);

// SGP and SGF with RetainPremises: the sub-premises and the retained premise
// of the last premise retention go into matches that did not return them.
// 0 or the first failing status.
StatusCode PerformSgpPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);

// FRX: downgrades a certified match without enough data, then sets the
// confidence from the country word (9, 5 or 0). Always 0.
StatusCode PerformFraPostprocessing(VRCInstance *ptInstance, VRCMatch *ptMatch);

}  // namespace kt::vrc
