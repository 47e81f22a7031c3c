// A test fixture for the Overlay data file reader driven through KTWD2Api:
// the kernel started, a fresh temporary directory and data set before each
// test; the reader a test opened (reader_) closed and the data set deleted
// after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "kt_dataset.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/hosts/ovd_reader_calls.h"
#include "support/temp_dir.h"

namespace kt::test {

class OvdReaderFixture : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        dataSet_ = _DataSetCreate(0);
        ASSERT_NE(dataSet_, nullptr);
    }
    void TearDown() override {
        if (reader_ != nullptr) Call(KT_WD2_CLOSE, reader_);
        KTDataSetDelete(dataSet_);
        KernelTest::TearDown();
    }

    template <typename T>
    static uint64_t Slot(T value) { return OvdSlot(value); }
    static StatusCode Call(uint32_t code, void *handle, std::initializer_list<uint64_t> slots = {},
                           uint32_t version = 4) {
        return OvdCall(code, handle, slots, version);
    }
    // Opens reader_ on dir_ with the data id and language (nullptr: none).
    StatusCode OpenReaderOn(const char *dataId, const char *language) {
        return Call(KT_WD2_OPEN, &reader_, {Slot(dataSet_), Slot(dir_.path().c_str()), Slot(dataId), Slot(language)});
    }

    TempDir dir_;
    DataSetRecord *dataSet_ = nullptr;
    OverlayReader *reader_ = nullptr;
};

}  // namespace kt::test
