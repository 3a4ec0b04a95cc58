/*
 * Opens the about dialog, checks the product name label found by object name, and clicks OK to
 * close it.
 */
#include "gui/about_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "form_test_util.h"

namespace ravel::gui {
namespace {

TEST(TAboutForm, ShowsTheProductAndClosesWithOk) {
  TAboutForm form;
  form.open();
  EXPECT_EQ(testing::Child<QLabel>(form, "ProductName").text(), "Ravel300RX Flash MCU Programmer");
  QTest::mouseClick(&testing::Child<QPushButton>(form, "OKButton"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace ravel::gui
