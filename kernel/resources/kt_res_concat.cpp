// Texts joined over several numbers: the pieces n, n+1, ... up to an empty
// piece or a piece ending in '~'.
#include <cstring>
#include <string_view>

#include "kernel/resources/kt_res_internal.h"

namespace {

// Copies a piece into room bytes (at least 2) as _ResStringX does: a piece
// that does not fit keeps room - 2 characters and a '~', which ends the
// joined text.
void CopyPiece(std::string_view piece, char *out, size_t room) {
    size_t length = piece.size();
    bool cut = false;
    if (length > room - 1) {
        length = room - 2;
        cut = true;
    }
    if (length != 0) std::memcpy(out, piece.data(), length);
    if (cut) out[length++] = '~';
    out[length] = '\0';
}

}  // namespace

// The pieces are read from one image, so a joined text never mixes two
// files. A full buffer ends the result as a cut piece does.
extern "C" KT_API char *_ResStringConcat(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return nullptr;
    psBuffer[0] = '\0';
    if (nSize < 2) return nullptr;
    if (xModule == 0 || xModule == KT_RES_NO_MODULE) return psBuffer;
    kt::res::ImageScope scope;
    kt::res::ResourceImage *image = scope.Image();
    if (image == nullptr) return psBuffer;

    char *out = psBuffer;
    size_t room = nSize;
    for (uint64_t number = dwNumber; room >= 2 && number <= UINT32_MAX; ++number) {
        std::string_view piece;
        const kt::res::TextStatus status = image->TextByNumber(xModule, static_cast<uint32_t>(number), piece);
        if (status == kt::res::TextStatus::kFailed) return nullptr;  // the pieces before it stay
        if (status != kt::res::TextStatus::kFound) break;
        CopyPiece(piece, out, room);
        const size_t length = std::strlen(out);
        if (length == 0) break;
        if (out[length - 1] == '~') {
            out[length - 1] = '\0';
            break;
        }
        out += length;
        room -= length;
    }
    return psBuffer;
}
