// A language file held in memory: the module chain and the lookups of texts
// by number and by code.
#include "kernel/resources/kt_res_image.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_set>

#include "kernel/log/kt_no_memory.h"

namespace kt::res {

std::unique_ptr<ResourceImage> ResourceImage::Create(std::vector<uint8_t> bytes, HeaderFault &fault) {
    FileHeader header{};
    fault = ParseFileHeader(bytes, header);
    if (fault != HeaderFault::kNone) return nullptr;
    std::unique_ptr<ResourceImage> image(new ResourceImage(std::move(bytes)));
    image->header_ = header;
    image->WalkChain();
    return image;
}

// Follows the chain from the first module. It ends at an offset of 0, and
// also at a header that does not fit the file, at an offset seen before (a
// loop) and at a body position that would not fit a handle.
void ResourceImage::WalkChain() {
    std::unordered_set<uint32_t> seen;
    uint32_t offset = header_.firstModule;
    while (offset != 0) {
        if (!seen.insert(offset).second) {
            Corrupt("module chain: loop");
            break;
        }
        const uint64_t body = uint64_t{offset} + kModuleHeaderSize;
        if (body >= 0xFFFFFFFFu) {
            Corrupt("module chain: offset too large");
            break;
        }
        ByteReader reader(bytes_.data(), bytes_.size());
        if (!reader.Seek(offset)) {
            Corrupt("module chain: offset past the end");
            break;
        }
        Module module{};
        if (!ParseModuleHeader(reader, module.header)) break;
        module.body = static_cast<uint32_t>(body);
        modules_.push_back(module);
        offset = module.header.next;
    }
    byBody_.reserve(modules_.size());
    for (size_t i = 0; i < modules_.size(); ++i) byBody_.emplace_back(modules_[i].body, static_cast<uint32_t>(i));
    std::sort(byBody_.begin(), byBody_.end());
    codes_.resize(modules_.size());
}

const ResourceImage::Module *ResourceImage::FindModule(std::string_view name) const {
    for (const Module &module : modules_) {
        if (name == module.header.name) return &module;
    }
    return nullptr;
}

ptrdiff_t ResourceImage::ModuleIndexOf(uint32_t body) const {
    auto it = std::lower_bound(byBody_.begin(), byBody_.end(), std::make_pair(body, uint32_t{0}));
    if (it == byBody_.end() || it->first != body) return -1;
    return static_cast<ptrdiff_t>(it->second);
}

TextStatus ResourceImage::TextAtEntry(uint32_t body, uint64_t entry, std::string_view &text) const {
    ByteReader reader(bytes_.data(), bytes_.size());
    if (entry > bytes_.size() || !reader.Seek(static_cast<size_t>(entry))) {
        Corrupt("text offsets: past the end of the file");
        return TextStatus::kFailed;
    }
    const uint32_t offset = reader.GetU32();
    if (!reader.Ok()) {
        Corrupt("text offsets: past the end of the file");
        return TextStatus::kFailed;
    }
    const uint64_t position = uint64_t{body} + offset;
    if (position > bytes_.size() || !reader.Seek(static_cast<size_t>(position))) {
        Corrupt("text: offset past the end of the file");
        return TextStatus::kFailed;
    }
    return ParseText(reader, text) ? TextStatus::kFound : TextStatus::kFailed;
}

TextStatus ResourceImage::TextByNumber(uint32_t body, uint32_t number, std::string_view &text) const {
    const ptrdiff_t index = ModuleIndexOf(body);
    if (index < 0) return Corrupt("handle: no module there"), TextStatus::kFailed;
    const Module &module = modules_[static_cast<size_t>(index)];
    if (module.header.kind != kKindNumber) return TextStatus::kMissing;
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.Seek(body);
    const uint16_t count = reader.GetU16();
    if (!reader.Ok()) return Corrupt("module body: count past the end"), TextStatus::kFailed;
    if (number >= count) return TextStatus::kMissing;
    return TextAtEntry(body, uint64_t{body} + 2 + uint64_t{4} * number, text);
}

// Reads the codes that lie inside the file; codes beyond its end cannot be
// found, as their texts' offsets lie beyond it too.
bool ResourceImage::BuildCodeIndex(const Module &module, CodeIndex &index) {
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.Seek(module.body);
    const uint16_t count = reader.GetU16();
    if (!reader.Ok()) {
        Corrupt("module body: count past the end");
        return false;
    }
    std::vector<std::pair<int16_t, uint16_t>> entries;
    entries.reserve(std::min<size_t>(count, reader.Remaining() / 2));
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t code = reader.GetI16();
        if (!reader.Ok()) {
            Corrupt("module body: codes past the end");
            break;
        }
        entries.emplace_back(code, static_cast<uint16_t>(i));
    }
    // Stable, so that the first position of each code leads its run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto &a, const auto &b) { return a.first == b.first; }),
                  entries.end());
    index.entries = std::move(entries);
    index.built = true;
    return true;
}

TextStatus ResourceImage::TextByCode(uint32_t body, int code, std::string_view &text) {
    const ptrdiff_t index = ModuleIndexOf(body);
    if (index < 0) return Corrupt("handle: no module there"), TextStatus::kFailed;
    const Module &module = modules_[static_cast<size_t>(index)];
    if (module.header.kind != kKindCode) return TextStatus::kMissing;
    if (code < std::numeric_limits<int16_t>::min() || code > std::numeric_limits<int16_t>::max()) {
        return TextStatus::kMissing;
    }
    CodeIndex &codes = codes_[static_cast<size_t>(index)];
    // Without memory for the index the text is not found either.
    bool indexed = codes.built;
    if (!indexed) kt::NoMemoryStatus([&] { indexed = BuildCodeIndex(module, codes); });
    if (!indexed) return TextStatus::kFailed;
    const int16_t wanted = static_cast<int16_t>(code);
    auto it = std::lower_bound(codes.entries.begin(), codes.entries.end(), wanted,
                               [](const auto &entry, int16_t value) { return entry.first < value; });
    if (it == codes.entries.end() || it->first != wanted) return TextStatus::kMissing;
    // The count was read when the index was built, so it is inside the file.
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.Seek(body);
    const uint64_t count = reader.GetU16();
    const uint64_t entry = uint64_t{body} + 2 + 2 * count + uint64_t{4} * it->second;
    return TextAtEntry(body, entry, text);
}

}  // namespace kt::res
