#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/app_core.h"

class QTableView;
class QWidget;

namespace ravel::gui {

inline constexpr int kHexColumns = 18;  // address, 16 bytes, text
inline constexpr int kHexRowBytes = 16;

// Cell texts of a hex view row.
[[nodiscard]] QString HexAddressCell(std::uint32_t address);
[[nodiscard]] QString HexByteCell(std::uint8_t byte);
[[nodiscard]] QString HexTextCell(std::span<const std::uint8_t> row);

// One hex view over one image buffer: rows of 16 bytes from a chip address, read from the
// buffer when drawn, so a 10 MB area costs what 1 KB costs. Rows that would reach past the
// buffer are never shown, whatever range the view is given.
class HexViewModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit HexViewModel(QObject* parent = nullptr);

  // Shows `range` over `buffer`. The same buffer and range again redraws every cell and keeps
  // the view where it is; anything else rebuilds the view.
  void Bind(std::span<const std::uint8_t> buffer, const HexViewRange& range);
  // Whether Bind(buffer, range) would show what is shown now.
  [[nodiscard]] bool Shows(std::span<const std::uint8_t> buffer, const HexViewRange& range) const;
  // Draws again only the rows that hold buffer indices first..last.
  void RefreshBytes(std::size_t first, std::size_t last);

  // What is shown: the range with its rows cut to the buffer.
  [[nodiscard]] const HexViewRange& shown() const { return shown_; }
  [[nodiscard]] const std::uint8_t* buffer() const { return buffer_.data(); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // The range with its rows cut to what the buffer holds from its index.
  [[nodiscard]] static HexViewRange Fit(std::span<const std::uint8_t> buffer, HexViewRange range);
  [[nodiscard]] std::span<const std::uint8_t> Row(int row) const;

  std::span<const std::uint8_t> buffer_;
  HexViewRange shown_;
};

// The grid of a hex view: uniform rows, the fixed header row, the address and text columns at
// least 70 and 135 wide, a fixed-pitch font.
[[nodiscard]] QTableView* MakeHexView(HexViewModel* model, const char* objectName, QWidget* parent);

}  // namespace ravel::gui
