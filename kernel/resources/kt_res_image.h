// One language file held in memory: its bytes, its header, its chain of
// modules (walked once when the image is made) and, per module of texts by
// code, an index of its codes built on the module's first lookup. Lookups
// are served from memory and never read outside the file's bytes.
//
// An image is not locked: the process-wide one is used under ghResourceLock,
// a temporary one by its own thread only.
#ifndef KT_RES_IMAGE_H
#define KT_RES_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/resources/kt_res_format.h"

namespace kt::res {

enum class TextStatus {
    kFound,        // the text is there
    kMissing,      // no such module, number or code: no error
    kFailed,       // the module or text is damaged, or the handle names no module
    kUnavailable,  // no language file could be opened
};

class ResourceImage {
public:
    struct Module {
        ModuleHeader header;
        uint32_t body;  // the module's handle
    };

    // Takes the bytes of a file. Null with fault kShort or kMagic when the
    // header is refused. A damaged module chain is no fault: the chain ends
    // at the damage. May throw std::bad_alloc.
    static std::unique_ptr<ResourceImage> Create(std::vector<uint8_t> bytes, HeaderFault &fault);

    const FileHeader &Header() const { return header_; }
    // The modules reached along the chain, in chain order.
    std::span<const Module> Modules() const { return modules_; }
    // The first module of the chain with exactly this name, or null when
    // the chain ends (or breaks) before one.
    const Module *FindModule(std::string_view name) const;

    // Text number of a module of texts by number (body = its handle). A
    // number beyond the module's count, or a module of another kind, gives
    // kMissing.
    TextStatus TextByNumber(uint32_t body, uint32_t number, std::string_view &text) const;
    // The text of the first entry of the code in a module of texts by code.
    // A code that is not there (or is no 16-bit code), or a module of
    // another kind, gives kMissing.
    TextStatus TextByCode(uint32_t body, int code, std::string_view &text);

private:
    struct CodeIndex {
        bool built = false;
        // (code, position) sorted by code, the first position of each code.
        std::vector<std::pair<int16_t, uint16_t>> entries;
    };

    explicit ResourceImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void WalkChain();
    // Index into modules_ of the module whose body is `body`, or -1.
    ptrdiff_t ModuleIndexOf(uint32_t body) const;
    // The text whose offset is the u32 at `entry` (a position in the file)
    // counted from the module's body.
    TextStatus TextAtEntry(uint32_t body, uint64_t entry, std::string_view &text) const;
    bool BuildCodeIndex(const Module &module, CodeIndex &index);

    std::vector<uint8_t> bytes_;
    FileHeader header_{};
    std::vector<Module> modules_;
    std::vector<std::pair<uint32_t, uint32_t>> byBody_;  // (body, index into modules_), sorted
    std::vector<CodeIndex> codes_;                       // parallel to modules_
};

}  // namespace kt::res

#endif
