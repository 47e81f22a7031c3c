// Writing to the engine log: collecting text in the line buffer, and
// writing a piece of text enciphered to the log's file.
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kernel/log/kt_engine_log_internal.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_string.h"

namespace {

// Writes what the line buffer holds, if anything, and empties it, so that
// no text is written twice. Caller holds the log's lock.
void FlushLine(EngineLog *log) {
    if (log->sLine[0] == '\0') return;
    WriteEncrypted(log, log->sLine);
    log->sLine[0] = '\0';
}

}  // namespace

extern "C" KT_API int BufferLogs(char *psBuffer, const char *psText) {
    if (psBuffer == nullptr || psText == nullptr) return 0;
    const size_t held = strnlen(psBuffer, KT_ELG_TEXT_SIZE);
    const size_t added = std::strlen(psText);
    if (held >= KT_ELG_TEXT_SIZE || added > KT_ELG_TEXT_SIZE || held + added + 1 > KT_ELG_TEXT_SIZE - 1) return 0;
    KTStrCatMax(psBuffer, psText, KT_ELG_TEXT_SIZE);
    return 1;
}

// The piece is cut to 1023 characters and padded with NUL bytes up to the
// end of the block that holds its terminator; the blocks go to the file in
// one write, under the log's lock, so that pieces never interleave.
extern "C" KT_API StatusCode WriteEncrypted(EngineLog *ptLog, const char *psText) {
    if (ptLog == nullptr || psText == nullptr || ptLog->hFile < 0) return KT_OK;
    char piece[KT_ELG_TEXT_SIZE] = {};
    KTStrCpyMax(piece, psText, sizeof piece);
    const size_t length = std::strlen(piece);
    const size_t padded = (length + 1 + 7) / 8 * 8;

    uint8_t blocks[KT_ELG_TEXT_SIZE];
    kt::ByteReader reader(piece, padded);
    kt::FixedByteWriter writer(blocks, sizeof blocks);
    while (!reader.AtEnd()) {
        uint32_t block[2] = {reader.GetU32(), reader.GetU32()};
        Encipher(block, ptLog->adwKey);
        writer.PutU32(block[0]);
        writer.PutU32(block[1]);
    }
    _LockGrab(&ptLog->tLock);
    const StatusCode status = KTFileWrite(ptLog->hFile, blocks, writer.Position());
    _LockRelease(&ptLog->tLock);
    return status;
}

extern "C" KT_API void LogPrintEnc(EngineLog *ptLog, const char *psText) {
    if (ptLog == nullptr) return;
    if (ptLog->bEncryption == 0) {
        if (psText != nullptr) KTLogPrint(psText);
        return;
    }
    _LockGrab(&ptLog->tLock);
    if (psText == nullptr) {
        FlushLine(ptLog);
    } else if (BufferLogs(ptLog->sLine, psText) == 0) {
        FlushLine(ptLog);
        KTStrCpyMax(ptLog->sLine, psText, sizeof ptLog->sLine);
    }
    _LockRelease(&ptLog->tLock);
}
