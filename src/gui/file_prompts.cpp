/*
 * Turns the program's pipe-separated filter lists into Qt name filters and runs a modal open or
 * save dialog with them. The filter index, counted from 1, is mapped both ways between the request
 * and the operator's choice.
 */
#include "gui/file_prompts.h"

#include <QFileDialog>

namespace ravel::gui {

QStringList QtFilters(std::string_view filterList) {
  const QStringList parts = QString::fromUtf8(filterList.data(), static_cast<qsizetype>(filterList.size()))
                                .split(QLatin1Char('|'));
  QStringList filters;
  // Parts are read two at a time, and a trailing description with no pattern part is dropped. For
  // example, "All Hex Files (*.Hex)|*.Hex" gives "All Hex Files (*.Hex *.hex *.HEX)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    if (const qsizetype open = description.indexOf(QLatin1Char('(')); open >= 0) description.truncate(open);
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // "*.*" is listed as "*". Its lower and upper forms stay "*.*" and are skipped, so All Files
      // lists only "*".
      for (const QString& form : {p == QStringLiteral("*.*") ? QStringLiteral("*") : p, p.toLower(), p.toUpper()}) {
        if (form != QStringLiteral("*.*") && !patterns.contains(form)) patterns << form;
      }
    }
    filters << description.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

std::optional<FileChoice> ShowFileDialog(QWidget* owner, const FileDialogRequest& request) {
  const QStringList filters = QtFilters(request.filters);
  QFileDialog dialog(owner, request.title);
  dialog.setNameFilters(filters);
  // An index outside 1..count leaves the dialog's own first filter selected.
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // If the selected filter text is not among the built filters, the request's index is handed back
  // unchanged.
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  return FileChoice{std::filesystem::path(dialog.selectedFiles().front().toStdString()),
                    chosen >= 0 ? static_cast<int>(chosen) + 1 : request.filterIndex};
}

}  // namespace ravel::gui
