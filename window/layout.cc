/*
 * Turns the screen's density into window sizes and a geometry string by arithmetic alone, without
 * calling Tk.
 */
#include "window/layout.h"

#include <cstdio>

namespace qm {
namespace {

int scaled(int base, double scale) { return static_cast<int>(base * scale); }

}  // namespace

Layout layout_for(double pixels_per_inch) {
  double s = pixels_per_inch / 96.0;
  // At 120 pixels per inch s is 1.25: width 375, pad 25, wrap 325.
  Layout l{s, scaled(300, s), scaled(400, s), scaled(20, s), 0, scaled(70, s),
           scaled(10, s), scaled(9, s), scaled(18, s), scaled(10, s)};
  l.wrap = l.width - 2 * l.pad;
  return l;
}

int floor_div(int a, int b) {
  int q = a / b;
  // C++ truncates, so -7 / 2 gives -3; the remainder and differing signs lower it to -4.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::string geometry_text(int width, int height, int screen_width, int screen_height) {
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d+%d+%d", width, height,
                floor_div(screen_width - width, 2), floor_div(screen_height - height, 3));
  return text;
}

}  // namespace qm
