/*
 * Checks that an OutputCapture collects only what its own thread prints and leaves the main
 * thread's stdout alone. It also checks that a nested capture takes its lines away from the
 * enclosing one, which collects again once the inner capture is gone.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace divuruv {
namespace {

TEST(OutputCapture, TakesWhatItsOwnThreadPrints) {
    ::testing::internal::CaptureStdout();
    std::string helperLines;
    std::string innerLines;
    std::thread helper([&] {
        OutputCapture capture;
        printText("Files to bundle (tgz): [manifest]\n");
        {
            OutputCapture inner;
            printOperands({"Archive", "created"});
            innerLines = inner.take();
        }
        printText("after the inner one\n");
        helperLines = capture.take();
    });
    helper.join();
    printText("main flow\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "main flow\n");
    EXPECT_EQ(helperLines, "Files to bundle (tgz): [manifest]\nafter the inner one\n");
    EXPECT_EQ(innerLines, "Archive created\n");
}

}  // namespace
}  // namespace divuruv
