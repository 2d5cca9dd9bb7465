#pragma once
#include <string>

namespace qm {

// Every screen-dependent size of the window, from one scale factor: the screen's
// pixels per inch / 96. Each size is its base times the scale, truncated toward zero.
struct Layout {
  double scale;
  int width;          // W: window, header strip and banner width
  int min_height;     // H0
  int pad;            // body margin on all four sides
  int wrap;           // wrap length of the target list and the status line
  int header_height;  // header strip without a banner
  int button_padx;
  int button_pady;
  int apply_gap;      // above the apply button
  int gap;            // above the restore button
};

// Gap above the status line; not scaled.
inline constexpr int STATUS_GAP = 14;

Layout layout_for(double pixels_per_inch);

// Integer division rounded toward minus infinity (-101 / 2 gives -51).
int floor_div(int a, int b);

// "WxH+X+Y" for a window `width` wide and `height` high: centred across the screen,
// one third of the free height above it. Negative offsets keep their sign ("+-51").
std::string geometry_text(int width, int height, int screen_width, int screen_height);

}  // namespace qm
