// Builds data files for tests and benchmarks: a payload followed by a tail
// ini block, or a head ini block followed by a payload. The blocks are
// written by the kernel's own save functions (KTFileSaveIniEx,
// KTFileWriteIniEx), so the library must be started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kt_base.h"

namespace kt::test {

// Creates (or empties) path, writes payload and then iniText as the file's
// tail block with at least room bytes of text area. 0 or the first status.
StatusCode WriteTailBlockFile(const std::string &path, std::string_view payload, std::string_view iniText,
                              uint64_t room = 0);

// Saves iniText as the tail block of an existing file (replacing a block
// already there). 0 or the first status.
StatusCode SaveTailBlock(const std::string &path, std::string_view iniText, uint64_t room = 0);

// Creates (or empties) path and writes iniText as its head block of reserve
// bytes (unless the text names IniReserve itself), then the payload after
// the block. 0 or the first status.
StatusCode WriteHeadBlockFile(const std::string &path, std::string_view iniText, uint64_t reserve,
                              std::string_view payload);

// The whole contents of a file (empty when it cannot be read).
std::string ReadFileBytes(const std::string &path);

}  // namespace kt::test
