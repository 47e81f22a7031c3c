// Reads any text as a moniker with MonikerDecode and MonikerHeaderInfo,
// once as given and once with its check character made right, so that the
// body readers see every input. Counts read must stay within what the text
// can hold; every record is freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_library.h"
#include "kt_file_name.h"
#include "kt_moniker.h"

namespace fuzz_uf_moniker_decode {

constexpr char kFuzzMonikerAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";

void FuzzMonikerRead(const std::string &text) {
    DecodedMoniker record;
    if (MonikerDecode(&record, text.c_str()) == KT_OK && record.cType == 'M') {
        // Each entry takes at least five bytes, four characters three bytes.
        if (record.u.tList.dwCount > text.size()) __builtin_trap();
        for (uint32_t i = 0; i < record.u.tList.dwCount; ++i) {
            const MonikerReference &ref = record.u.tList.ptReferences[i];
            if (ref.dwCount > text.size() || std::strlen(ref.sRangeText) > 19) __builtin_trap();
        }
    }
    DestroyMoniker(&record);
    DecodedMoniker header;
    MonikerHeaderInfo(&header, text.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, std::strlen(text.c_str()));
    FuzzMonikerRead(text);
    if (text.size() > 1) {
        const uint32_t crc = KTCalcCrc(0xFFFFFFFFu, text.data() + 1, text.size() - 1);
        text[0] = kFuzzMonikerAlphabet[crc & 63];
        FuzzMonikerRead(text);
    }
    return 0;
}

}  // namespace fuzz_uf_moniker_decode
