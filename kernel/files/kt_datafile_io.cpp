// The exported functions of the data-file ini blocks: each runs the block
// algorithm over an open file of the file layer.
#include "kernel/files/kt_datafile_internal.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

using kt::datafile::HandleBlockFile;

extern "C" {

// Connects the exported ini functions to the block algorithms by wrapping the file handle in a
// HandleBlockFile for the length of one call; the wrapper does not close the file. The variants
// without a HINI work on the shared gtIniEnv. Tail blocks go through LoadTailBlock and
// SaveTailBlock, head blocks through ReadHeadBlock and WriteHeadBlock.
KT_API StatusCode KTFileLoadIniEx(HINI hIni, const char *, int hFile, uint64_t *pqwStart) {
    if (hIni == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTFileLoadIniEx", 1);
    HandleBlockFile file(hFile);
    return kt::datafile::LoadTailBlock(file, hIni, pqwStart);
}

KT_API StatusCode KTFileLoadIni(const char *psName, int hFile, uint64_t *pqwStart) {
    return KTFileLoadIniEx(&gtIniEnv, psName, hFile, pqwStart);
}

// Unlike its neighbours, a null hIni gives the status here without signalling an error.
KT_API StatusCode KTFileSaveIniEx(HINI hIni, int hFile, uint64_t qwRoom) {
    if (hIni == nullptr) return KT_ERR_NO_MEMORY;
    HandleBlockFile file(hFile);
    return kt::datafile::SaveTailBlock(file, hIni, qwRoom);
}

KT_API StatusCode KTFileSaveIni(int hFile, uint64_t qwRoom) { return KTFileSaveIniEx(&gtIniEnv, hFile, qwRoom); }

KT_API StatusCode SeekIniTail(int hFile, uint64_t qwSize, uint64_t *pqwPosition) {
    // Starts at 0, the value that stands for no trailer.
    uint64_t position = 0;
    HandleBlockFile file(hFile);
    StatusCode status = kt::datafile::SeekTrailer(file, qwSize, &position);
    if (pqwPosition != nullptr) *pqwPosition = position;
    return status;
}

// This can also write: with IniReserve 512 in a file of 300 bytes, ReadHeadBlock appends 212
// blanks and gives 512 as the start.
KT_API StatusCode KTFileReadIniEx(HINI hIni, int hFile, const char *psSection, uint64_t *pqwStart) {
    if (hIni == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTFileReadIniEx", 1);
    HandleBlockFile file(hFile);
    return kt::datafile::ReadHeadBlock(file, hIni, psSection, pqwStart);
}

KT_API StatusCode KTFileReadIni(int hFile, const char *psSection, uint64_t *pqwStart) {
    return KTFileReadIniEx(&gtIniEnv, hFile, psSection, pqwStart);
}

// qwReserve is only the fallback for a block without an IniReserve entry.
KT_API StatusCode KTFileWriteIniEx(HINI hIni, int hFile, uint64_t qwReserve) {
    if (hIni == nullptr) return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "KTFileWriteIniEx", 1);
    HandleBlockFile file(hFile);
    return kt::datafile::WriteHeadBlock(file, hIni, qwReserve);
}

KT_API StatusCode KTFileWriteIni(int hFile, uint64_t qwReserve) { return KTFileWriteIniEx(&gtIniEnv, hFile, qwReserve); }

}  // extern "C"
