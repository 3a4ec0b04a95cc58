#pragma once
#include <QDialog>
#include <QShowEvent>

#include "app/chip_config.h"
#include "gui/form_values.h"
#include "job/job.h"
#include "ops/config_dialog_common.h"

namespace ravel::gui {

// What the three configuration dialogs share: showing opens the values from the job, the
// operator's edits go through the core's handlers, the apply writes the job or shows why it
// cannot and leaves the dialog open, and the outcome says how the dialog closed.
template <class V>
class ConfigDialog : public QDialog {
 public:
  using OpenStep = void (*)(const Job&, V&);
  using ApplyStep = ConfigApplyResult (*)(Job&, const V&);

  // Shows the dialog modally and reports how it closed.
  ChipConfigOutcome Run() {
    exec();
    return outcome_;
  }
  [[nodiscard]] ChipConfigOutcome Outcome() const { return outcome_; }

  [[nodiscard]] virtual V Values() const = 0;
  virtual void SetValues(const V& v) = 0;

 protected:
  ConfigDialog(Job& job, OpenStep open, ApplyStep apply, QWidget* parent)
      : QDialog(parent), job_(job), open_(open), apply_(apply) {}

  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    outcome_ = {};
    Change([this](V& v) { open_(job_, v); });
  }

  // The values through a core step and back into the widgets.
  void Change(void (*step)(V&)) {
    Change([step](V& v) { step(v); });
  }
  template <class F>
  void Change(F&& step) {
    Guarded(this, [&] {
      V v = Values();
      step(v);
      SetValues(v);
    });
  }

  void ApplyAndClose(QDialog::DialogCode closeWith) {
    Guarded(this, [&] {
      const ConfigApplyResult r = apply_(job_, Values());
      if (!r.applied()) {
        ShowErrorBox(this, r.error);
        return;
      }
      outcome_ = {true, r.optionChanged};
      done(closeWith);
    });
  }

 private:
  Job& job_;
  OpenStep open_;
  ApplyStep apply_;
  ChipConfigOutcome outcome_;
};

}  // namespace ravel::gui
