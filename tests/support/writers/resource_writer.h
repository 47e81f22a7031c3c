// Writer of language resource files for fixtures, benchmarks and the build's
// own language file.
//
// Byte layout written (little-endian):
//   file header, 92 bytes:   "KTResource\r\n" | 32 zero bytes | title, NUL-
//                            padded to 32 | u32 offset of the first module
//                            (0 without modules) | 12 zero bytes
//   then each module in the order added, one after the other:
//   module header, 74 bytes: u32 offset of the next module (0 for the last) |
//                            name, NUL-padded to 32 | owner, NUL-padded to
//                            32 | u16 kind | 4 zero bytes
//   module body:             u16 count | kind 1: count x i16 codes |
//                            count x u32 offsets of the texts from the body's
//                            start | the texts in order, each a u16 length
//                            and its bytes
// Title, names and owners keep at most 31 characters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kt::test {

class ResourceWriter {
public:
    explicit ResourceWriter(std::string title = "English") : title_(std::move(title)) {}

    void SetTitle(std::string title) { title_ = std::move(title); }

    // A module of texts by number: texts[n] is text number n.
    ResourceWriter &AddNumbered(std::string name, std::string owner, std::vector<std::string> texts);
    // A module of texts by code, entries in the order given (a code may
    // repeat; the reader takes its first entry).
    ResourceWriter &AddCoded(std::string name, std::string owner,
                             std::vector<std::pair<int16_t, std::string>> entries);

    // The file's bytes. Throws std::invalid_argument for a module of more
    // than 65535 texts or a text longer than 65535 bytes.
    std::vector<uint8_t> Build() const;
    // Build() written to path; false when the file cannot be written.
    bool WriteFile(const std::string &path) const;

private:
    struct Module {
        std::string name;
        std::string owner;
        uint16_t kind;
        std::vector<int16_t> codes;  // kind 1 only
        std::vector<std::string> texts;
    };

    std::string title_;
    std::vector<Module> modules_;
};

}  // namespace kt::test
