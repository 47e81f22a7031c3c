// The postal barcode client plugins of the Overlay client and what they
// share: the encoders (Australian 4-state bars, Royal Mail check character,
// USPS delivery point code, KIX code), the describing of a barcode set and
// the building of its one item. The plugins read the matched address (LLD)
// as the client pass hands it to them and fill the lookup's result.
//
// Depends on the kernel (memory, errors, character tables) and the client's
// records (overlay/client/dcp_client.h) only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "kt_lld.h"
#include "kt_overlay.h"

namespace kt::overlay::dcp {

// ---- Plugins (OverlayClientPluginFn) ----------------------------------------------
// Request 0 describes the set, request 1 computes its item from the
// OverlayLookupRequest; any other request gives 0. A failure leaves no item
// in the result.

StatusCode AUSBarcodePlugin(uint64_t request, void *record, void *third);
StatusCode GBRBarcodePlugin(uint64_t request, void *record, void *third);
StatusCode NLDBarcodePlugin(uint64_t request, void *record, void *third);
StatusCode USABarcodePlugin(uint64_t request, void *record, void *third);

// ---- Australian 4-state bars -------------------------------------------------------

constexpr size_t kAusMaxBars = 67;

// The bars of one barcode, one digit "0" to "3" per bar.
struct AusBars {
    std::array<char, kAusMaxBars + 1> text{};
    size_t length = 0;
    std::string_view View() const { return {text.data(), length}; }
};

// Encodes the format control code fcc ("11", "87", "45", "92": 37 bars;
// "59": 52 bars; "62", "44": 67 bars), the first eight characters of the
// DPID (all digits) and, for 52 and 67 bars, as many whole characters of
// the customer information as fit (5 or 10; the rest of the field is filled
// with bar 3). False (bars empty) for another code, a DPID of fewer than
// eight leading digits or an encoded character outside the C table.
bool EncodeAusBars(std::string_view fcc, std::string_view dpid, std::string_view customer, AusBars *bars);

// The four Reed-Solomon parity symbols (highest power first) of the 6-bit
// data symbols, the first the highest-power coefficient.
std::array<uint8_t, 4> AusParity(const uint8_t *symbols, size_t count);

// ---- Royal Mail ---------------------------------------------------------------------

// The check character of a customer code text of digits and capitals;
// '\0' when the text holds any other character.
char RoyalMailCheck(std::string_view text);

// ---- USPS delivery point code ----------------------------------------------------

// The two-digit delivery point code of a premise number.
std::array<char, 2> DeliveryPointFromPremise(std::string_view premise);
// The two-digit delivery point code of a non-empty secondary number;
// noDeliveryPoint: the address has an object of code 9.
std::array<char, 2> DeliveryPointFromSecondary(std::string_view secondary, bool noDeliveryPoint);
// The check digit that makes the digit sum of the texts a multiple of 10.
char PostnetCheckDigit(std::initializer_list<std::string_view> texts);

// ---- Sets and items -----------------------------------------------------------------

struct BarcodeFieldSpec {
    const char *code;
    const char *name;
    uint64_t length;
    const char *format;  // "" when none
};

// Fills the zeroed set description: code, name (display attributes after a
// byte 0x01), the fields (barcode flag, client flag 0). 0 or -1001; what was
// stored stays for the caller to free.
StatusCode DescribeBarcodeSet(OverlaySetInfo *set, const char *code, std::string_view name,
                              std::initializer_list<BarcodeFieldSpec> fields);

// The texts reported when memory for the item runs out.
struct BarcodeMemoryTexts {
    const char *item;
    const char *fields;
};

// One item of a barcode set under construction: its values point at the
// set's fields in order. Freed when it goes out of scope unless handed to
// the result with Keep.
class BarcodeItem {
public:
    explicit BarcodeItem(const OverlaySetInfo *set) : set_(set) {}
    ~BarcodeItem();
    BarcodeItem(const BarcodeItem &) = delete;
    BarcodeItem &operator=(const BarcodeItem &) = delete;

    // Allocates the item with one value per field of the set. 0 or -1001
    // (reported with the text that names what ran out).
    StatusCode Create(const BarcodeMemoryTexts &texts);
    // Stores a copy of text as value index. 0 or -1001 reported with the
    // memory text.
    StatusCode SetValue(uint64_t index, std::string_view text, const char *memoryText);
    // Hands the item to the result (which must hold none).
    void Keep(OverlayResult *result);

private:
    const OverlaySetInfo *set_;
    OverlayResult built_{};
};

// ---- Reading the matched address ------------------------------------------------------

// The text of a level's first tag, "" when it has none.
std::string_view FirstText(const LLDLevel *level);
// The text up to the first byte stop (all of it when there is none), at
// most max characters.
std::string_view TextBefore(std::string_view text, char stop, size_t max);
// True for a letter, accented letters included.
bool BarcodeIsLetter(char c);
inline bool BarcodeIsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace kt::overlay::dcp
