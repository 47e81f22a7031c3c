// The names data block and the string area of the names Overlay plugin
// (layout in ovd_plugin_names_internal.h).
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_names_internal.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

// Loads the names block into memory and reads single strings from the file on demand.
// LoadNamesBlock checks each size against the file before it reads, and hands over its local copy
// only when complete, so a failure leaves an empty block. ReadNamesString needs only stringsOffset
// from that block and puts a string together from its tail to its start.
constexpr uint64_t kNamesBlockWords = 4;
constexpr uint32_t kNamesShortHeader = 7;
constexpr uint32_t kNamesLongHeader = 11;
constexpr uint8_t kNamesFragmentPosition = 0x3F;
constexpr uint8_t kNamesFragmentLongHeader = 0x40;
constexpr uint8_t kNamesFragmentLast = 0x80;

}  // namespace

// The reset drops the freed table pointer, so a later use of the block cannot reach it.
void FreeNamesBlock(NamesBlock *block) {
    KTFreeFixed(block->table);
    *block = NamesBlock{};
}

// The block passed in must not own a table: it is overwritten here without being freed.
StatusCode LoadNamesBlock(const NamesFile &file, uint64_t offset, NamesBlock *block) {
    *block = NamesBlock{};
    if (offset == 0) return KT_ERR_WD2_NO_PLUGIN_DATA;
    uint8_t head[kNamesBlockWords * 4];
    if (offset > file.size || file.size - offset < sizeof head) {
        return Corrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "names block past the end of the file");
    }
    StatusCode status = KTFileSeekRead(file.handle, offset, head, sizeof head);
    if (status != KT_OK) return status;
    ByteReader in(head, sizeof head);
    NamesBlock loaded;
    loaded.treeOffset = in.GetU32();
    loaded.stringsOffset = in.GetU32();
    loaded.directWidth = in.GetU32();
    loaded.tableCount = in.GetU32();
    // The tree reader gathers a value in 32 bits, so a wider offset would lose its high bits.
    if (loaded.directWidth > kNamesMaxDirectWidth) {
        return Corrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "names block with a direct width above 32 bits");
    }
    // Computed in 64 bits, so no table count can overflow it; 1000 entries give 4026 bytes.
    const uint64_t rest = uint64_t{loaded.tableCount} * 4 + kNamesInitialCount;
    if (file.size - offset - sizeof head < rest) {
        return Corrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "names block past the end of the file");
    }
    auto *bytes = static_cast<uint8_t *>(_AllocFixed(0, rest));
    if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the names block", 1);
    status = KTFileSeekRead(file.handle, offset + sizeof head, bytes, rest);
    if (status == KT_OK && loaded.tableCount != 0) {
        loaded.table = static_cast<uint32_t *>(_AllocFixed(0, uint64_t{loaded.tableCount} * 4));
        if (loaded.table == nullptr) status = _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the names block", 1);
    }
    if (status == KT_OK) {
        ByteReader words(bytes, rest);
        // The words are converted one by one to host order; this leaves the reader at the
        // initials, which follow the table directly.
        for (uint32_t i = 0; i < loaded.tableCount; ++i) loaded.table[i] = words.GetU32();
        words.CopyBytes(loaded.initials, kNamesInitialCount);
        *block = loaded;
    } else {
        KTFreeFixed(loaded.table);
    }
    KTFreeFixed(bytes);
    return status;
}

bool ReadNamesString(const NamesFile &file, const NamesBlock &block, uint64_t o, NamesString *out) {
    NamesString built;
    uint64_t at = block.stringsOffset + o;
    uint32_t begin = 0;  // where the characters read so far begin
    bool first = true;
    for (;;) {
        uint8_t fragment[256];
        if (at >= file.size) return false;
        // A fragment's length is one byte, so 256 bytes hold a whole fragment in one read.
        const int64_t got = KTFileSeekReadAvail(file.handle, at, fragment, sizeof fragment);
        if (got < 2) return false;
        const uint32_t total = fragment[0];
        const uint8_t flags = fragment[1];
        const uint32_t header = (flags & kNamesFragmentLongHeader) != 0 ? kNamesLongHeader : kNamesShortHeader;
        if (total < header || static_cast<uint64_t>(got) < total) return false;
        const uint32_t position = flags & kNamesFragmentPosition;
        const uint32_t count = total - header;
        const uint8_t *characters = fragment + header;
        if (first) {
            // Needed because position can reach 63 and count 248, together more than text holds.
            if (position + count > kNamesMaxString) return false;
            std::memcpy(built.text + position, characters, count);
            built.length = position + count;
            first = false;
        } else {
            // A fragment may be empty (its position that of the one before).
            if (position > begin || position + count < begin) return false;
            // Copies only up to begin; surplus characters are ignored. If the first fragment
            // filled 20 to 29, one at position 0 with 22 characters supplies 20.
            std::memcpy(built.text + position, characters, begin - position);
        }
        begin = position;
        if (position == 0 || (flags & kNamesFragmentLast) != 0) break;
        // total is at least 7 here, so even empty fragments move on and the loop ends at the
        // file's end at the latest.
        at += total;
    }
    if (begin != 0) built.length = 0;  // not completed down to position 0
    built.text[built.length] = '\0';
    *out = built;
    return true;
}

}  // namespace kt::overlay
