// The HTML dump of a capture session and its pick lists, written when the
// application trace level reaches the dump's level, and the printing of an
// entry's flag word into the open dump.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"

namespace kt::capture {

// Writes the page "DumpUFW<level>_<label>.html" of the home directory when
// gwAppTraceLevel is at least level: the session, the two initial pick
// lists, the current pick list with its parents and crude lists, the
// entries stepped from and the current entries. Every dump written advances
// the process-wide dump count (from 1). Dumps of several sessions at once
// are written one after the other. Failures end the dump silently.
void DumpPicklist(uint32_t level, UFInstance *session, const char *label);
// The same, with the arguments in the order the session's navigation uses.
void DumpSession(UFInstance *session, const char *label, uint32_t level);
// Prints "%08x " with the value, then the name of every set bit from bit 31
// down to bit 0, each followed by a space, into the open dump.
void PrintUFFlags(uint64_t flags);
// The number of dumps written by the process so far.
uint32_t UFDumpCount();

}  // namespace kt::capture
