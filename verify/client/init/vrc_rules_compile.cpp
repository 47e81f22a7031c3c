// The priority-rule compiler: rule text to byte code, and its append to the
// send buffer as a u16 length followed by the code.
#include "verify/client/init/vrc_rules_compile.h"

#include <cstdio>

#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_verify.h"

namespace kt::vrc {
namespace {

static_assert(sizeof(PriorityRuleTerm) == KT_VRH_RULE_TERM_SIZE);

// The bit letters in the order of their bit numbers 0 to 23; G gives 25 and
// no letter gives 24.
constexpr char kBitLetters[] = "MECFNOPXYAZRIUDLTVQSBHKJ";
constexpr char kBit25Letter = 'G';
constexpr int kNoBit = -1;

constexpr std::array<int, 256> MakeBitTable() {
    std::array<int, 256> table{};
    for (int &entry : table) entry = kNoBit;
    for (int bit = 0; kBitLetters[bit] != '\0'; ++bit) {
        table[static_cast<unsigned char>(kBitLetters[bit])] = bit;
        table[static_cast<unsigned char>(kBitLetters[bit] - 'A' + 'a')] = bit;
    }
    table[static_cast<unsigned char>(kBit25Letter)] = 25;
    table[static_cast<unsigned char>(kBit25Letter - 'A' + 'a')] = 25;
    table[static_cast<unsigned char>(',')] = KT_VRH_RULE_LIST;
    table[static_cast<unsigned char>(';')] = KT_VRH_RULE_LIST;
    return table;
}
constexpr std::array<int, 256> kBitTable = MakeBitTable();

// The operator byte of a rule-text character, or -1.
int OperatorOf(char c) {
    switch (c) {
        case '(': return KT_VRH_RULE_OPEN;
        case ')': return KT_VRH_RULE_CLOSE;
        case '+': return KT_VRH_RULE_OR;
        case '.': return KT_VRH_RULE_AND;
        case '!': return KT_VRH_RULE_NOT;
        case ':': return KT_VRH_RULE_THEN;
        case ',':
        case ';': return KT_VRH_RULE_LIST;
        case '%': return KT_VRH_RULE_MARK;
        default: return -1;
    }
}

// Details quote at most this many characters of the rule text.
constexpr int kQuotedMax = 256;

// Signals the code with the detail prefix followed by the quoted text.
StatusCode SignalQuoting(StatusCode code, int level, const char *prefix, const char *text) {
    char detail[96 + kQuotedMax];
    std::snprintf(detail, sizeof detail, "%s'%.*s'", prefix, kQuotedMax, text);
    return _ErrorSignal(code, detail, level);
}

StatusCode TooLong() {
    return _ErrorSignal(KT_ERR_VRC_PRIORITY_RULE, "VRC: Parsed priority string exceeds available storage space", 1);
}

// A level or item of the specifier as its term byte: KT_VRH_RULE_NONE when
// absent; false for a value above KT_VRH_RULE_MAX_DIGIT (the digit F).
bool TermDigit(uint32_t value, uint8_t &out) {
    if (value == KT_CDF_NONE) {
        out = KT_VRH_RULE_NONE;
        return true;
    }
    if (value > KT_VRH_RULE_MAX_DIGIT) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

int PriorityBitOf(char letter) { return kBitTable[static_cast<unsigned char>(letter)]; }

StatusCode CompilePriorityRule(CountryData *country, const char *rule, CompiledRule &out) {
    out.length = 0;
    FixedByteWriter writer(out.code.data(), out.code.size());
    int64_t depth = 0;
    const char *p = rule;
    while (*p != '\0') {
        const int op = OperatorOf(*p);
        if (op >= 0) {
            writer.PutU8(static_cast<uint8_t>(op));
            if (!writer.Ok()) return TooLong();
            if (*p == '(') ++depth;
            if (*p == ')') --depth;
            ++p;
            continue;
        }

        uint32_t position = 0, object = 0, level = 0, item = 0, sub = 0;
        uint64_t flags = 0;
        const StatusCode status = KTCDF_GetItemPosition(country, p, &position, &object, &level, &item, &sub, &flags);
        if (status != KT_OK) return SignalQuoting(status, 0, "VRC: Invalid priority string item: ", p);
        PriorityRuleTerm term{};
        term.byObject = static_cast<uint8_t>(object);
        if (!TermDigit(level, term.byLevel) || !TermDigit(item, term.byItem)) {
            return SignalQuoting(KT_ERR_VRC_PRIORITY_RULE, 1, "VRC: Invalid priority string item: ", p);
        }
        if (out.code.size() - writer.Position() < KT_VRH_RULE_TERM_SIZE) return TooLong();
        // The specifier takes three characters, whatever the parser read of
        // them; a text that ends sooner leaves no bit letter.
        for (int n = 0; n < 3 && *p != '\0'; ++n) ++p;
        term.bySubItem = KT_VRH_RULE_NONE;
        if (*p >= '0' && *p <= '9') {
            if (*p != '0') term.bySubItem = static_cast<uint8_t>(*p - '1');
            ++p;
        }
        const int bit = PriorityBitOf(*p);
        if (bit == kNoBit) return SignalQuoting(KT_ERR_VRC_PRIORITY_RULE, 1, "VRC: Invalid priority string bit: ", p);
        term.byBit = static_cast<uint8_t>(bit);
        ++p;
        writer.PutBytes(&term, sizeof term);
    }
    if (depth != 0) {
        return SignalQuoting(KT_ERR_VRC_PRIORITY_RULE, 1, "VRC: Bad priority string format - parenthesis mismatch:\n",
                             rule);
    }
    out.length = writer.Position();
    return KT_OK;
}

StatusCode AddPriorityRule(CountryData *country, const char *rule, SendBuffer &buffer) {
    CompiledRule compiled;
    StatusCode status = CompilePriorityRule(country, rule, compiled);
    if (status != KT_OK) return status;
    status = CheckSendBuffer(buffer, 2 + compiled.length);
    if (status != KT_OK) return status;
    FixedByteWriter writer(buffer.End(), buffer.Room());
    writer.PutU16(static_cast<uint16_t>(compiled.length));
    writer.PutBytes(compiled.code.data(), compiled.length);
    buffer.Advance(writer.Position());
    return KT_OK;
}

}  // namespace kt::vrc
