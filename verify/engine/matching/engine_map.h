// The match map: which input span an element of a candidate covers. The
// map entry and its operations live with the match record.
#pragma once

#include "verify/engine/matching/engine_match.h"
