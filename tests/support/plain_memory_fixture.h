// A fixture over Base for tests that run out of memory on purpose: the
// library starts with the plain allocator, which takes every block from the
// heap so that a limit set in gdwMaxMemBytes meets each allocation; the
// limit is lifted after each test, before Base tears down.
#pragma once

#include <optional>

#include "kt_memory.h"
#include "support/map_settings.h"

namespace kt::test {

template <class Base>
class PlainAllocatorTest : public Base {
protected:
    void SetUp() override {
        settings_.emplace();
        settings_->Set("MemAllocator", "Plain");
        Base::SetUp();
    }
    void TearDown() override {
        gdwMaxMemBytes = 0xFFFFFFFFu;
        Base::TearDown();
        settings_.reset();
    }

private:
    std::optional<MapSettings> settings_;
};

}  // namespace kt::test
