// The compiler of priority-rule texts into the engine's byte code
// (kt_vrh_rules.h) and its append to the send buffer. A rule text is a run of
// operator characters ( ) + . ! : , ; % and terms; a term is an element
// specifier of three characters (object letter, level digit, item digit),
// an optional sub-item digit and one bit letter (or "," / ";").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_vrh_rules.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::vrc {

// The byte code of one rule: code[0..length).
struct CompiledRule {
    std::array<uint8_t, KT_VRH_RULE_MAX_CODE> code{};
    size_t length = 0;
};

// The bit number of a bit letter (either case), KT_VRH_RULE_LIST for "," and
// ";", or -1 for any other character (W included).
int PriorityBitOf(char letter);

// Compiles the rule text (required; empty compiles to no code) with the
// element specifiers of the country data (required). 0 and the code in out;
// otherwise the status, signalled with a "VRC: " detail quoting the rule:
// -3703 from the country data for a term that names no object;
// KT_ERR_VRC_PRIORITY_RULE for a level or item of 14 ("Invalid priority
// string item"), a bad or missing bit letter, code longer than
// KT_VRH_RULE_MAX_CODE bytes, or parentheses that do not balance at the end.
// out is then unspecified.
StatusCode CompilePriorityRule(CountryData *country, const char *rule, CompiledRule &out);

// Compiles the rule text and appends the u16 code length and the code to the
// send buffer. 0; or the compiler's status, or -1001 when the buffer cannot
// grow, with nothing appended. The client instance reads nothing but its
// country data here, so this form takes the country data.
StatusCode AddPriorityRule(CountryData *country, const char *rule, SendBuffer &buffer);

}  // namespace kt::vrc
