// Reads arbitrary bytes as the API trace file "ktapi.ini", once whole and
// once in two pieces split where the first byte says: both readings must
// agree, and the file name must stay terminated inside its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernel/kt_api_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const kt::api::TraceSettings whole = kt::api::ParseTraceText(text);
    if (std::memchr(whole.fileName, '\0', sizeof whole.fileName) == nullptr) __builtin_trap();

    const size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
    kt::api::TraceSettings pieces;
    kt::api::TraceTextReader reader(pieces);
    reader.Feed(text.substr(0, cut));
    reader.Feed(text.substr(cut));
    reader.Finish();
    if (pieces.enabled != whole.enabled || pieces.console != whole.console || pieces.log != whole.log ||
        pieces.fileMode != whole.fileMode || std::strcmp(pieces.fileName, whole.fileName) != 0) {
        __builtin_trap();
    }
    return 0;
}
