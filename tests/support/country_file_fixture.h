// A fixture for tests that read the country file from the program
// directory: the library started and a fresh program directory, dir_, for
// the test to write country.ini into (gsProgDir points at it until the end
// of the test).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/writers/country_file_writer.h"
#include "support/kernel_fixture.h"

namespace kt::test {

class CountryFileDirTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dir_ = std::make_unique<CountryFileDir>();
        ASSERT_TRUE(dir_->ok());
    }
    void TearDown() override {
        dir_.reset();
        KernelTest::TearDown();
    }

    std::unique_ptr<CountryFileDir> dir_;
};

}  // namespace kt::test
