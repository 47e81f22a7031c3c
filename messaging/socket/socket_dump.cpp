// The hex dump of traffic into the application log: a header line and rows
// of 16 bytes in hexadecimal and as characters.
#include <cstdio>

#include "kt_string.h"
#include "messaging/socket/socket_internal.h"

namespace {

constexpr uint64_t kRowBytes = 16;
// The bit is tested after the byte has gone through gachAsciiCodePage, so whether a byte counts as
// printable depends on that table as well as on gabyAsciiAttr.
constexpr unsigned char kPrintable = 0x02;  // gabyAsciiAttr bit

}  // namespace

using namespace kt::sock;

extern "C" KT_API void KTTCPDisplayBinary(const void *pvData, uint64_t nLength) {
    char line[128];
    std::snprintf(line, sizeof line, "!KTTCP Binary Data (%lu) :", static_cast<unsigned long>(nLength));
    _AppLogMsg(kMsgBinary, line, nullptr);
    const uint64_t limit = g_settings.netLogLimit.load();
    const auto *data = static_cast<const unsigned char *>(pvData);
    // The header with the length is already written, so data that is NULL or too long still leaves
    // its size in the log. A limit of 0 means no limit; with a limit of 100, 99 bytes are dumped
    // and 100 are not.
    if (data == nullptr || (limit != 0 && nLength >= limit)) return;
    for (uint64_t row = 0; row < nLength; row += kRowBytes) {
        // "  - " + 16 x "xx " + "  |" + 16 characters + "|" fits the line.
        size_t used = static_cast<size_t>(std::snprintf(line, sizeof line, "  - "));
        for (uint64_t i = row; i < row + kRowBytes; ++i) {
            if (i < nLength) {
                used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "%02x ", data[i]));
            } else {
                // Three blanks stand in for a missing byte and keep the character column aligned:
                // 20 bytes give a second row of 4 values and 12 blanks.
                used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "   "));
            }
        }
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "  |"));
        for (uint64_t i = row; i < row + kRowBytes; ++i) {
            char c = ' ';
            if (i < nLength) {
                const unsigned char byte = data[i];
                c = (gabyAsciiAttr[gachAsciiCodePage[byte]] & kPrintable) != 0 ? static_cast<char>(byte) : '.';
            }
            // These writes have no bound of their own. A row takes 4 + 48 + 3 + 16 + 1 = 72
            // characters and the terminator, so a larger kRowBytes must be checked against the
            // size of line.
            line[used++] = c;
        }
        line[used++] = '|';
        line[used] = '\0';
        _AppLogMsg(kMsgBinary, line, nullptr);
    }
}
