// Builds and answers the key-name index of an ini text (cdf_key_index.h).
// The names of all key lines of the text, from every section, are kept as a
// sorted array of 64-bit hashes of their upper-case form (the folding that
// the ini layer compares keys with), in one block of the kernel's
// allocator.
#include "countrydata/cdf_key_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {

struct KeyIndex {
    const IniEnv *env;     // the environment indexed
    const char *text;      // its text buffer and length when indexed
    uint64_t length;
    uint64_t count;        // hashes that follow the record
};

namespace {

// The longest key the ini layer looks up; longer key lines never match.
constexpr size_t kKeyMax = KT_INI_PREFIX_SIZE - 1;

constexpr uint64_t kHashStart = 14695981039346656037ull;
constexpr uint64_t kHashPrime = 1099511628211ull;

// Continues the hash over text folded through gachAnsiUpperCase.
uint64_t HashFolded(uint64_t hash, std::string_view text) {
    for (const char c : text) {
        hash ^= gachAnsiUpperCase[static_cast<unsigned char>(c)];
        hash *= kHashPrime;
    }
    return hash;
}

uint64_t *Hashes(KeyIndex *index) { return reinterpret_cast<uint64_t *>(index + 1); }
const uint64_t *Hashes(const KeyIndex *index) { return reinterpret_cast<const uint64_t *>(index + 1); }

// Calls visit with the name of every key line of the text that the ini
// layer could match (the part before the line's first '='; at most kKeyMax
// characters).
template <typename Visit>
void ForEachKeyName(std::string_view text, Visit visit) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        const size_t eol = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = text.substr(pos, eol - pos);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos && equals <= kKeyMax) visit(line.substr(0, equals));
        pos = eol + 1;
    }
}

bool Holds(const KeyIndex *index, uint64_t hash) {
    const uint64_t *begin = Hashes(index);
    return std::binary_search(begin, begin + index->count, hash);
}

// The hash of prefix followed by key, cut to kKeyMax characters as the ini
// layer cuts the name it looks up.
uint64_t NameHash(std::string_view prefix, std::string_view key) {
    prefix = prefix.substr(0, kKeyMax);
    key = key.substr(0, kKeyMax - prefix.size());
    return HashFolded(HashFolded(kHashStart, prefix), key);
}

}  // namespace

StatusCode BuildKeyIndex(const IniEnv *env, KeyIndex **out) {
    *out = nullptr;
    const std::string_view text = env->psText != nullptr
                                      ? std::string_view(env->psText, static_cast<size_t>(env->qwTextLength))
                                      : std::string_view();
    uint64_t count = 0;
    ForEachKeyName(text, [&count](std::string_view) { ++count; });

    void *block = _AllocFixed(0, sizeof(KeyIndex) + count * sizeof(uint64_t));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Indexing country data keys", 1);
    KeyIndex *index = new (block) KeyIndex{env, env->psText, env->qwTextLength, 0};
    uint64_t *hashes = Hashes(index);
    ForEachKeyName(text, [&](std::string_view name) { hashes[index->count++] = HashFolded(kHashStart, name); });
    std::sort(hashes, hashes + index->count);
    index->count = static_cast<uint64_t>(std::unique(hashes, hashes + index->count) - hashes);
    *out = index;
    return KT_OK;
}

KeyIndex *DeleteKeyIndex(KeyIndex *index) {
    if (index != nullptr) {
        std::destroy_at(index);
        KTFreeFixed(index);
    }
    return nullptr;
}

bool MayHoldKey(const KeyIndex *index, const IniEnv *env, const char *key) {
    if (index == nullptr || env != index->env || env->psText != index->text || env->qwTextLength != index->length) {
        return true;
    }
    if (key == nullptr) return false;  // the ini layer finds no key without a name
    const std::string_view prefix(env->sKeyPrefix, strnlen(env->sKeyPrefix, sizeof env->sKeyPrefix));
    const std::string_view name(key);
    if (Holds(index, NameHash(prefix, name))) return true;
    return !prefix.empty() && (env->dwMode & KT_INI_PLAIN_KEY) != 0 && Holds(index, NameHash({}, name));
}

}  // namespace kt::cdf
