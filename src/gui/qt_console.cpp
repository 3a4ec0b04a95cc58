/*
 * Carries out the operator console's output on the window's widgets: memo lines, per-unit gauges
 * and their rows, the info panel, the status panels and modal message boxes. Each call writes
 * straight to the widget it names in w_. ShowMessageBox is the only call that can wait for the
 * operator, and it goes to boxHandler_ instead whenever one is set.
 */
#include "gui/qt_console.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/form_widgets.h"
#include "gui/unit_gauge.h"

namespace ravel::gui {

void QtConsole::AppendMemoLine(std::string_view text) { w_.memo->appendPlainText(ToQt(text)); }

void QtConsole::ClearMemo() { w_.memo->clear(); }

void QtConsole::SetGaugeMax(UnitIndex unit, int max) { w_.gauges[unit.value()]->SetMax(max); }

void QtConsole::SetGaugePosition(UnitIndex unit, int position) { w_.gauges[unit.value()]->SetPosition(position); }

void QtConsole::SetGaugeColour(UnitIndex unit, GaugeColour colour) { w_.gauges[unit.value()]->SetColour(colour); }

void QtConsole::SetGaugeVisible(UnitIndex unit, bool visible) { w_.gaugeRows[unit.value()]->setVisible(visible); }

void QtConsole::SetInfoPanel(std::string_view text) { w_.infoPanel->setText(ToQt(text)); }

void QtConsole::SetStatusPanel(int panel, std::string_view text) {
  // A panel number outside the labels is dropped without a word: with three labels, panel 3 or -1
  // changes nothing.
  if (panel < 0 || panel >= static_cast<int>(w_.statusPanels.size())) return;
  w_.statusPanels[static_cast<std::size_t>(panel)]->setText(ToQt(text));
}

// Unit events and the timers go on while the box is open: its loop serves them.
MessageAnswer QtConsole::ShowMessageBox(MessageKind kind, std::string_view text, MessageButtons buttons) {
  // A set handler answers in place of the box and nothing is shown; an empty handler falls through
  // to a real box.
  if (boxHandler_) return boxHandler_(kind, text, buttons);
  // The box is titled with the application name and parented to boxOwner.
  QMessageBox box(MessageIcon(kind), QCoreApplication::applicationName(), ToQt(text), QMessageBox::Ok, w_.boxOwner);
  QAbstractButton* abort = nullptr;
  if (buttons == MessageButtons::OkAbort) {
    abort = box.addButton(QMessageBox::Abort);
    // Making Abort the escape button means Esc, like a click on Abort, answers Abort.
    box.setEscapeButton(abort);
  }
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // Only a clicked Abort gives Abort, e.g. OkAbort with Ok clicked answers Ok; a box with only Ok
  // always answers Ok.
  return abort != nullptr && box.clickedButton() == abort ? MessageAnswer::Abort : MessageAnswer::Ok;
}

}  // namespace ravel::gui
