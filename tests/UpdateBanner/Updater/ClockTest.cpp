#include "Clock.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;

namespace {

// The deadlines of the real clock: one runs once when due, a cancelled one never does,
// and cancelling after it ran does nothing.
TEST(ClockTest, SystemDeadlinesRunOnceUnlessCancelled)
{
    SystemClock clock;
    int ran = 0;
    int cancelledRan = 0;
    const auto cancelLater = clock.after(std::chrono::milliseconds(20), [&] { ++ran; });
    const auto cancel = clock.after(std::chrono::milliseconds(20), [&] { ++cancelledRan; });
    cancel();
    cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran > 0; }, 2000));
    QTest::qWait(60);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
    cancelLater();
    QTest::qWait(20);
    EXPECT_EQ(ran, 1);
}

} // namespace
