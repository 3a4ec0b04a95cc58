// ravel300rx: the operator's window over the gang programmer.
#include <QApplication>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "gui/app_icon.h"
#include "gui/first_paint.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // No display name: the toolkit would append it to every window title.
  QApplication::setApplicationName(QStringLiteral("Ravel300RX Programmer"));
  // Ties the window to the installed desktop entry (its icon and name on Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral("ravel300rx"));
  QApplication::setWindowIcon(ravel::gui::ApplicationIcon());

  ravel::gui::WindowSetup setup;
  const ravel::PreparedProgramFolder folder = ravel::PrepareProgramFolder(ravel::ReadProgramFolderInputs());
  setup.appDir = folder.chosen.folder;
  setup.startupLines.push_back(folder.line);
  if (!folder.error.empty()) setup.startupLines.push_back(folder.error);
  std::vector<std::string> args;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  const ravel::WindowCommandLine line = ravel::ParseWindowCommandLine(args);
  setup.openProject = line.openProject;
  // The engine takes a batch run's arguments itself.
  if (line.BatchMode) setup.args = std::move(args);

  ravel::gui::TSKxGenRXFrm window(std::move(setup));
  ReportFirstPaint(&window);
  window.show();
  return QApplication::exec();
}
