// The application font, chosen so that the window's Japanese texts come out in one face.
#pragma once

namespace rowlark::tk {

// Japanese drawn from the default font's fallbacks comes out in a mix of faces and heights; where
// the default font has no Japanese, the application takes an installed one that has, at the same
// size. Leaves the font alone when none is installed.
void cover_japanese();

}  // namespace rowlark::tk
