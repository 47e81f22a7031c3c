// Data sets on disk for tests of store instances: the writers' tree and
// dictionary are written as <dir>/<base>.dts and <dir>/<base>.tpx, and the
// fixture opens and closes instances through KTLL2Access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "kt_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

// How an instance is opened (the fields of request code 0).
struct OpenOptions {
    uint32_t version = 5;
    uint64_t start = 0;
    uint64_t dictionaryMode = 0;
    bool wholeTree = false;
    uint32_t cacheDepth = 0;
    const char *adsNames = nullptr;
    bool openFlag = false;
};

class StoreTest : public KernelTest {
public:
    // A request of code on instance with the given slots from slot 5 on.
    static LL2Request Request(uint32_t code, void *instance, std::initializer_list<uint64_t> slots = {},
                              uint32_t version = 5);
    // Runs the request and gives its status.
    static StatusCode Run(LL2Request &request);
    // Builds the LLD of code 2 at the instance's position with the kernel's
    // memory limit at limit bytes for the build only; the build's status.
    static StatusCode BuildWithLimit(store::StoreInstance *instance, uint64_t limit);

protected:
    void TearDown() override;

    // Builds the tree, then the dictionary, and writes both as base.dts and
    // base.tpx in the test's directory.
    void WriteDataSet(TreeWriter &tree, DictionaryWriter &dictionary, const std::string &base = "gbr");

    // Opens an instance on the data set; the status of the request.
    StatusCode Open(store::StoreInstance **instance, const OpenOptions &options = {},
                    const std::string &base = "gbr");
    // Opens and fails the test when the open fails.
    store::StoreInstance *OpenOk(const OpenOptions &options = {}, const std::string &base = "gbr");
    void Close(store::StoreInstance *instance);

    // The ObjectCode of the start object of the last open (slot 9 low half).
    uint32_t startCode_ = 0;
    TempDir dir_;
    std::vector<store::StoreInstance *> open_;
};

}  // namespace kt::test
