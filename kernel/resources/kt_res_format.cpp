// Pure readers of the language resource file's header, module headers and
// texts over a memory view.
#include "kernel/resources/kt_res_format.h"

#include <cstring>

#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_kernel.h"

namespace kt::res {
namespace {

// Holds the pointer and not a copy, so the text passed to Corrupt must outlive it, as a string
// literal does.
thread_local const char *t_lastCorruption = "";

// Copies a fixed text field into a terminated buffer, at most 31 characters.
void TakeField(std::span<const uint8_t> field, char (&out)[kFieldSize]) {
    size_t length = 0;
    while (length < kFieldMaxLength && length < field.size() && field[length] != 0) ++length;
    if (length != 0) std::memcpy(out, field.data(), length);
    // A 32-byte field without a NUL stops the count at 31, so the terminator lands in the last
    // byte of out.
    out[length] = '\0';
}

}  // namespace

HeaderFault ParseFileHeader(std::span<const uint8_t> bytes, FileHeader &out) {
    ByteReader reader(bytes);
    std::span<const uint8_t> magic = reader.GetBytes(kMagic.size());
    reader.Skip(32);
    std::span<const uint8_t> title = reader.GetBytes(kFieldSize);
    out.firstModule = reader.GetU32();
    // The reserved tail must be there too: 12 + 32 + 32 + 4 + 12 = 92, so 91 bytes are refused as
    // short.
    reader.Skip(12);
    // Must come before the memcmp, which reads the full magic length from the view.
    if (!reader.Ok()) return Corrupt("file header: short"), HeaderFault::kShort;
    if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0) {
        return Corrupt("file header: magic"), HeaderFault::kMagic;
    }
    // Set only on success, whereas firstModule is already written when the magic differs.
    TakeField(title, out.title);
    return HeaderFault::kNone;
}

bool ParseModuleHeader(ByteReader &reader, ModuleHeader &out) {
    out.next = reader.GetU32();
    std::span<const uint8_t> name = reader.GetBytes(kFieldSize);
    std::span<const uint8_t> owner = reader.GetBytes(kFieldSize);
    out.kind = reader.GetU16();
    // Leaves the reader at the module body, 4 + 32 + 32 + 2 + 4 = 74 bytes on.
    reader.Skip(4);
    if (!reader.Ok()) return Corrupt("module header: short"), false;
    TakeField(name, out.name);
    TakeField(owner, out.owner);
    return true;
}

bool ParseText(ByteReader &reader, std::string_view &out) {
    const uint16_t length = reader.GetU16();
    std::span<const uint8_t> bytes = reader.GetBytes(length);
    if (!reader.Ok()) return Corrupt("text: past the end of the file"), false;
    out = std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return true;
}

StatusCode Corrupt(const char *where) {
    t_lastCorruption = where;
    return DataCorrupt(KT_ERR_RESOURCE_FILE, where);
}

// A later successful parse does not clear the place.
const char *LastCorruption() { return t_lastCorruption; }

}  // namespace kt::res
