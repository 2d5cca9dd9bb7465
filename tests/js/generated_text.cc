// Prints one generated text so the JavaScript tests run exactly what apply would write:
//   generated_text runtime bold|regular
//   generated_text css
//   generated_text line ENTRY
#include <iostream>
#include <string_view>

#include "engine/generated.h"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  const std::string_view arg = argc > 2 ? argv[2] : "";
  if (what == "runtime" && (arg == "bold" || arg == "regular"))
    std::cout << qm::build_runtime_js(arg == "bold");
  else if (what == "css")
    std::cout << qm::build_css();
  else if (what == "line" && argc > 2)
    std::cout << qm::injection_line(arg);
  else {
    std::cerr << "usage: generated_text runtime bold|regular | css | line ENTRY\n";
    return 2;
  }
  return std::cout.flush() ? 0 : 1;
}
