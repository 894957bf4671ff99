#pragma once

#include <QString>

namespace kelvora {

// The path of a file bundled with the user interface, such as "assets/reasons.json" or
// "icons/task_done.svg". The bundle lives in a static library, so it is registered here on
// first use rather than by a static initialiser the linker may drop.
QString uiResource(const QString &name);

} // namespace kelvora
