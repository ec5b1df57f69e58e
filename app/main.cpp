// The desktop program: logs its start and shows the main window until it is closed.
#include "allocator_tuning.h"
#include "diag/dlog.h"
#include "gui/main_window.h"
#include "toolkit/qt/qt_toolkit.h"

int main() {
  rowlark::tune_allocator();
  rowlark::dlog("-, --- start");
  auto kit = rowlark::tk::make_qt_toolkit();
  rowlark::main_window window(*kit);
  window.run();
  return 0;
}
