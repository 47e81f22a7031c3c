// Writer of language resource files (layout in resource_writer.h).
#include "support/writers/resource_writer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "kernel/strings/kt_bytes.h"

namespace kt::test {
namespace {

// Collects modules in memory and serializes them in one pass. The add methods only append and
// return the writer for chaining; size limits are checked in Build, which fills in a forward
// offset once its target's position is known. Build leaves the writer unchanged, so it can be
// called again after more modules are added, and WriteFile stores its result.
constexpr size_t kFieldSize = 32;
constexpr size_t kFieldMaxLength = 31;
// 12 signature bytes + 32 zeros + 32 title + 4 offset + 12 zeros = 92, so the first module starts
// right behind the header.
constexpr size_t kFileHeaderSize = 92;

void PutField(ByteWriter &out, const std::string &text) {
    // Cutting at 31 leaves at least one NUL in the 32-byte field.
    const size_t length = std::min(text.size(), kFieldMaxLength);
    out.PutBytes(text.data(), length);
    for (size_t i = length; i < kFieldSize; ++i) out.PutU8(0);
}

void PutZeros(ByteWriter &out, size_t count) {
    for (size_t i = 0; i < count; ++i) out.PutU8(0);
}

uint16_t Count16(size_t count, const char *what) {
    if (count > 0xFFFF) throw std::invalid_argument(std::string(what) + " exceeds 65535");
    return static_cast<uint16_t>(count);
}

}  // namespace

ResourceWriter &ResourceWriter::AddNumbered(std::string name, std::string owner, std::vector<std::string> texts) {
    modules_.push_back(Module{std::move(name), std::move(owner), 0, {}, std::move(texts)});
    return *this;
}

ResourceWriter &ResourceWriter::AddCoded(std::string name, std::string owner,
                                         std::vector<std::pair<int16_t, std::string>> entries) {
    Module module{std::move(name), std::move(owner), 1, {}, {}};
    for (auto &[code, text] : entries) {
        module.codes.push_back(code);
        module.texts.push_back(std::move(text));
    }
    modules_.push_back(std::move(module));
    return *this;
}

std::vector<uint8_t> ResourceWriter::Build() const {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.PutBytes("KTResource\r\n", 12);
    PutZeros(out, 32);
    PutField(out, title_);
    const size_t firstModuleAt = out.Size();
    out.PutU32(modules_.empty() ? 0 : static_cast<uint32_t>(kFileHeaderSize));
    PutZeros(out, 12);

    size_t previousNextAt = firstModuleAt;
    for (size_t m = 0; m < modules_.size(); ++m) {
        const Module &module = modules_[m];
        // The previous module's next field was written as 0 and is patched only when another
        // module follows, so the last one keeps 0.
        if (m != 0) out.PatchU32(previousNextAt, static_cast<uint32_t>(out.Size()));
        previousNextAt = out.Size();
        out.PutU32(0);
        PutField(out, module.name);
        PutField(out, module.owner);
        out.PutU16(module.kind);
        PutZeros(out, 4);

        const size_t body = out.Size();
        const uint16_t count = Count16(module.texts.size(), "text count");
        out.PutU16(count);
        for (int16_t code : module.codes) out.PutU16(static_cast<uint16_t>(code));
        const size_t offsetsAt = out.Size();
        PutZeros(out, 4 * size_t{count});
        for (size_t i = 0; i < module.texts.size(); ++i) {
            // Offsets count from the body's start, at the count field. Numbered texts "AB" and "C"
            // get 10 (2 count bytes + 8 offset bytes) and 14 (10 + 2 length bytes + 2 text bytes).
            out.PatchU32(offsetsAt + 4 * i, static_cast<uint32_t>(out.Size() - body));
            out.PutU16(Count16(module.texts[i].size(), "text length"));
            out.PutBytes(module.texts[i].data(), module.texts[i].size());
        }
    }
    return bytes;
}

bool ResourceWriter::WriteFile(const std::string &path) const {
    const std::vector<uint8_t> bytes = Build();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write; it also reports data that
    // could not be flushed.
    return std::fclose(file) == 0 && written;
}

}  // namespace kt::test
