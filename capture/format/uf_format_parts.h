// Steps shared by the formatting handlers of the session.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_lld.h"

namespace kt::capture {

inline constexpr uint32_t kFormatTextSize = KT_UF_TEXT_SIZE;  // pick-list texts, at most 159 characters
inline constexpr uint32_t kFormatLineSize = 200;              // lines of Format
inline constexpr uint32_t kFormatCustomerObject = 15;         // the customer text's object

// Entries whose text stands for no address: informational, error message,
// dummy PO box, no street of their own.
inline constexpr uint64_t kFormatNoAddressText = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE |
                                                  KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;

// The text of an entry whose formatted text came out empty, from the
// address's own levels; an unnamed street gives "UFText" text 14 and
// NO_STREET.
void TextFromData(PicklistItem *entry);

// Whether the entry's postcode was recoded: its postcode carries an alias
// mark or the merged postcode of the entry stepped into, and no entry above
// or initial record stepped through is marked already.
bool PostcodeRecoded(const UFInstance *session, const LLD *lld);

// Copies text into a caller's buffer of size bytes, cut and terminated
// (nothing with size 0).
void FormatCopyCut(char *buffer, uint64_t size, const char *text);

}  // namespace kt::capture
