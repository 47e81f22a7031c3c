// Fixture of the formatting engine tests: a small country (premise, street,
// town, district and postcode in that default order), layouts made from a
// section and then adjusted field by field (widths, element ranges, join
// marks), addresses from (object, level, item, text) quadruples, and the
// result of a formatting as plain vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/countrydata/layouts/fmt_spec_fixture.h"
#include "kt_format.h"
#include "support/writers/lld_builder.h"

namespace kt::test {

// One tag of a test address.
struct FmtEngineTag {
    uint32_t object;
    uint32_t level;
    uint32_t item;
    const char *text;
};

// What a formatting gave: the status, each line's text and flags, and the
// visible elements as "S11=TEXT".
struct FmtEngineResult {
    StatusCode status = 0;
    bool made = false;
    std::vector<std::string> lines;
    std::vector<uint64_t> flags;
    std::vector<std::string> visible;
};

inline std::string FmtEngineSpecifier(uint32_t object, uint32_t level, uint32_t item) {
    std::string s(1, "PROSCBLXIUTNADZE"[object & 15]);
    s += level == KT_CDF_NONE ? '0' : static_cast<char>('1' + level);
    s += item == KT_CDF_NONE ? '0' : static_cast<char>('1' + item);
    return s;
}

inline FmtEngineResult FmtEngineCollect(StatusCode status, FormattedAddress *addr) {
    FmtEngineResult r;
    r.status = status;
    r.made = addr != nullptr;
    if (addr == nullptr) return r;
    for (uint32_t i = 0; i < KTFAddr_LineCount(addr); ++i) {
        char text[512];
        r.flags.push_back(KTFAddr_GetLine(addr, i, text, sizeof text));
        r.lines.emplace_back(text);
    }
    for (uint32_t v = 0; v < KTFAddr_VisibleElementCount(addr); ++v) {
        uint32_t o = 0, l = 0, it = 0;
        const char *text = KTFAddr_GetVisibleElement(addr, v, &o, &l, &it);
        r.visible.push_back(FmtEngineSpecifier(o, l, it) + "=" + text);
    }
    KTFAddr_Delete(addr);
    return r;
}

class FmtEngineTest : public FmtSpecTest {
protected:
    // The country with the default order given (P11 S11 L11 L21 C11 unless
    // told otherwise).
    CountryData *EngineCountry(const std::string &order = "P11 S11 L11 L21 C11", const std::string &keys = "") {
        return Make(FmtCountry(keys, order));
    }

    static LLDPtr EngineAddress(std::initializer_list<FmtEngineTag> tags) {
        LLDBuilder b("GBR");
        uint64_t pos = 100;
        for (const FmtEngineTag &t : tags) b.Object(t.object).Level(t.level, pos++).Tag(t.item, t.text);
        return b.Build();
    }

    static void SetWidth(FormatSpec *spec, uint32_t line, uint32_t width) {
        spec->ptLines[line].dwWidth = width;
        spec->ptLines[line].dwNominalWidth = width;
    }
    static FormatElement *Element(FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item) {
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            FormatElement &el = spec->ptElements[e];
            if (el.dwObject == object && el.dwLevel == level && el.dwItem == item) return &el;
        }
        ADD_FAILURE() << "no element " << FmtEngineSpecifier(object, level, item);
        static FormatElement none{};
        return &none;
    }
    static void SetRange(FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, uint32_t first,
                         uint32_t last) {
        FormatElement *el = Element(spec, object, level, item);
        el->dwFirstLine = first;
        el->dwLastLine = last;
    }

    // Formats through KTFAddr_CreateAddressV3 (no lookup entries).
    static FmtEngineResult Format(FormatSpec *spec, LLD *lld, const char *unknown = nullptr) {
        FormattedAddress *addr = nullptr;
        const StatusCode status = KTFAddr_CreateAddressV3(spec, &addr, lld, unknown, nullptr, 0);
        return FmtEngineCollect(status, addr);
    }
};

}  // namespace kt::test
