// Test support for the barcode client plugins called directly: a set
// described by a plugin (request 0) and the results it computes from a
// matched address (request 1), freed as the client frees them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_overlay.h"
#include "overlay/client/dcp_barcode.h"
#include "overlay/client/dcp_client.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace kt::test {

class BarcodePluginRun {
public:
    explicit BarcodePluginRun(OverlayClientPluginFn plugin) : plugin_(plugin) {
        set_.qwPlugin = 1;
        describeStatus_ = plugin_(KT_DCP_PLUGIN_DESCRIBE, &set_, &set_);
    }
    ~BarcodePluginRun() {
        kt::overlay::dcp::FreeResultItems(&result_);
        kt::overlay::dcp::FreeSetInfo(&set_);
    }
    BarcodePluginRun(const BarcodePluginRun &) = delete;
    BarcodePluginRun &operator=(const BarcodePluginRun &) = delete;

    StatusCode Compute(const LLD *lld) {
        kt::overlay::dcp::FreeResultItems(&result_);
        result_ = OverlayResult{};
        result_.ptSet = &set_;
        OverlayLookupRequest lookup{&set_, 0, &result_, lld};
        return plugin_(KT_DCP_PLUGIN_COMPUTE, &lookup, &result_);
    }
    // The texts of the one item; empty when there is no item.
    std::vector<std::string> Values() const {
        std::vector<std::string> texts;
        if (result_.qwItemCount != 1) return texts;
        const OverlayItem &item = result_.ptItems[0];
        for (uint64_t v = 0; v < item.qwValueCount; ++v) texts.emplace_back(item.ptValues[v].psValue);
        return texts;
    }
    // True when every value points at the set's field of its place and has
    // flags 0.
    bool ValuesMatchFields() const {
        if (result_.qwItemCount != 1 || result_.ptItems[0].qwValueCount != set_.qwFieldCount) return false;
        for (uint64_t v = 0; v < set_.qwFieldCount; ++v) {
            const OverlayValue &value = result_.ptItems[0].ptValues[v];
            if (value.uField.ptInfo != &set_.ptFields[v] || value.qwFlags != 0) return false;
        }
        return true;
    }
    const OverlayResult &Result() const { return result_; }
    const OverlaySetInfo &Set() const { return set_; }
    StatusCode DescribeStatus() const { return describeStatus_; }

private:
    OverlayClientPluginFn plugin_;
    OverlaySetInfo set_{};
    OverlayResult result_{};
    StatusCode describeStatus_ = KT_OK;
};

// One field a plugin's set is described with.
struct BarcodeFieldSpec {
    const char *code;
    const char *name;
    uint64_t length;
    uint64_t flags;
    const char *format;
};

// Checks what the plugin of run described (request 0): status 0, the set's
// code and name, and exactly the fields given, none of them filled by the
// client.
inline void BarcodeExpectDescribedSet(const BarcodePluginRun &run, const char *code, const char *name,
                                      const std::vector<BarcodeFieldSpec> &fields) {
    ASSERT_EQ(run.DescribeStatus(), KT_OK);
    const OverlaySetInfo &set = run.Set();
    EXPECT_STREQ(set.psCode, code);
    EXPECT_STREQ(set.psName, name);
    ASSERT_EQ(set.qwFieldCount, fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        const OverlayFieldInfo &field = set.ptFields[i];
        EXPECT_STREQ(field.psCode, fields[i].code);
        EXPECT_STREQ(field.psName, fields[i].name);
        EXPECT_EQ(field.qwLength, fields[i].length);
        EXPECT_EQ(field.qwFlags, fields[i].flags);
        EXPECT_STREQ(field.psFormat, fields[i].format);
        EXPECT_EQ(field.bClient, 0);
    }
}

// The newest error history entry of the thread ("" when none).
inline std::string BarcodeLastReport() {
    const char *entry = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return entry != nullptr ? entry : "";
}

}  // namespace kt::test
