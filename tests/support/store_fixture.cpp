// Data sets on disk and store instances for tests.
#include "support/store_fixture.h"

#include <algorithm>

#include "kt_memory.h"

namespace kt::test {

// Closes what the test left open before the base class tears down the kernel. The request gets the
// address of the loop's copy of the pointer, so the list itself is not written to while it is
// walked.
void StoreTest::TearDown() {
    for (store::StoreInstance *instance : open_) {
        LL2Request close = Request(KT_LL2_CLOSE, &instance);
        KTLL2Access(&close);
    }
    open_.clear();
    KernelTest::TearDown();
}

void StoreTest::WriteDataSet(TreeWriter &tree, DictionaryWriter &dictionary, const std::string &base) {
    const std::vector<uint8_t> treeBytes = tree.Build();
    const std::vector<uint8_t> dictBytes = dictionary.Build();
    // Building the strings from iterator ranges keeps zero bytes in the binary data, where a C
    // string would end at the first one.
    dir_.WriteFile(base + ".dts", std::string(treeBytes.begin(), treeBytes.end()));
    dir_.WriteFile(base + ".tpx", std::string(dictBytes.begin(), dictBytes.end()));
}

StatusCode StoreTest::Open(store::StoreInstance **instance, const OpenOptions &options, const std::string &base) {
    *instance = nullptr;
    // The slots carry raw character pointers, so this named string must live until Run returns; a
    // temporary would leave slot 7 dangling.
    const std::string dir = dir_.path() + "/";
    LL2Request open = Request(KT_LL2_OPEN, instance, {}, options.version);
    KT_LL2_SLOT(&open, 5) = 0;
    KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>(base.c_str());
    KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(dir.c_str());
    KT_LL2_SLOT(&open, 8) = options.start;
    KT_LL2_SLOT(&open, 10) = options.openFlag ? 1 : 0;
    KT_LL2_SLOT(&open, 11) = options.dictionaryMode;
    // Two settings share the slot: bit 0 for the whole tree, the upper 32 bits for the cache
    // depth. The whole tree with depth 3 gives 0x300000001. The cast must come before the shift,
    // as shifting a 32-bit value by 32 is undefined.
    KT_LL2_SLOT(&open, 12) = (options.wholeTree ? 1u : 0u) | (static_cast<uint64_t>(options.cacheDepth) << 32);
    KT_LL2_SLOT(&open, 13) = reinterpret_cast<uint64_t>(options.adsNames);
    const StatusCode status = Run(open);
    // Taken whatever the status, so after a failed open it no longer holds the previous open's
    // code.
    startCode_ = static_cast<uint32_t>(KT_LL2_SLOT(&open, 9) & 0xffffffffu);
    if (status == KT_OK && *instance != nullptr) open_.push_back(*instance);
    return status;
}

store::StoreInstance *StoreTest::OpenOk(const OpenOptions &options, const std::string &base) {
    store::StoreInstance *instance = nullptr;
    EXPECT_EQ(Open(&instance, options, base), KT_OK);
    return instance;
}

void StoreTest::Close(store::StoreInstance *instance) {
    LL2Request close = Request(KT_LL2_CLOSE, &instance);
    EXPECT_EQ(Run(close), KT_OK);
    open_.erase(std::remove(open_.begin(), open_.end(), instance), open_.end());
}

// Values fill aSlot from index 0, and slots not listed stay zero. The count is not checked, so
// callers must not pass more values than the array holds.
LL2Request StoreTest::Request(uint32_t code, void *instance, std::initializer_list<uint64_t> slots, uint32_t version) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvInstance = instance;
    size_t i = 0;
    for (uint64_t value : slots) request.aSlot[i++] = value;
    return request;
}

StatusCode StoreTest::Run(LL2Request &request) {
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// The limit is a process-wide global, so it is put back before the status is returned, whether or
// not the build succeeded; otherwise later allocations would run under the test's limit.
StatusCode StoreTest::BuildWithLimit(store::StoreInstance *instance, uint64_t limit) {
    const uint64_t saved = gdwMaxMemBytes;
    gdwMaxMemBytes = limit;
    LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
    const StatusCode status = Run(request);
    gdwMaxMemBytes = saved;
    return status;
}

}  // namespace kt::test
