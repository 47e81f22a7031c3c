// What the reader offers its data plugins: the reader's language and the
// reading of a set's plugin data block.
#include "kernel/strings/kt_bytes.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_table.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {

// Gives plugins the language of a set's reader and an allocated copy of its length-prefixed data
// block. ReadPluginDataBlock clears its outputs first and sets them only on success, so after an
// error the caller has nothing to free.
const char *ReaderLanguage(const OverlayDataSet *set) {
    return set == nullptr || set->ptReader == nullptr ? nullptr : set->ptReader->psLanguage;
}

StatusCode ReadPluginDataBlock(OverlayDataSet *set, uint8_t **block, uint64_t *size) {
    *block = nullptr;
    *size = 0;
    if (set->qwPluginDataOffset == 0) return KT_ERR_WD2_NO_PLUGIN_DATA;
    uint8_t sizeBytes[4];
    const uint64_t offset = set->qwPluginDataOffset;
    if (offset > set->qwFileSize || set->qwFileSize - offset < sizeof sizeBytes) {
        return Corrupt(KT_ERR_READ_SEEK, "plugin data block past the end of the file");
    }
    StatusCode status = KTFileSeekRead(set->hFile, offset, sizeBytes, sizeof sizeBytes);
    if (status != KT_OK) return status;
    const uint64_t length = ByteReader(sizeBytes, sizeof sizeBytes).GetU32();
    // The check above keeps this subtraction from wrapping. With a file of 100 bytes and offset
    // 90, 6 bytes remain: a length of 6 passes, 7 fails.
    if (set->qwFileSize - offset - sizeof sizeBytes < length) {
        return Corrupt(KT_ERR_READ_SEEK, "plugin data block past the end of the file");
    }
    auto *bytes = static_cast<uint8_t *>(_AllocFixed(0, length));
    if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate the plugin data", 1);
    // Takes no offset: it continues where the read of the size bytes ended, so nothing may move
    // the handle in between.
    status = KTFileRead(set->hFile, bytes, length);
    if (status != KT_OK) {
        KTFreeFixed(bytes);
        return status;
    }
    *block = bytes;
    *size = length;
    return KT_OK;
}

}  // namespace kt::overlay
