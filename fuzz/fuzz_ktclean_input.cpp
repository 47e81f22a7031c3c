// Reads arbitrary bytes as ktclean's input, through the reader ktclean
// uses, opened on the bytes in memory: the first byte chooses CSV (odd) or
// text (even), the rest is the input. Every record must come back with its
// fields terminated inside the record's buffer, its address a string
// holding some text, a NUL byte only when the record says so, and no more
// bytes than the input gave plus the separators the reader adds;
// every failure must be a known one, and the reading must end.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"

#include "tools/ktclean_input.h"

namespace {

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
        // A CSV field is trimmed and never empty.
        if (in.csv) {
            Check(length > 0);
            Check(field[0] != ' ' && field[0] != '\t');
            Check(field[length - 1] != ' ' && field[length - 1] != '\t');
        }
        fieldBytes += length;
    }
    Check(fieldBytes <= inputSize);
    Check(in.address.length <= inputSize + kKtcleanInputAddedPerField * in.fieldCount);
    if (!in.csv) {
        // A text line is the address as it stands.
        Check(in.address.length == in.fields.length - 1);
        Check(std::memcmp(in.address.text, in.fields.text, in.address.length) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int csv = data[0] & 1;
    std::vector<char> bytes(data + 1, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) return 0;
    KtCleanInput in;
    ktclean_input_open(&in, file, csv);
    unsigned long lastLine = 0;
    int got = 0;
    // Each record takes at least one line, so there are no more records
    // than bytes.
    for (size_t records = 0; (got = ktclean_input_next(&in)) == 1; ++records) {
        Check(records < bytes.size());
        Check(in.firstLine > lastLine && in.firstLine <= in.lineNumber);
        lastLine = in.lineNumber;
        KtcleanInputCheckRecord(in, bytes.size());
    }
    Check(got == 0 || got == -1);
    if (got == -1) {
        // Bytes in memory never fail to read; only a quote left open does.
        Check(csv && in.error == KTCLEAN_INPUT_OPEN_QUOTE);
        Check(in.errorLine > lastLine && in.errorLine <= in.lineNumber);
    } else {
        Check(in.error == KTCLEAN_INPUT_OK);
    }
    ktclean_input_close(&in);
    fclose(file);
    return 0;
}
