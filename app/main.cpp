// The desktop program: logs its start and shows the main window until it is closed, with the
// workbooks named on its command line already chosen ("Open with rowlark").
#include <iostream>
#include <string>
#include <vector>

#include "allocator_tuning.h"
#include "diag/dlog.h"
#include "gui/main_window.h"
#include "toolkit/qt/qt_toolkit.h"

int main(int argc, char** argv) {
  rowlark::tune_allocator();
  rowlark::dlog("-, --- start");
  std::unique_ptr<rowlark::tk::toolkit> kit;
  try {
    kit = rowlark::tk::make_qt_toolkit(&argc, argv);  // takes Qt's own options out of argv
  } catch (const rowlark::tk::no_display& e) {
    rowlark::dlog(std::string("e, ") + e.what());
    std::cerr << "rowlark: " << e.what() << "\n";
    return 2;
  }
  rowlark::main_window window(*kit);
  window.choose_files(std::vector<std::string>(argv + 1, argv + argc));
  window.run();
  return 0;
}
