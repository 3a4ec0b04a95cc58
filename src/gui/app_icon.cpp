/*
 * Loads the program icon from its embedded Qt resource path.
 */
#include "gui/app_icon.h"

namespace ravel::gui {

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/ravel300rx.svg")); }

}  // namespace ravel::gui
