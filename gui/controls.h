// The window's controls, created once by build_main_window and used by every handler.
#pragma once

#include "toolkit/toolkit.h"

namespace rowlark {

struct main_window_controls {
  tk::toolkit* kit = nullptr;
  tk::window* root = nullptr;
  tk::text_field* entry1 = nullptr;  // L workbook path
  tk::text_field* entry2 = nullptr;  // R workbook path
  tk::text_field* entry3 = nullptr;  // target-column text for the next pair
  tk::button* button = nullptr;      // Submit
  tk::button* button1 = nullptr;     // Browse L
  tk::button* button2 = nullptr;     // Browse R
  tk::button* button3 = nullptr;     // Add
  tk::button* button4 = nullptr;     // Del
  tk::dropdown* dropdown = nullptr;  // threshold for the next pair
  tk::dropdown* dp1 = nullptr;       // L sheet names
  tk::dropdown* dp2 = nullptr;       // R sheet names
  tk::dropdown* dp3 = nullptr;       // the pair list as display lines
};

// Touched only on the user-interface thread; the comparison job reaches it through
// tk::on_ui.
inline main_window_controls ui;

}  // namespace rowlark
