// A 2000 that could not open the data set leaves the connection's instance
// without a data set: a refine search then is answered as one before any
// 2000 (-4302, no reply), and a good 2000 makes the connection serve it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "kt_status_capture.h"
#include "kt_uf_glue.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_frame_unopened_test {

class UsgFrameUnopened : public kt::test::UfGlueTest {};

TEST_F(UsgFrameUnopened, RefineAfterAFailedOpenIsRefusedWithoutReply) {
    kt::capture::UfRefineSearchBody refine;
    refine.text = "1";
    refine.references = {Pos("street")};
    refine.threshold = 25;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kt::capture::EncodeUfRefineSearch(refine, &bytes), KT_OK);

    // No data set made current: the open fails after making the instance.
    EXPECT_EQ(OpenData().status, KT_ERR_UF_GLUE_NO_SERVER);
    const Exchange refused = Send(KT_USG_MSG_REFINE, Bytes(bytes));
    EXPECT_EQ(refused.status, KT_ERR_UF_GLUE_NOT_OPEN);
    EXPECT_TRUE(refused.replies.empty());

    ASSERT_EQ(SelectDataSet(), KT_OK);
    ASSERT_EQ(OpenData().status, KT_OK);
    const Exchange served = Send(KT_USG_MSG_REFINE, Bytes(bytes));
    EXPECT_EQ(served.status, KT_OK);
    EXPECT_EQ(served.ReplyId(), KT_USG_MSG_REFINE_REPLY);
}

}  // namespace usg_frame_unopened_test
