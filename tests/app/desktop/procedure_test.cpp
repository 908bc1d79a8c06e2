// The error report's text and the step-runner's way of going on after a failure.
#include "app/desktop/procedure.h"

#include <gtest/gtest.h>

#include "fake_desktop.h"

namespace kestrium::app {
namespace {

using testing::FakeMessageBoxes;
using testing::ShownBox;

// errorReportText joins the description, a CR LF, the location followed by " at line " and the
// number, two bare CRs, and the support sentence ending in the address it is given; the expected
// text fixes every separator exactly.
TEST(Procedure, ReportTextIsExact) {
    EXPECT_EQ(errorReportText("Overflow", locationText("Form_Load"), 154, "help@example.org"),
              QString("Overflow\r\nin Lumbrel2021/08/31.Form1.Form_Load at line 154\r\r"
                      "Please email screenshot of this message to help@example.org"));
}

// Each step returns true when its body finishes and false when it throws. A throw is shown in an
// error box, and the next step still runs, so one failing statement does not stop the procedure.
TEST(Procedure, FailedStepIsReportedAndTheNextStepRuns) {
    FakeMessageBoxes boxes;
    const ErrorReporter reporter{boxes, "s@example.org"};
    Procedure run("PushButton9_Click", reporter);
    std::vector<int> ran;
    EXPECT_TRUE(run.step(100, [&] { ran.push_back(100); }));
    EXPECT_FALSE(run.step(102, [&] {
        ran.push_back(102);
        throw Failure("first");
        ran.push_back(-1);  // the rest of a failing statement is skipped
    }));
    EXPECT_TRUE(run.step(104, [&] { ran.push_back(104); }));
    EXPECT_FALSE(run.step(106, [&] { throw std::runtime_error("second"); }));
    // 102 is recorded because its push comes before the throw; -1 never is.
    EXPECT_EQ(ran, (std::vector<int>{100, 102, 104}));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0],
              (ShownBox{ShownBox::Error,
                        "first\r\nin Lumbrel2021/08/31.Form1.PushButton9_Click at line 102\r\r"
                        "Please email screenshot of this message to s@example.org",
                        "Application Error"}));
    // A standard exception's what() text becomes the description, just as a Failure's message
    // does, and the box names the failing step's line.
    EXPECT_TRUE(boxes.shown[1].text.startsWith("second\r\n"));
    EXPECT_TRUE(boxes.shown[1].text.contains("at line 106\r\r"));
}

TEST(Procedure, FailingTestRunsTheGuardedStatements) {
    FakeMessageBoxes boxes;
    const ErrorReporter reporter{boxes, "s@example.org"};
    Procedure run("Form_Load", reporter);
    // test returns true when the condition itself throws, so the guarded statements still run
    // after the box is shown; a condition returning false gives false and shows no box.
    EXPECT_TRUE(run.test(104, [&]() -> bool { throw Failure("cannot look"); }));
    EXPECT_FALSE(run.test(108, [] { return false; }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains("Form_Load at line 104"));
}

TEST(Procedure, AnyFailureGetsADescription) {
    FakeMessageBoxes boxes;
    const ErrorReporter reporter{boxes, "s@example.org"};
    Procedure run("PushButton7_Click", reporter);
    // Thrown values that are not Failure get fixed descriptions: bad_alloc gives "Out of memory",
    // and anything else, here an int, gives "Unexpected failure".
    run.step(100, [] { throw std::bad_alloc(); });
    run.step(102, [] { throw 42; });
    run.fail(166, "cannot open 'a.xlsx': the file does not exist");
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Out of memory\r\n"));
    EXPECT_TRUE(boxes.shown[1].text.startsWith("Unexpected failure\r\n"));
    EXPECT_TRUE(boxes.shown[2].text.startsWith(
        "cannot open 'a.xlsx': the file does not exist\r\nin "
        "Lumbrel2021/08/31.Form1.PushButton7_Click at line 166\r\r"));
    // fail both shows its message and records its line as the current step.
    EXPECT_EQ(run.currentStep(), 166);
}

}  // namespace
}  // namespace kestrium::app
