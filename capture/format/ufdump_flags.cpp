// The names of the pick-list entry flags as the session dump prints them.
#include <array>

#include "capture/format/ufdump.h"
#include "kt_dump.h"

namespace kt::capture {
namespace {

constexpr std::array<const char *, 32> kUFDumpFlagNames = {
    "six_MATCHEDSTREET",
    "six_MATCHEDORG",
    "six_MATCHEDPOBOX",
    "six_MATCHEDNAME",
    "six_NOSTREET/DATASTORELEAF",
    "six_NOORG",
    "six_NOPOBOX",
    "six_NONAME",
    "six_HIDDENSTAGE1",
    "<Unknown>",
    "vrn_ALTEREDDATA/ AUTOSTEPINPASTINCLDMATCHES",
    "vrn_DONTFORMAT/ AUTOSTEPINPASTCLOSEMATCHES",
    "BOTTOM",
    "CANTSEARCH",
    "CANTSELECT",
    "FORCED",
    "RANGE",
    "EXPRANGE",
    "RESOLVEDRANGE",
    "ARTIFICIALRANGE",
    "ALIASMATCH",
    "POSTCODERECODE",
    "NOSTREET",
    "FINAL",
    "PERSON",
    "BORDERINGLOCALITY",
    "ADDRESSLEAF",
    "INCLUDESUSERDATA",
    "DUMMY",
    "DUMMYPOBOX",
    "INFORMATIONAL",
    "ERRORMESSAGE",
};

}  // namespace

void PrintUFFlags(uint64_t flags) {
    const auto word = static_cast<uint32_t>(flags);
    PrintWord("%08x ", word);
    for (uint32_t bit = kUFDumpFlagNames.size(); bit-- > 0;) {
        // The name is data: "<Unknown>" is escaped like any value.
        if ((word >> bit & 1u) != 0) PrintString("%s ", kUFDumpFlagNames[bit]);
    }
}

}  // namespace kt::capture
