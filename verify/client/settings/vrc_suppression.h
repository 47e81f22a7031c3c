// The suppression settings of batch cleaning in suppression mode: copies of
// the data set's suppression sets and the set that the key Suppression
// selects for searching, with its priority.
#pragma once

#include "kt_base.h"
#include "kt_ini.h"
#include "verify/client/settings/vrc_settings.h"

struct VRCInstance;

namespace kt::vrc {

// Most rules of a searched set: the engine answers one value per rule and
// the client keeps them in this many slots.
constexpr uint64_t kVrcMaxSearchedSetRules = 32;

// Fills SuppressionSetCount and SuppressionSets (every set of the instance's
// country data with its rules and subset codes), then reads the key
// Suppression (plain lookup, layout environment): the value and each
// continuation line is "code[.subset],priority". Marks the named set with
// its priority, fills SearchedSets and SearchedSetCount, and reads
// SuppressAllow. 0; -1001 with the arrays built so far left for
// DestroySettings; or -8709 "Configuration setting 'Suppression' invalid"
// (level 1) followed by a detail text (level 0) for a key that is absent
// or empty, a line without priority, an unknown set or subset code, a
// priority outside 1-100 or given twice to one set, a missing priority
// level, more than one searched set, or a searched set with more than 32
// rules.
StatusCode CreateSuppressionSettings(VRCInstance *ptInstance, HINI hSettings, const char *psSettingsSection,
                                     HINI hLayout, const char *psLayoutSection);

}  // namespace kt::vrc
