// ravel300rx: the operator's window over the gang programmer.
#include <QApplication>
#include <string>
#include <vector>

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
  // "--open FILE" opens a project as the menu does; any other command line is a batch run.
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() == 3 && arguments[1] == QStringLiteral("--open")) {
    setup.openProject = arguments[2].toStdString();
  } else {
    for (qsizetype i = 1; i < arguments.size(); ++i) setup.args.push_back(arguments[i].toStdString());
  }

  ravel::gui::TSKxGenRXFrm window(std::move(setup));
  ReportFirstPaint(&window);
  window.show();
  return QApplication::exec();
}
