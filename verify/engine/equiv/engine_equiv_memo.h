// The forms of the last data text cut, kept for the next cut of the same
// text: the item comparison cuts one data text into forms once per input
// component it is compared with, back to back. A cut asks the store
// without a token, so its forms depend on the token only where a form may
// be split into its characters; a cut with no such form is the same for
// every token, and the cut that follows copies it.
//
// Only texts without a digit are kept. A look-up of such a text walks only
// entries of the store's build (a number's walk adds entries below digit
// keys, and recycling frees only those), so its forms stay the same from
// one search to the next; a text with a digit may take a fresh number
// class, which a second look-up would not give again. The store forgets
// the memo whenever a form is stored, and frees it with the store. A cut
// also reads the instance's settings (country, range characters, through
// the character translation); they are set only when the instance is
// initialised, and initialising again releases the instance, memo and all.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/equiv/engine_form_align.h"

namespace kt::engine {

// Characters of the longest text kept (the terminator not counted).
inline constexpr uint32_t kEquivMemoTextSize = 255;

// One cut: its forms and letter counts.
struct EquivCut {
    const DataForm *forms;
    uint32_t formCount;
    uint32_t totalLetters;
    uint32_t countedLetters;
};

// The cut of text with the builder's flags when it is the one kept (into
// *cut; its forms stay until the next cut is kept); false otherwise.
bool EquivRecallCut(const EngineInstance *instance, const char *text, uint32_t flags, EquivCut *cut);

// Keeps the cut of text with flags, which split no form and ran to the end
// of the text, when the text may be kept (it holds no digit and is not too
// long). Nothing is kept (and nothing fails) when the memo cannot be
// allocated.
void EquivKeepCut(EngineInstance *instance, const char *text, uint32_t flags, const EquivCut &cut);

// Drops the cut kept (the store changed).
void EquivMemoForget(EngineInstance *instance);

// Frees the memo (null is fine).
void EquivMemoDestroy(EquivTextMemo *memo);

}  // namespace kt::engine
