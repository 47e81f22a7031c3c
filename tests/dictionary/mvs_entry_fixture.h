// Opening dictionary indexes the way a host does: the library begun, index
// files written with the data set's Date into a data directory, a data-set
// record as the file-access context, and KTMVSAccess open and close.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "kernel/kt_shu_internal.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_mvs.h"
#include "support/hosts/mvs_open_request.h"
#include "support/kernel_fixture.h"
#include "support/writers/mvs_index_writer.h"
#include "support/temp_dir.h"

namespace kt::test {

inline constexpr const char *kMvsDate = "01/02/2024";

// One descriptor with its own cache level list.
struct MvsIndexSpec {
    MvsIndexSpec(std::string name, uint64_t indexFlags = 0, std::vector<uint32_t> levels = {})
        : baseName(std::move(name)), flags(indexFlags), cacheLevels(std::move(levels)) {}
    std::string baseName;
    uint64_t flags = 0;
    std::vector<uint32_t> cacheLevels;
    std::vector<uint32_t> areaCache;  // object codes whose data area is read at open
};

class MvsEntryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        dirText_ = dir_.path() + "/";
        context_.reset(_DataSetCreate(0));
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        context_.reset();
        KernelTest::TearDown();
    }

    // Writes the writer's index as name with the Date.
    void WriteIndex(const std::string &name, const MvsIndexWriter &writer, const char *date = kMvsDate) {
        ASSERT_EQ(writer.Write(dir_.Join(name), date), KT_OK) << name;
    }
    void WriteIndexBytes(const std::string &name, const std::vector<uint8_t> &bytes, const char *date = kMvsDate) {
        ASSERT_EQ(WriteMvsIndexFile(dir_.Join(name), bytes, date), KT_OK) << name;
    }

    // Opens the indexes through KTMVSAccess; the status, with *instance the
    // request's instance.
    StatusCode Open(const std::vector<MvsIndexSpec> &specs, MVSInstance **instance,
                    MVSRecogniser primary = &MvsNoNumbers) {
        std::vector<MVSIndexDescriptor> descriptors(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            MVSIndexDescriptor &d = descriptors[i];
            std::memset(&d, 0, sizeof d);
            d.pszBaseName = specs[i].baseName.c_str();
            d.qwFlags = specs[i].flags;
            d.dwCacheLevelCount = static_cast<uint32_t>(specs[i].cacheLevels.size());
            d.pdwCacheLevels = specs[i].cacheLevels.empty() ? nullptr : specs[i].cacheLevels.data();
            for (uint32_t code : specs[i].areaCache) d.adwAreaCache[code] = 1;
        }
        MVSOpenRequest request = MvsOpenRequestOf(descriptors.data(), static_cast<uint32_t>(descriptors.size()),
                                                  dirText_.c_str(), context_.get());
        request.pfnPrimary = primary;
        request.pvContext = this;
        request.ptInstance = reinterpret_cast<MVSInstance *>(&request);  // must be replaced
        const StatusCode status = KTMVSAccess(&request);
        EXPECT_EQ(request.iStatus, status);
        *instance = request.ptInstance;
        return status;
    }
    MVSInstance *OpenOne(const MvsIndexSpec &spec) {
        MVSInstance *instance = nullptr;
        EXPECT_EQ(Open({spec}, &instance), KT_OK);
        return instance;
    }
    static void Close(MVSInstance *instance) {
        MVSCloseRequest request;
        std::memset(&request, 0, sizeof request);
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_CLOSE;
        request.ptInstance = instance;
        KTMVSAccess(&request);
    }

    // Users of pool 3's entry of a file of the data directory (0 when the
    // registry holds no such entry).
    uint64_t PoolUsers(const std::string &baseName) const {
        const std::string key = dirText_ + baseName;
        const kt::shu::Pool &pool = kt::shu::g_registry.pools[KT_SHU_POOL_FUZZY_INDEX];
        for (uint64_t i = 0; i < pool.count; ++i) {
            if (key == pool.entries[i].key) return pool.entries[i].users;
        }
        return 0;
    }
    static int64_t RegistryStarts() { return kt::shu::g_registry.starts; }
    // The newest entry of the error history.
    static std::string NewestError() {
        char text[512] = {};
        return KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, text, sizeof text) != 0 ? std::string(text) : std::string();
    }

    TempDir dir_;
    std::string dirText_;
    std::unique_ptr<DataSetRecord, void (*)(DataSetRecord *)> context_{nullptr, KTDataSetDelete};
};

}  // namespace kt::test
