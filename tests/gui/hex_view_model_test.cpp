#include "gui/hex_view_model.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <array>
#include <vector>

namespace ravel::gui {
namespace {

QString Cell(const HexViewModel& m, int row, int column) { return m.data(m.index(row, column), Qt::DisplayRole).toString(); }

TEST(HexViewModel, CellsAndHeaderRow) {
  std::vector<std::uint8_t> buffer(64, 0xFF);
  const std::array<std::uint8_t, 4> bytes = {0x41, 0xAB, 0x7F, 0x80};
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + 16);
  HexViewModel m;
  m.Bind(buffer, {0xFF200000, 4, 0});
  ASSERT_EQ(m.rowCount(), 4);
  ASSERT_EQ(m.columnCount(), kHexColumns);
  EXPECT_EQ(Cell(m, 1, 0), QStringLiteral("0xFF200010"));
  EXPECT_EQ(Cell(m, 1, 1), QStringLiteral(" 41"));
  EXPECT_EQ(Cell(m, 1, 2), QStringLiteral(" AB"));
  EXPECT_EQ(Cell(m, 1, 3), QStringLiteral(" 7F"));
  EXPECT_EQ(Cell(m, 1, 4), QStringLiteral(" 80"));
  EXPECT_EQ(Cell(m, 1, 17), QStringLiteral("A.") + QChar(0x7F) + QString(13, QLatin1Char('.')));
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("  0"));
  EXPECT_EQ(m.headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("  F"));
  EXPECT_EQ(m.headerData(17, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Strings"));
}

TEST(HexViewModel, RowsNeverReachPastTheBuffer) {
  std::vector<std::uint8_t> option(1024, 0x00);
  HexViewModel m;
  // An RH850 ext. flash range (32 KB) left over when the view shows the option buffer.
  m.Bind(option, {0x01000000, 2048, 0});
  EXPECT_EQ(m.rowCount(), 64);
  EXPECT_EQ(Cell(m, 63, 16), QStringLiteral(" 00"));
  m.Bind(option, {0, 4, 1020});  // an index that leaves less than a row
  EXPECT_EQ(m.rowCount(), 0);
  m.Bind(option, {0, 4, 5000});
  EXPECT_EQ(m.rowCount(), 0);
}

// The table of a 10 MB buffer: rows are drawn when seen, never built.
TEST(HexViewModel, ViewOfTenMegabytesKeepsItsColumns) {
  std::vector<std::uint8_t> main(0xA00010, 0xFF);
  HexViewModel m;
  QTableView* view = MakeHexView(&m, "HexViewer", nullptr);
  m.Bind(main, {0, 0xA0000, 0});
  EXPECT_EQ(m.rowCount(), 0xA0000);
  const QFontMetrics metrics = view->fontMetrics();
  EXPECT_GE(view->horizontalHeader()->sectionSize(0), std::max(70, metrics.horizontalAdvance(QStringLiteral("0x00000000"))));
  EXPECT_GE(view->horizontalHeader()->sectionSize(17), 135);
  EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  delete view;
}

TEST(HexViewModel, RefreshesOnlyTheRowsOfTheChangedBytes) {
  std::vector<std::uint8_t> buffer(0x1000, 0xFF);
  HexViewModel m;
  m.Bind(buffer, {0x100, 0xF0, 0x100});  // shows buffer indices 0x100.. from address 0x100
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  m.RefreshBytes(0x3FE, 0x401);  // a serial number across two rows
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), (0x3F0 - 0x100) / 16);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), (0x400 - 0x100) / 16);
  m.RefreshBytes(0x10, 0x20);     // before the view
  m.RefreshBytes(0x5000, 0x5003);  // after it
  m.RefreshBytes(0x401, 0x3FE);    // an empty range
  EXPECT_EQ(changed.count(), 1);
  m.Bind(buffer, {0x100, 0xF0, 0x100});  // the same range again: drawn again, not rebuilt
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(reset.count(), 0);
}

}  // namespace
}  // namespace ravel::gui
