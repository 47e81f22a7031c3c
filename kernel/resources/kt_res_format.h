// The byte layout of the language resource file and pure readers of its
// parts over a memory view. Nothing here touches files, locks or globals.
//
// Layout (little-endian, offsets from the start of the file):
//   file header, 92 bytes:   magic "KTResource\r\n" (12) | reserved (32) |
//                            title, NUL-terminated (32) | u32 offset of the
//                            first module, 0 for none | reserved (12)
//   module header, 74 bytes: u32 offset of the next module, 0 for the last |
//                            name (32) | owner (32) | u16 kind | reserved (4)
//   module body (right after its header; offsets count from its start):
//                            u16 count | kind 1: count x i16 codes |
//                            count x u32 text offsets | texts, each a u16
//                            length and that many bytes
// Text fields of the headers are NUL-terminated; at most 31 characters of
// each are used, so a field without its NUL is still read within its bytes.
#ifndef KT_RES_FORMAT_H
#define KT_RES_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kernel/strings/kt_bytes.h"
#include "kt_base.h"

namespace kt::res {

inline constexpr size_t kFileHeaderSize = 92;
inline constexpr size_t kModuleHeaderSize = 74;
inline constexpr size_t kFieldSize = 32;       // title, name and owner fields
inline constexpr size_t kFieldMaxLength = 31;  // characters used of a field
inline constexpr std::string_view kMagic{"KTResource\r\n", 12};
inline constexpr uint16_t kKindNumber = 0;
inline constexpr uint16_t kKindCode = 1;

struct FileHeader {
    char title[kFieldSize];  // terminated
    uint32_t firstModule;    // 0: no module
};

struct ModuleHeader {
    uint32_t next;           // 0: the last module
    char name[kFieldSize];   // terminated
    char owner[kFieldSize];  // terminated, as stored
    uint16_t kind;
};

// Why a file header was refused.
enum class HeaderFault { kNone, kShort, kMagic };

// Reads the file header from the start of bytes. kShort when fewer than 92
// bytes are there, kMagic when the magic differs.
HeaderFault ParseFileHeader(std::span<const uint8_t> bytes, FileHeader &out);

// Reads a module header at the reader's position; false (out undefined)
// when the view ends within it.
bool ParseModuleHeader(ByteReader &reader, ModuleHeader &out);

// Reads a text (u16 length and its bytes) at the reader's position into a
// view of the reader's bytes; false when the view ends within it.
bool ParseText(ByteReader &reader, std::string_view &out);

// The status of every damaged part of a language file. Remembers where the
// damage was found (a constant text) for the calling thread, so that a fuzz
// finding or a failing test can tell the place; signals nothing, since it
// runs under ghResourceLock.
StatusCode Corrupt(const char *where);
// The place of the calling thread's last Corrupt(), or "" when none.
const char *LastCorruption();

}  // namespace kt::res

#endif
