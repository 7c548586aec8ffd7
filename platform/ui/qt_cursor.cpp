/*
 * Pushes and pops Qt's stack of override cursors, so each show_wait needs its own restore.
 */
#include "platform/ui/qt_cursor.h"

#include <QApplication>

namespace zm::platform {

void QtCursors::show_wait() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtCursors::restore() { QApplication::restoreOverrideCursor(); }

} // namespace zm::platform
