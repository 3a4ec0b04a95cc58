/*
 * Presents a byte buffer as a read-only table of 16-byte rows, each with an address cell, sixteen
 * byte cells and a text cell, all computed from the buffer when drawn. Bind chooses between a
 * redraw and a full reset by comparing the new span and fitted range with what is shown.
 * RefreshBytes maps buffer indices to rows so that only those rows redraw. The model holds only a
 * span, so the buffer must outlive the binding. MakeHexView builds the matching table and widens
 * its address and text columns again after every reset.
 */
#include "gui/hex_view_model.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace ravel::gui {
namespace {

constexpr int kAddressColumn = 0;
// Column 0 is the address, columns 1..16 are the bytes and column 17 is the text.
constexpr int kTextColumn = kHexColumns - 1;
constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

QString HexAddressCell(std::uint32_t address) {
  QString s = QStringLiteral("0x");
  // Eight nibbles from the top, e.g. 0x1A2B gives "0x00001A2B".
  for (int shift = 28; shift >= 0; shift -= 4) s += QLatin1Char(kDigits[(address >> shift) & 0xF]);
  return s;
}

QString HexByteCell(std::uint8_t byte) {
  // A leading space separates cells, e.g. 0x5C gives " 5C".
  const char cell[] = {' ', kDigits[byte >> 4], kDigits[byte & 0xF]};
  return QString::fromLatin1(cell, 3);
}

QString HexTextCell(std::span<const std::uint8_t> row) {
  QString s(static_cast<qsizetype>(row.size()), QLatin1Char('.'));
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Bytes 0x20 through 0x7F show as their Latin-1 character; all others stay '.'.
    if (row[i] >= 0x20 && row[i] <= 0x7F) s[static_cast<qsizetype>(i)] = QLatin1Char(static_cast<char>(row[i]));
  }
  return s;
}

HexViewModel::HexViewModel(QObject* parent) : QAbstractTableModel(parent) {}

HexViewRange HexViewModel::Fit(std::span<const std::uint8_t> buffer, HexViewRange range) {
  // Only whole rows count. With 100 bytes and bufferIndex 40, room is (100 - 40) / 16 = 3 rows; an
  // index at or past the end gives 0.
  const std::size_t room =
      range.bufferIndex < buffer.size() ? (buffer.size() - range.bufferIndex) / kHexRowBytes : 0;
  range.rows = static_cast<std::uint32_t>(std::min<std::size_t>(range.rows, room));
  return range;
}

bool HexViewModel::Shows(std::span<const std::uint8_t> buffer, const HexViewRange& range) const {
  const HexViewRange fit = Fit(buffer, range);
  // Compares identity, not content: the same data pointer and size mean the same buffer, so bytes
  // rewritten in place still count as shown.
  return buffer.data() == buffer_.data() && buffer.size() == buffer_.size() && fit.firstAddress == shown_.firstAddress &&
         fit.rows == shown_.rows && fit.bufferIndex == shown_.bufferIndex;
}

void HexViewModel::Bind(std::span<const std::uint8_t> buffer, const HexViewRange& range) {
  const HexViewRange fit = Fit(buffer, range);
  if (Shows(buffer, range)) {
    // A dataChanged over every row, unlike a reset, keeps scroll and selection. With zero rows
    // there is no valid index to report.
    if (shown_.rows != 0) emit dataChanged(index(0, 0), index(static_cast<int>(shown_.rows) - 1, kTextColumn));
    return;
  }
  // Any other buffer or range resets the model, which drops the view's scroll position and
  // selection.
  beginResetModel();
  buffer_ = buffer;
  shown_ = fit;
  endResetModel();
}

void HexViewModel::RefreshBytes(std::size_t first, std::size_t last) {
  // Example: bufferIndex 32 with 4 rows covers indices 32..95. For first 40 and last 70, from is
  // (40 - 32) / 16 = 0 and to is (70 - 32) / 16 = 2, so rows 0..2 redraw. A span wholly before the
  // shown bytes returns here; one wholly after gives from >= rows.
  if (last < first || shown_.rows == 0 || last < shown_.bufferIndex) return;
  const std::size_t from = (std::max(first, shown_.bufferIndex) - shown_.bufferIndex) / kHexRowBytes;
  if (from >= shown_.rows) return;
  const std::size_t to = std::min<std::size_t>((last - shown_.bufferIndex) / kHexRowBytes, shown_.rows - 1);
  // Only the byte and text columns are redrawn, since addresses do not depend on the bytes.
  emit dataChanged(index(static_cast<int>(from), 1), index(static_cast<int>(to), kTextColumn));
}

int HexViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.rows);
}

int HexViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kHexColumns; }

std::span<const std::uint8_t> HexViewModel::Row(int row) const {
  // Fit keeps every shown row wholly inside the buffer, so this subspan stays in range.
  return buffer_.subspan(shown_.bufferIndex + static_cast<std::size_t>(row) * kHexRowBytes, kHexRowBytes);
}

QVariant HexViewModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(shown_.rows)) return {};
  const int column = index.column();
  if (column == kAddressColumn)
    return HexAddressCell(shown_.firstAddress + static_cast<std::uint32_t>(index.row()) * kHexRowBytes);
  const auto row = Row(index.row());
  if (column == kTextColumn) return HexTextCell(row);
  // Byte column c shows the row's byte c - 1.
  return HexByteCell(row[static_cast<std::size_t>(column - 1)]);
}

QVariant HexViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section == kTextColumn) return QStringLiteral("Strings");
  if (section == kAddressColumn) return QString();
  // Byte columns are headed by their offset digit, e.g. section 11 gives "  A".
  return QStringLiteral("  ") + QLatin1Char(kDigits[section - 1]);
}

QTableView* MakeHexView(HexViewModel* model, const char* objectName, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(QString::fromLatin1(objectName));
  view->setModel(model);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setWordWrap(false);
  view->setShowGrid(true);
  view->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Every row gets the same fixed height: the font's line height plus 4.
  rows->setDefaultSectionSize(view->fontMetrics().height() + 4);
  QHeaderView* columns = view->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Fixed);
  // Byte columns fit " FF" plus 8 of padding.
  columns->setDefaultSectionSize(view->fontMetrics().horizontalAdvance(QStringLiteral(" FF")) + 8);
  columns->setHighlightSections(false);
  // The window's widths (70 and 135), or wider where this font needs it. A rebuilt view gets
  // its sections anew, so they are set again each time.
  const QFontMetrics metrics = view->fontMetrics();
  const int addressWidth = std::max(70, metrics.horizontalAdvance(QStringLiteral("0x00000000")) + 10);
  // The text column is sized for sixteen 'W's, so the text of any row fits in this font.
  const int textWidth = std::max(135, metrics.horizontalAdvance(QString(kHexRowBytes, QLatin1Char('W'))) + 10);
  const auto widen = [columns, addressWidth, textWidth] {
    columns->resizeSection(kAddressColumn, addressWidth);
    columns->resizeSection(kTextColumn, textWidth);
  };
  widen();
  QObject::connect(model, &QAbstractItemModel::modelReset, view, widen);
  return view;
}

}  // namespace ravel::gui
