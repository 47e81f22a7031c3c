// Reads arbitrary bytes as an additional data set file beside a fixed small
// main data set: opens it with request code 17 and walks every object below
// the root with the moves, building the LLD of each and asking the set
// requests and tests about it; then prepares a leaf scan, removes
// subordinate positions, searches the block index at offsets the input
// chooses and deletes the set. Any input must give statuses: no read
// outside the file's bytes, no crash, nothing left allocated.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "datastore/ads/store_ads.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/images/store_shared_images.h"
#include "datastore/store_string_buffer.h"
#include "datastore/tree/store_tree.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_general.h"
#include "kt_store.h"

namespace fuzz_ads {

// The main data set (written by the disabled test AdsSeeds.DISABLED_Write,
// which also writes the seeds of the corpus below its objects):
//   root / place LONDON / street HIGH / premises 1 and 2
//                       / street ELM / organisation ACME / premise 3
// The dictionary also serves as fz.tpx, the dictionary of a set whose own
// is not inside its file.
const uint8_t kMainTree[] = {
    0x2d, 0x20, 0x0c, 0x29, 0x01, 0xf8, 0x00, 0x24, 0x08, 0x02, 0xe0, 0x10, 0xc0, 0xb6, 0x02, 0xc1,
    0x1e, 0x03, 0x24, 0x1f, 0xe0, 0x40, 0x10, 0x27, 0x81, 0x40, 0xc0, 0x9e, 0x06,
};
const uint8_t kMainDictionary[] = {
    0x64, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x01, 0x00, 0x00,
    0x64, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x80, 0x4c, 0x4f, 0x4e, 0x44, 0x4f, 0x4e, 0x06, 0x80, 0x48, 0x49, 0x47, 0x48, 0x03, 0x80,
    0x31, 0x03, 0x80, 0x32, 0x05, 0x80, 0x45, 0x4c, 0x4d, 0x06, 0x80, 0x41, 0x43, 0x4d, 0x45, 0x03,
    0x80, 0x33, 0x07, 0x80, 0x53, 0x4d, 0x49, 0x54, 0x48, 0x06, 0x80, 0x4e, 0x4f, 0x54, 0x45, 0x03,
    0x80, 0x35, 0x06, 0x80, 0x46, 0x4c, 0x41, 0x54, 0xf5, 0x78, 0x2b, 0x6d, 0xfd, 0x78, 0x2b, 0x6d,
    0xfb, 0x78, 0x2b, 0x6d, 0xe4, 0x78, 0x2b, 0x6d, 0xe1, 0x78, 0x2b, 0x6d, 0xec, 0x78, 0x2b, 0x6d,
    0xea, 0x78, 0x2b, 0x6d, 0xd7, 0x78, 0x2b, 0x6d, 0xdc, 0x78, 0x2b, 0x6d, 0xda, 0x78, 0x2b, 0x6d,
    0xc7, 0x78, 0x2b, 0x6d,
};

constexpr int kMaxVisits = 256;
constexpr uint32_t kListed = 30;

char gDir[kt::fuzz::kTempPatternSize];
std::string gDirectory;
kt::store::DtsImage gTree;
kt::store::MutTable gDictionary;
kt::store::StoreInstance gStore;
kt::store::StoreInstance *gInstance = nullptr;

bool WriteFile(const std::string &path, const uint8_t *data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

LL2Request Request(uint32_t code, void *instance) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = 5;
    request.dwFunction = code;
    request.pvInstance = instance;
    return request;
}

StatusCode Run(LL2Request &request) {
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode Move(uint32_t code, uint64_t position = 0) {
    LL2Request request = Request(code, gInstance);
    KT_LL2_SLOT(&request, 5) = position;
    return Run(request);
}

// The directory, with whatever the library wrote into it, is removed when
// the process ends.
void RemoveDirectory() {
    if (gDirectory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
}

// An instance over the main data set as the open request builds it, made
// by hand so that the tree is served from its image in memory; set files
// are looked for in the directory.
bool OpenMain() {
    kt::fuzz::TempPattern(gDir, "ads.");
    if (mkdtemp(gDir) == nullptr) return false;
    gDirectory = gDir;
    atexit(RemoveDirectory);
    const std::string dictionary = gDirectory + "/main.tpx";
    if (!WriteFile(dictionary, kMainDictionary, sizeof kMainDictionary) ||
        !WriteFile(gDirectory + "/fz.tpx", kMainDictionary, sizeof kMainDictionary)) {
        return false;
    }
    const int fd = open(dictionary.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool loaded = kt::store::LoadTpxImage(&gDictionary, fd, 2) == KT_OK;
    close(fd);
    gDictionary.hFile = -1;
    if (!loaded || kt::store::SetupAlias(&gDictionary.tAlias, gDictionary.pbyAlias, gDictionary.qwAliasSize) != KT_OK) {
        return false;
    }
    std::snprintf(gTree.sDirectory, sizeof gTree.sDirectory, "%s", gDir);
    gStore.ptDts = &gTree;
    gStore.ptDict = &gDictionary;
    kt::store::InitialiseDataCache(&gStore.tDataCache, -1, kMainTree, sizeof kMainTree, gDictionary.qwTreeSize, 0);
    if (kt::store::StringBuffer_Init(&gStore.tTagText, kt::store::kTagTextCapacity) != KT_OK) return false;
    gInstance = &gStore;
    return true;
}

// What the store asks of the sets about the current object.
void Examine(uint64_t *listed, uint32_t *count) {
    const kt::store::CacheObject *current = gInstance->ptStack;
    if (current == nullptr) return;
    if (*count < kListed) listed[(*count)++] = current->qwPos;
    LL2Request lld = Request(KT_LL2_GET_LLD, gInstance);
    Run(lld);
    LL2Request info = Request(KT_LL2_ADS_OBJECT_INFO, gInstance);
    Run(info);
    LL2Request childSets = Request(KT_LL2_ADS_CHILD_SET, gInstance);
    KT_LL2_SLOT(&childSets, 5) = current->qwPos;
    Run(childSets);
    int32_t flag = 0;
    kt::store::IsAdsLeaf(gInstance, current, &flag);
    kt::store::AdsIsObjectConnected(gInstance, current, KT_OBJ_PERSON, &flag);
}

// Visits the objects reachable by first-child and next-sibling moves.
void Walk(uint64_t *listed, uint32_t *count) {
    if (Move(KT_LL2_POSITION, 0) != KT_OK) return;
    bool more = true;
    for (int visits = 0; more && visits < kMaxVisits; ++visits) {
        Examine(listed, count);
        if (Move(KT_LL2_CHILD) == KT_OK) continue;
        while (more && Move(KT_LL2_NEXT) != KT_OK) more = Move(KT_LL2_PARENT) == KT_OK;
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!OpenMain()) gInstance = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gInstance == nullptr || !WriteFile(gDirectory + "/fz.ads", data, size)) return 0;
    kt::store::AdsRecord *record = nullptr;
    LL2Request add = Request(KT_LL2_ADS_ADD, gInstance);
    KT_LL2_SLOT(&add, 5) = reinterpret_cast<uint64_t>("fz");
    KT_LL2_SLOT(&add, 6) = reinterpret_cast<uint64_t>(&record);
    if (Run(add) != KT_OK) {
        if (gInstance->ptAdsChain != nullptr) __builtin_trap();  // a failed add leaves no set
        return 0;
    }

    uint64_t listed[kListed] = {};
    uint32_t count = 0;
    Walk(listed, &count);
    LL2Request sets = Request(KT_LL2_ADS_INFO, gInstance);
    Run(sets);
    LL2Request flags = Request(KT_LL2_ADS_FLAGS, gInstance);
    Run(flags);
    kt::store::AdsPrepareScanLeaf(gInstance, 0, sizeof kMainTree);
    LL2Request remove = Request(KT_LL2_REMOVE_SUBORDINATES, gInstance);
    KT_LL2_SLOT(&remove, 5) = count;
    KT_LL2_SLOT(&remove, 6) = reinterpret_cast<uint64_t>(listed);
    Run(remove);
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
        uint64_t start = 0, end = 0, parent = 0;
        kt::store::LookupDeltaAds(record, (static_cast<uint64_t>(data[i]) << 8) | data[i + 1], &start, &end, &parent);
        kt::store::LookupDeltaDts(record, data[i], kt::store::kAdsNone, &start, &end);
    }

    LL2Request drop = Request(KT_LL2_ADS_DELETE, record);
    Run(drop);
    if (gInstance->ptAdsChain != nullptr) __builtin_trap();
    kt::store::DestroyCacheChain(gInstance, gInstance->ptStack);
    gInstance->ptStack = nullptr;
    KTLL2_DestroyData(&gInstance->ptLLD);
    return 0;
}

}  // namespace fuzz_ads
