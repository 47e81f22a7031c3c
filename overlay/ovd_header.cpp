// The header and the code area of an Overlay data file, parsed from bytes
// in memory.
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

constexpr uint32_t kLongFormMark = 0xFFFFFFFFu;
constexpr uint32_t kShortHeaderSize = 16;
constexpr uint32_t kLongHeaderSize = 24;
constexpr uint32_t kIdentityVersion = 2;
constexpr uint32_t kFirstUnreadVersion = 3;

}  // namespace

StatusCode ParseHeader(std::span<const uint8_t> head, uint64_t fileSize, OvdHeader *header) {
    *header = OvdHeader{};
    if (head.size() < kHeaderReadSize) return Corrupt(KT_ERR_READ_SEEK, "file shorter than its header");
    ByteReader in(head);
    uint64_t headerSize = kShortHeaderSize;
    uint32_t first = in.GetU32();
    if (first == kLongFormMark) {
        const uint32_t word = in.GetU32();
        header->version = word & 0xFFFFu;
        header->flags = word >> 16;
        if (header->version >= kFirstUnreadVersion) return Corrupt(KT_ERR_WD2_VERSION, "file version not read");
        headerSize = header->version == kIdentityVersion ? kHeaderReadSize : kLongHeaderSize;
        first = in.GetU32();
    }
    header->codeOffset = first;
    header->tableOffset = in.GetU32();
    header->recordOffset = in.GetU32();
    header->pluginOffset = in.GetU32();
    if (header->version == kIdentityVersion) {
        // At most 8 characters; the ninth byte always ends the text.
        in.CopyBytes(header->identity, KT_OVD_IDENTITY_SIZE - 1);
        header->identity[KT_OVD_IDENTITY_SIZE - 1] = '\0';
    }
    if (!in.Ok()) return Corrupt(KT_ERR_READ_SEEK, "header cut short");
    // The parts follow one another in the order of the header; the record
    // area holds at least a byte and the plugin block lies after the header.
    if (header->codeOffset < headerSize || header->tableOffset < header->codeOffset ||
        header->recordOffset < header->tableOffset || header->recordOffset >= fileSize) {
        return Corrupt(KT_ERR_READ_SEEK, "header offsets out of order or past the file");
    }
    if (header->pluginOffset != 0 && (header->pluginOffset < headerSize || header->pluginOffset >= fileSize)) {
        return Corrupt(KT_ERR_READ_SEEK, "plugin data offset past the file");
    }
    return KT_OK;
}

StatusCode ParseCodeArea(std::span<const uint8_t> area, std::string_view *code, std::string_view *name) {
    ByteReader in(area);
    *code = in.GetCString();
    *name = in.AtEnd() && in.Ok() ? std::string_view() : in.GetCString();
    if (!in.Ok()) return Corrupt(KT_ERR_READ_SEEK, "code area without its terminators");
    // Two stored codes are read under other names (whole codes only).
    if (*code == "AUSGCCD") {
        *code = "AUSGCD";
    } else if (*code == "AUSGHSE") {
        *code = "AUSGHS";
    }
    return KT_OK;
}

}  // namespace kt::overlay
