// Reads arbitrary bytes as ktclean's input, through the reader ktclean
// uses, opened on the bytes in memory: bit 0 of the first byte chooses CSV
// (set) or text, bit 1 Latin-1 (set) or UTF-8 input; the rest is the input.
// Every record must come back with its fields terminated inside the
// record's buffer, its address a string holding some text, a NUL byte only
// when the record says so, and no more bytes than the input gave (three times
// over for Latin-1 fields, which become UTF-8) plus the separators the
// reader adds; every skipped record must name a known fault of its kind
// and a line read, and the reading must end.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"

#include "tools/ktclean_input.h"

namespace fuzz_ktclean_input {

using kt::fuzz::Check;

// What one record may add to the bytes it was read from: per field at
// most the ", " before it (one byte more than the comma it stands for) and
// the two quotes around it.
constexpr size_t kKtcleanInputAddedPerField = 4;

void KtcleanInputCheckRecord(const KtCleanInput &in, size_t inputSize) {
    Check(in.address.text != nullptr);
    Check(in.address.text[in.address.length] == '\0');
    // Records without address text are skipped, never returned.
    Check(in.fieldCount >= 1);
    Check(in.address.length > 0);
    // A record with a NUL byte names its line; one without has none.
    if (in.nulLine != 0) {
        Check(in.nulLine >= in.firstLine && in.nulLine <= in.lineNumber);
    } else {
        Check(std::memchr(in.address.text, '\0', in.address.length) == nullptr);
    }
    Check(in.csv || in.fieldCount == 1);
    size_t fieldBytes = 0;
    for (size_t i = 0; i < in.fieldCount; ++i) {
        size_t length = 0;
        const char *field = ktclean_input_field(&in, i, &length);
        // The field and its terminator lie inside the record's buffer.
        Check(field >= in.fields.text);
        Check(static_cast<size_t>(field - in.fields.text) + length < in.fields.length);
        Check(field[length] == '\0');
        fieldBytes += length;
    }
    // Fields are UTF-8: a byte read as Windows-1252 may become three.
    Check(fieldBytes <= (in.encoding == KTCLEAN_LATIN1 ? 3 * inputSize : inputSize));
    // The address is Windows-1252, one byte a character: never longer than
    // the bytes read with each quote written twice, and the separators and
    // quotes added per field.
    Check(in.address.length <= 2 * inputSize + kKtcleanInputAddedPerField * in.fieldCount);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int csv = data[0] & 1;
    const KtCleanEncoding encoding = (data[0] & 2) != 0 ? KTCLEAN_LATIN1 : KTCLEAN_UTF8;
    std::vector<char> bytes(data + 1, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) return 0;
    KtCleanInput in;
    ktclean_input_open(&in, file, csv, encoding);
    unsigned long lastFirst = 0;
    int got = 0;
    // Each record or skip takes at least one line of its own, so there are
    // no more of them than bytes.
    for (size_t answers = 0;; ++answers) {
        got = ktclean_input_next(&in);
        if (got != KTCLEAN_RECORD && got != KTCLEAN_SKIPPED) break;
        Check(answers < bytes.size());
        if (got == KTCLEAN_RECORD) {
            Check(in.firstLine > lastFirst && in.firstLine <= in.lineNumber);
            lastFirst = in.firstLine;
            KtcleanInputCheckRecord(in, bytes.size());
        } else {
            // A skip names a fault its input kind can have, on a line read.
            const bool csvFault = in.error == KTCLEAN_INPUT_OPEN_QUOTE || in.error == KTCLEAN_INPUT_AFTER_QUOTE;
            const bool utf8Fault = in.error == KTCLEAN_INPUT_NOT_UTF8;
            Check((csv && csvFault) || (encoding == KTCLEAN_UTF8 && utf8Fault));
            Check(in.errorLine >= 1 && in.errorLine <= in.lineNumber);
        }
    }
    // Bytes in memory never fail to read.
    Check(got == KTCLEAN_END || (got == KTCLEAN_FAILED && in.error == KTCLEAN_INPUT_NO_MEMORY));
    ktclean_input_close(&in);
    fclose(file);
    return 0;
}

}  // namespace fuzz_ktclean_input
