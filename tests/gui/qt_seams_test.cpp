/*
 * Checks the Qt seams. Work posted to QtDispatcher from another thread runs later, in post order,
 * when the GUI thread processes events. Deferrals from MakeQtClock run after their delay and are
 * dropped when their context object is destroyed.
 */
#include "gui/qt_seams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <thread>

namespace ravel::gui {
namespace {

// Pumps events in slices of up to 10 ms until done holds or 5 s pass, so a failing test ends with
// a mismatch rather than hanging.
void ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QtSeams, WorkPostedFromAnyThreadRunsOnTheGuiThreadInOrder) {
  QObject context;
  QtDispatcher dispatcher(&context);
  std::string order;
  std::thread other([&] {
    for (char c : std::string("abc")) dispatcher.post([&order, c] { order += c; });
  });
  other.join();
  dispatcher.post([&] { order += 'd'; });
  EXPECT_EQ(order, "");  // nothing runs inside post()
  ProcessUntil([&] { return order.size() == 4; });
  EXPECT_EQ(order, "abcd");
}

TEST(QtSeams, DeferralsRunLaterAndAreDroppedWithTheirContext) {
  auto context = std::make_unique<QObject>();
  auto clock = MakeQtClock(context.get());
  int ran = 0;
  clock->after(20, [&] { ran += 1; });
  // Only the sum 1 + 10 = 11 is checked, so the order in which the two deferrals fire does not
  // matter.
  clock->after(0, [&] { ran += 10; });
  EXPECT_EQ(ran, 0);
  ProcessUntil([&] { return ran == 11; });
  EXPECT_EQ(ran, 11);
  clock->after(0, [&] { ran += 100; });
  // Destroying the context before any events run must drop the pending +100, which leaves ran at
  // 11.
  context.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace ravel::gui
