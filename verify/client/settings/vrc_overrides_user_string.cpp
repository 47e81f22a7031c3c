// The check of a user-given word entry: which characters it may hold, its
// diacritics removed, its punctuation noted for the country data.
#include <cstring>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

constexpr size_t kCheckedSize = 256;  // an entry is checked and kept with at most 255 characters

// Whether ch belongs to the punctuation set a user may name.
bool IsUserPunctuation(char ch) {
    char single[2] = {ch, '\0'};
    return ProcessUserChars(nullptr, 0, single, nullptr) != 0;
}

bool IsAcceptedCharacter(char ch, bool allowDigits) {
    if (IsUserPunctuation(ch) || kt::vrh::VrhIsLetter(ch) || ch == ' ') return true;
    return allowDigits && (kt::vrh::VrhIsDigit(ch) || ch == ',');
}

}  // namespace

int ProcessUserString(char *psUserChars, size_t nUserCharsSize, char *psEntry, size_t nEntrySize,
                      bool bAllowDigits) {
    for (const char *p = psEntry; *p != '\0'; ++p) {
        if (!IsAcceptedCharacter(*p, bAllowDigits)) return 0;
    }
    // The punctuation is taken from the entry as given, before any cut.
    kt::String punctuation(psEntry);
    char plain[kCheckedSize];
    KTRemoveDiacriticsEx(KT_DIACRITICS_KEEP_CASE, 0, plain, sizeof plain, psEntry, KT_STR_WHOLE);
    KTStrCpyMax(psEntry, plain, nEntrySize);
    if (nUserCharsSize != 0) ProcessUserChars(psUserChars, nUserCharsSize, punctuation.data(), nullptr);
    return 1;
}

}  // namespace kt::vrc
