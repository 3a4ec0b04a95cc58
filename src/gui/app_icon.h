#pragma once
#include <QIcon>

namespace ravel::gui {

// The program's icon: the SVG the package installs for its desktop entry, embedded so a copy
// run from a build tree shows it too.
[[nodiscard]] QIcon ApplicationIcon();

}  // namespace ravel::gui
