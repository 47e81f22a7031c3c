// A fixture for tests of data set description and data management: the
// housekeeping fixture (program directory with "ktxserve.ini", engine
// started) plus a data directory (the program directory unless a test moves
// it) in which installed data sets are written: a tree file (dts), a
// dictionary (tpx) and its index (mvx), each carrying a tail ini block with
// the data set's Date and description keys, and further data files (ads,
// ovd) of the same Date. The data-set cache and its tick source are reset
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "housekeeping/data/house_data_management.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {

// The tail block of a data file: section named by the data id (or file
// name), the Date, the copyright lines and further key lines.
struct DataFileBlock {
    std::string section = "GBR";
    std::string date = "01/02/2024";
    std::vector<std::string> copyright = {"(c) Mapping One"};
    std::string keys;  // further lines, each ending in "\n"

    std::string Text() const {
        std::string text = "[" + section + "]\nDate=" + date + "\n";
        for (size_t i = 0; i < copyright.size(); ++i) text += (i == 0 ? "Copyright=" : "+") + copyright[i] + "\n";
        return text + keys;
    }
};

class DataSetTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        savedDataDir_ = gsDataDir;
        SetDir(gsDataDir, prog_.path());
    }

    void TearDown() override {
        kt::house::DataSetCacheCleanup();
        kt::house::SetDataSetCacheTickSource(nullptr);
        SetDir(gsDataDir, savedDataDir_);
        HouseTest::TearDown();
    }

    // Moves the data directory to a directory of its own.
    void UseSeparateDataDir() { SetDir(gsDataDir, data_.path()); }
    std::string DataDir() const { return gsDataDir; }

    // Creates the directories of a relative path below root (each level).
    static void MakeDirs(const std::string &root, const std::string &relativeDir) {
        std::string path = root;
        size_t start = 0;
        while (start < relativeDir.size()) {
            size_t slash = relativeDir.find('/', start);
            if (slash == std::string::npos) slash = relativeDir.size();
            path += "/" + relativeDir.substr(start, slash - start);
            mkdir(path.c_str(), 0777);
            start = slash + 1;
        }
    }

    // Writes one data file root/relativeName with a small payload and the
    // block; gives its full path.
    static std::string WriteDataFile(const std::string &root, const std::string &relativeName,
                                     const DataFileBlock &block) {
        const size_t slash = relativeName.rfind('/');
        if (slash != std::string::npos) MakeDirs(root, relativeName.substr(0, slash));
        const std::string path = root + "/" + relativeName;
        EXPECT_EQ(WriteTailBlockFile(path, "payload bytes", block.Text()), KT_OK) << path;
        return path;
    }

    // Writes base.dts (the tree file, with the block), base.tpx and
    // base.mvx (the same Date) below root.
    static void WriteDataSet(const std::string &root, const std::string &relativeBase, const DataFileBlock &block) {
        WriteDataFile(root, relativeBase + ".dts", block);
        DataFileBlock plain = block;
        plain.keys.clear();
        WriteDataFile(root, relativeBase + ".tpx", plain);
        WriteDataFile(root, relativeBase + ".mvx", plain);
    }

    static bool Exists(const std::string &path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0;
    }

    TempDir data_;  // the data directory of UseSeparateDataDir

private:
    std::string savedDataDir_;
};

}  // namespace kt::test
