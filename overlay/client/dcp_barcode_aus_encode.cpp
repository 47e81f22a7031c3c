// The Australian 4-state customer barcode: the N and C encoding tables,
// the bar layout of the 37, 52 and 67-bar codes and the Reed-Solomon
// parity over GF(64).
//
// Bars are kept as values 0 to 3 while the code is built and written as
// the digits "0" to "3" at the end. Three bars (a, b, c) are the 6-bit
// symbol 16a + 4b + c.
#include <array>

#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

// ---- GF(64) from x^6 + x + 1 ----------------------------------------------------------

constexpr unsigned kAusFieldPolynomial = 0x43;

constexpr uint8_t AusFieldMultiply(unsigned a, unsigned b) {
    unsigned product = 0;
    while (b != 0) {
        if ((b & 1u) != 0) product ^= a;
        b >>= 1;
        a <<= 1;
        if ((a & 0x40u) != 0) a ^= kAusFieldPolynomial;
    }
    return static_cast<uint8_t>(product);
}

using AusProductTable = std::array<std::array<uint8_t, 64>, 64>;

constexpr AusProductTable BuildAusProducts() {
    AusProductTable table{};
    for (unsigned a = 0; a < 64; ++a) {
        for (unsigned b = 0; b < 64; ++b) table[a][b] = AusFieldMultiply(a, b);
    }
    return table;
}

// Built by the compiler: no thread ever builds it at run time.
constexpr AusProductTable kAusProducts = BuildAusProducts();
static_assert(kAusProducts[2][32] == 3, "x * x^5 = x^6 = x + 1");
static_assert(kAusProducts[63][1] == 63 && kAusProducts[0][45] == 0);

// Generator polynomial x^4 + 30x^3 + 29x^2 + 17x + 48, x^0 first.
constexpr std::array<uint8_t, 4> kAusGenerator = {48, 17, 29, 30};

// ---- Encoding tables -----------------------------------------------------------------

using AusTriple = std::array<uint8_t, 3>;

// "a" to "z".
constexpr AusTriple kAusLowerCase[26] = {
    {0, 2, 3}, {0, 3, 0}, {0, 3, 1}, {0, 3, 2}, {0, 3, 3}, {1, 0, 3}, {1, 1, 3}, {1, 2, 3}, {1, 3, 0},
    {1, 3, 1}, {1, 3, 2}, {1, 3, 3}, {2, 0, 3}, {2, 1, 3}, {2, 2, 3}, {2, 3, 0}, {2, 3, 1}, {2, 3, 2},
    {2, 3, 3}, {3, 0, 3}, {3, 1, 3}, {3, 2, 3}, {3, 3, 0}, {3, 3, 1}, {3, 3, 2}, {3, 3, 3}};

// The C table: false for a character it does not hold.
bool AusCharacterBars(char c, AusTriple *bars) {
    if (c >= 'A' && c <= 'Z') {
        const int index = c - 'A';
        *bars = {static_cast<uint8_t>(index / 9), static_cast<uint8_t>(index / 3 % 3), static_cast<uint8_t>(index % 3)};
    } else if (c == '0') {
        *bars = {2, 2, 2};
    } else if (c >= '1' && c <= '9') {
        const int index = c - '1';
        *bars = {3, static_cast<uint8_t>(index / 3), static_cast<uint8_t>(index % 3)};
    } else if (c >= 'a' && c <= 'z') {
        *bars = kAusLowerCase[c - 'a'];
    } else if (c == ' ') {
        *bars = {0, 0, 3};
    } else if (c == '#') {
        *bars = {0, 1, 3};
    } else {
        return false;
    }
    return true;
}

struct AusLayout {
    size_t bars;
    size_t customerCapacity;  // whole characters of customer information
};

bool AusLayoutOf(std::string_view fcc, AusLayout *layout) {
    if (fcc == "11" || fcc == "87" || fcc == "45" || fcc == "92") {
        *layout = {37, 0};
    } else if (fcc == "59") {
        *layout = {52, 5};
    } else if (fcc == "62" || fcc == "44") {
        *layout = {67, 10};
    } else {
        return false;
    }
    return true;
}

// Bars as values 0 to 3, appended in order.
class AusBarWriter {
public:
    void Put(uint8_t bar) { bars_[count_++] = bar; }
    void PutTriple(const AusTriple &triple) {
        for (uint8_t bar : triple) Put(bar);
    }
    // The N table: two bars per digit.
    void PutDigit(char digit) {
        const int d = digit - '0';
        if (d == 9) {
            Put(3);
            Put(0);
        } else {
            Put(static_cast<uint8_t>(d / 3));
            Put(static_cast<uint8_t>(d % 3));
        }
    }
    size_t Count() const { return count_; }
    uint8_t At(size_t i) const { return bars_[i]; }

private:
    std::array<uint8_t, kAusMaxBars> bars_{};
    size_t count_ = 0;
};

bool AusAllDigits(std::string_view text) {
    for (char c : text) {
        if (!BarcodeIsDigit(c)) return false;
    }
    return true;
}

}  // namespace

std::array<uint8_t, 4> AusParity(const uint8_t *symbols, size_t count) {
    // Division of data(x) x^4 by the generator: the register holds the
    // running remainder, remainder[3] the highest power.
    std::array<uint8_t, 4> remainder{};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t feedback = symbols[i] ^ remainder[3];
        for (size_t k = 3; k > 0; --k) remainder[k] = remainder[k - 1] ^ kAusProducts[feedback][kAusGenerator[k]];
        remainder[0] = kAusProducts[feedback][kAusGenerator[0]];
    }
    return {remainder[3], remainder[2], remainder[1], remainder[0]};
}

bool EncodeAusBars(std::string_view fcc, std::string_view dpid, std::string_view customer, AusBars *bars) {
    *bars = AusBars{};
    AusLayout layout{};
    if (!AusLayoutOf(fcc, &layout)) return false;
    if (dpid.size() < 8 || !AusAllDigits(dpid.substr(0, 8))) return false;

    AusBarWriter out;
    out.Put(1);
    out.Put(3);
    for (char c : fcc) out.PutDigit(c);
    for (char c : dpid.substr(0, 8)) out.PutDigit(c);
    if (layout.customerCapacity == 0) {
        out.Put(3);
    } else {
        // The customer field runs to three bars before the parity.
        const size_t fieldEnd = layout.bars - 14;
        const std::string_view encoded = customer.substr(0, layout.customerCapacity);
        for (char c : encoded) {
            AusTriple triple{};
            if (!AusCharacterBars(c, &triple)) return false;
            out.PutTriple(triple);
        }
        while (out.Count() < fieldEnd) out.Put(3);
    }

    // Data symbols: the bars from the FCC up to the last data bar.
    std::array<uint8_t, (kAusMaxBars - 16) / 3> symbols{};
    const size_t symbolCount = (out.Count() - 2) / 3;
    for (size_t s = 0; s < symbolCount; ++s) {
        const size_t first = 2 + 3 * s;
        symbols[s] = static_cast<uint8_t>(out.At(first) * 16 + out.At(first + 1) * 4 + out.At(first + 2));
    }
    for (uint8_t parity : AusParity(symbols.data(), symbolCount)) {
        out.PutTriple({static_cast<uint8_t>(parity / 16), static_cast<uint8_t>(parity / 4 % 4),
                       static_cast<uint8_t>(parity % 4)});
    }
    out.Put(1);
    out.Put(3);

    for (size_t i = 0; i < out.Count(); ++i) bars->text[i] = static_cast<char>('0' + out.At(i));
    bars->length = out.Count();
    return true;
}

}  // namespace kt::overlay::dcp
