/*
 * Routes the chip configuration button to the dialog kind that ButtonCfgClick chooses. The
 * callback runs that dialog and gives its outcome back to the core. Each window keeps one dialog
 * of each kind among its direct children.
 */
#include "gui/config_dialogs.h"

#include <QWidget>

#include "app/chip_config.h"
#include "gui/tra6m4x_cfg_fm.h"
#include "gui/tra_xx_cfg_frm.h"
#include "gui/trh85x_cfg_frm.h"

namespace ravel::gui {

namespace {

// Shows the window's dialog of this kind, made on first use.
template <class Form>
ChipConfigOutcome RunForm(QWidget* window, Job& job) {
  // Without a window the dialog is a temporary that is gone once Run returns, so nothing persists
  // between openings.
  if (!window) return Form(job).Run();
  // Only direct children are searched, so a dialog of the same type deeper in the window is not
  // reused.
  Form* form = window->findChild<Form*>(QString(), Qt::FindDirectChildrenOnly);
  if (!form) form = new Form(job, window);
  return form->Run();
}

}  // namespace

bool ShowChipConfigDialog(QWidget* window, AppCore& app) {
  const ChipConfigOutcome outcome = ButtonCfgClick(app, [&](ChipConfigDialog dialog) {
    switch (dialog) {
      case ChipConfigDialog::TRH85xCfgFrm:
        return RunForm<TRH85xCfgFrm>(window, app.job);
      case ChipConfigDialog::TRAxxCfgFrm:
        return RunForm<TRAxxCfgFrm>(window, app.job);
      case ChipConfigDialog::TRA6M4xCfgFM:
        return RunForm<TRA6M4xCfgFM>(window, app.job);
    }
    // A kind the switch does not name runs no dialog and hands back the default outcome.
    return ChipConfigOutcome{};
  });
  return outcome.optionChanged;
}

}  // namespace ravel::gui
