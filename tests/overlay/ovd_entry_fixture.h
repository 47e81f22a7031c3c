// A fixture for the Overlay plugins as the reader drives them: an .ovd
// file whose data positions 1, 2, ... hold the given records (with a
// plugin data block) is written to a temporary directory, opened as the
// only set of a fresh reader and evaluated position by position through
// KTWD2Api, as a host does. Also the step and length tables of such files
// and the bit string of a record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "support/hosts/ovd_reader_fixture.h"
#include "support/writers/ovd_writer.h"

namespace kt::test {

// Steps 0 and 1 to 8; lengths 0 to 65535, empty and link.
inline const OvdTable kOvdEntryStep = {{"0", 0, 0}, {"1", 3, 1}};
inline const OvdTable kOvdEntryLength = {{"0", 16, 0}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}};

// The bits of a record written with a bit writer (or a record writer over
// one: anything with BitCount() and Bytes()), as a string of '0' and '1'.
template <typename Record>
std::string OvdEntryBits(const Record &record) {
    std::string bits;
    for (uint64_t i = 0; i < record.BitCount(); ++i) bits += (record.Bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

class OvdEntryTest : public OvdReaderFixture {
protected:
    // Writes <name>.ovd with code and the records (bit strings) at
    // positions 1, 2, ..., its plugin block given by addBlock (which may
    // give none), and opens it as the only set of a fresh reader of the
    // data id; the status of the open.
    StatusCode OpenEntrySet(const std::string &name, const std::string &code, const char *dataId,
                            const std::vector<std::string> &records,
                            const std::function<void(OvdWriter &)> &addBlock) {
        OvdWriter writer;
        writer.SetCode(code, "File name");
        writer.SetTables(kOvdEntryStep, kOvdEntryLength);
        OvdRecord root = writer.NewRecord();
        root.Empty(1);
        for (const std::string &record : records) root.Data(1, record);
        writer.SetRoot(root);
        addBlock(writer);
        EXPECT_EQ(writer.Write(dir_.Join(name + ".ovd"), "01/02/2024"), KT_OK);
        if (reader_ != nullptr) Call(KT_WD2_CLOSE, reader_);
        reader_ = nullptr;
        EXPECT_EQ(OpenReaderOn(dataId, "ENG"), KT_OK);
        set_ = nullptr;
        definition_ = nullptr;
        return Call(KT_WD2_OPEN_SET, reader_, {Slot(name.c_str()), Slot(&set_), Slot(&definition_)});
    }

    // Evaluates one position with the item limit and the items to skip;
    // the only result, or null (with a failure recorded) when there is not
    // exactly one.
    const OverlayReaderResult *EvaluateOne(uint64_t position, uint64_t limit = 0xFFFFFFFF, uint64_t skip = 0) {
        uint64_t positions[] = {position, 0};
        uint64_t count = 0;
        OverlayReaderResult *results = nullptr;
        EXPECT_EQ(Call(KT_WD2_EVALUATE, reader_,
                       {Slot(positions), 0, 0, Slot(&count), Slot(&results), limit, skip, 0, 0}),
                  KT_OK);
        if (count != 1) {
            ADD_FAILURE() << "results: " << count;
            return nullptr;
        }
        return &results[0];
    }

    OverlayDataSet *set_ = nullptr;
    OverlaySetDefinition *definition_ = nullptr;
};

}  // namespace kt::test
