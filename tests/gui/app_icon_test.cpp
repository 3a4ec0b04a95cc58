#include "gui/app_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace ravel::gui {
namespace {

// Drawn, not merely found: a missing resource or SVG icon engine gives an empty pixmap.
TEST(ApplicationIcon, DrawsTheChipAtEverySize) {
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 64, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.width(), size);
    const auto at = [&](int x, int y) { return image.pixelColor(x * size / 64, y * size / 64); };
    EXPECT_EQ(at(1, 1).alpha(), 0);                          // outside the chip
    EXPECT_EQ(at(32, 54).name(), QStringLiteral("#24313f"));  // the chip body
    EXPECT_EQ(at(8, 14).name(), QStringLiteral("#c3cad1"));   // a pin
  }
}

}  // namespace
}  // namespace ravel::gui
