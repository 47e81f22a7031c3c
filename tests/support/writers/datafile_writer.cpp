// Data files with ini blocks for tests and benchmarks.
#include "support/writers/datafile_writer.h"

#include <fstream>
#include <iterator>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"

namespace kt::test {
namespace {

// An environment holding a copy of text, closed at the end of its scope.
struct TextEnv {
    IniEnv env{};
    StatusCode status;
    explicit TextEnv(std::string_view text) {
        // The reset comes before the load because the destructor closes env whatever status
        // LoadText gives.
        kt::ini::ResetEnv(&env);
        status = kt::ini::LoadText(&env, text);
    }
    ~TextEnv() { KTIniCloseEx(&env); }
};

// An open file, closed at the end of its scope.
struct OpenFile {
    int handle = -1;
    StatusCode status;
    OpenFile(const std::string &path, uint64_t flags) {
        status = KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, flags, &handle);
    }
    ~OpenFile() { KTFileClose(handle); }
};

}  // namespace

StatusCode WriteTailBlockFile(const std::string &path, std::string_view payload, std::string_view iniText,
                              uint64_t room) {
    {
        // The inner scope closes this handle before SaveTailBlock opens the same path again. If
        // that later save fails, the file stays behind with its payload.
        OpenFile file(path, KT_FILE_READWRITE | KT_FILE_REPLACE);
        if (file.status != KT_OK) return file.status;
        StatusCode status = KTFileWrite(file.handle, payload.data(), payload.size());
        if (status != KT_OK) return status;
    }
    return SaveTailBlock(path, iniText, room);
}

StatusCode SaveTailBlock(const std::string &path, std::string_view iniText, uint64_t room) {
    TextEnv text(iniText);
    if (text.status != KT_OK) return text.status;
    // Opened without KT_FILE_REPLACE, since the payload already in the file has to survive. Being
    // declared after text, the file is closed before the environment.
    OpenFile file(path, KT_FILE_READWRITE);
    if (file.status != KT_OK) return file.status;
    return KTFileSaveIniEx(&text.env, file.handle, room);
}

StatusCode WriteHeadBlockFile(const std::string &path, std::string_view iniText, uint64_t reserve,
                              std::string_view payload) {
    // Loaded before the file is opened for replacement, so a text that fails to load leaves an
    // existing file as it was.
    TextEnv text(iniText);
    if (text.status != KT_OK) return text.status;
    OpenFile file(path, KT_FILE_READWRITE | KT_FILE_REPLACE);
    if (file.status != KT_OK) return file.status;
    StatusCode status = KTFileWriteIniEx(&text.env, file.handle, reserve);
    if (status != KT_OK) return status;
    // The payload's start is read from the file, not taken from reserve, because the text may set
    // its own IniReserve. With 4096 bytes in the file after the block, the payload starts at
    // offset 4096.
    const int64_t size = KTFileSize(file.handle);
    // A negative size must stop here: the cast below would turn -1 into a huge offset.
    if (size < 0) return KT_ERR_READ_SEEK;
    return KTFileSeekWrite(file.handle, static_cast<uint64_t>(size), payload.data(), payload.size());
}

std::string ReadFileBytes(const std::string &path) {
    // Stream buffer iterators copy blanks and line ends unchanged; on a failed open they are at
    // the end at once, giving an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kt::test
