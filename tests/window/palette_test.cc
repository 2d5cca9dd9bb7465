#include "window/palette.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qm {
namespace {

// The window's tests compare against the constants, so only this table sees a constant
// that drifted from the colour the window is meant to have (the banner and icon are drawn
// in the same colours by scripts/make-assets.sh).
TEST(Palette, EachColourIsItsFixedValue) {
  struct Row {
    std::string_view name, constant, value;
  };
  for (const Row& r : {Row{"C_BG", C_BG, "#1e1f22"}, Row{"C_PANEL2", C_PANEL2, "#313338"},
                       Row{"C_MUTED", C_MUTED, "#949ba4"}, Row{"C_ACCENT", C_ACCENT, "#5562f6"},
                       Row{"C_ACCENT_H", C_ACCENT_H, "#4651d6"}, Row{"C_SUB", C_SUB, "#4e5058"},
                       Row{"C_SUB_H", C_SUB_H, "#6d6f78"}, Row{"C_OK", C_OK, "#23a55a"},
                       Row{"C_ERR", C_ERR, "#f23f43"}, Row{"C_WARN", C_WARN, "#f0b232"}}) {
    EXPECT_EQ(r.constant, r.value) << r.name;
  }
}

}  // namespace
}  // namespace qm
