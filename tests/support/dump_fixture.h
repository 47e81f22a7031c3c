// A fixture for tests of the HTML dump printer: the kernel started, a fresh
// temporary directory as the home directory (where dump files go), no print
// file chosen; at the end the files opened through it are closed and the home
// directory restored.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

#include "kt_dump.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {

class DumpTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(tmp_.ok());
        std::snprintf(savedHome_, sizeof savedHome_, "%s", gsHomeDir);
        std::snprintf(gsHomeDir, KT_PATH_SIZE, "%s", tmp_.path().c_str());
        SetPrintFile(-1);
    }
    void TearDown() override {
        SetPrintFile(-1);
        for (int handle : handles_) KTFileClose(handle);
        std::snprintf(gsHomeDir, KT_PATH_SIZE, "%s", savedHome_);
        KernelTest::TearDown();
    }

    // Closes the file at the end of the test (-1 is ignored).
    int Keep(int handle) {
        if (handle != -1) handles_.push_back(handle);
        return handle;
    }

    // Closes a file now (and not again at the end).
    void Close(int handle) {
        std::erase(handles_, handle);
        KTFileClose(handle);
    }

    // Creates an empty file in the temporary directory, opened for writing,
    // and gives its handle.
    int OpenScratch(const std::string &name) {
        int handle = -1;
        EXPECT_EQ(KTFileOpen(nullptr, tmp_.path().c_str(), name.c_str(), nullptr, KT_FILE_REPLACE, &handle), KT_OK);
        return Keep(handle);
    }

    // The contents of a file of the temporary directory ("" when missing).
    std::string Read(const std::string &name) const {
        std::ifstream in(tmp_.Join(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string &name) const { return std::ifstream(tmp_.Join(name)).good(); }

    TempDir tmp_;
    std::vector<int> handles_;
    char savedHome_[KT_PATH_SIZE] = {};
};

}  // namespace kt::test
