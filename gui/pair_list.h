// The sheet-pair list behind Add and Del, shown as display lines in dp3.
#pragma once

#include <string>

#include "engine/shared.h"

namespace rowlark {

void on_button_add();
void on_button_del();
// Rebuilds dp3's lines from shdata and selects the first.
void dp3up();

// "[00]::Sheet1::Sheet1::1.00::A:C/"
std::string display_line(int key, const shdataclass& pair);

}  // namespace rowlark
