// Test support for the suppression client plugin called directly: a
// suppression set of named fields with their client flags, the server's
// result for it (one item of values, or none), and the values after the
// plugin completed it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay.h"
#include "overlay/client/dcp_client.h"
#include "overlay/client/dcp_suppress.h"

namespace kt::test {

struct SuppressFieldSpec {
    const char *code;
    int32_t client;
};

// A value of the server's result: the index of its field (-1 for none)
// and its text.
struct SuppressServerValue {
    int field;
    std::string text;
};

class SuppressPluginRun {
public:
    explicit SuppressPluginRun(const std::vector<SuppressFieldSpec> &fields) {
        for (const SuppressFieldSpec &spec : fields) {
            OverlayFieldInfo field{};
            field.psCode = const_cast<char *>(spec.code);
            field.bClient = spec.client;
            fields_.push_back(field);
        }
        set_.psCode = const_cast<char *>("SUP");
        set_.qwFieldCount = fields_.size();
        set_.ptFields = fields_.data();
        result_.ptSet = &set_;
    }
    ~SuppressPluginRun() { kt::overlay::dcp::FreeResultItems(&result_); }
    SuppressPluginRun(const SuppressPluginRun &) = delete;
    SuppressPluginRun &operator=(const SuppressPluginRun &) = delete;

    // The server's result: one item with the values.
    void ServerItem(const std::vector<SuppressServerValue> &values) {
        kt::overlay::dcp::FreeResultItems(&result_);
        result_.ptItems = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayItem)));
        ASSERT_NE(result_.ptItems, nullptr);
        result_.qwItemCount = 1;
        OverlayItem &item = result_.ptItems[0];
        if (values.empty()) return;
        item.ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, values.size() * sizeof(OverlayValue)));
        ASSERT_NE(item.ptValues, nullptr);
        item.qwValueCount = values.size();
        for (size_t v = 0; v < values.size(); ++v) {
            item.ptValues[v].uField.ptInfo = values[v].field >= 0 ? &fields_[static_cast<size_t>(values[v].field)] : nullptr;
            item.ptValues[v].psValue = kt::overlay::dcp::StoreText(values[v].text);
        }
    }

    StatusCode Compute(const LLD *lld, uint64_t setIndex) {
        OverlayLookupRequest lookup{&set_, setIndex, &result_, lld};
        return kt::overlay::dcp::GBRSuppressPlugin(KT_DCP_PLUGIN_COMPUTE, &lookup, &result_);
    }

    // The values of the first item as "field=text" ("?" for no field,
    // "<null>" for no text).
    std::vector<std::string> Values() const {
        std::vector<std::string> texts;
        if (result_.qwItemCount == 0 || result_.ptItems == nullptr) return texts;
        const OverlayItem &item = result_.ptItems[0];
        for (uint64_t v = 0; v < item.qwValueCount; ++v) {
            const OverlayValue &value = item.ptValues[v];
            texts.push_back(std::string(value.uField.ptInfo != nullptr ? value.uField.ptInfo->psCode : "?") + "=" +
                            (value.psValue != nullptr ? value.psValue : "<null>"));
        }
        return texts;
    }
    const OverlayResult &Result() const { return result_; }
    OverlayResult &Result() { return result_; }

private:
    std::vector<OverlayFieldInfo> fields_;
    OverlaySetInfo set_{};
    OverlayResult result_{};
};

}  // namespace kt::test
