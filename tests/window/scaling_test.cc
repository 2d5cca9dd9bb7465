// Sizes, placement and picture scaling arithmetic.
#include <gtest/gtest.h>

#include "window/layout.h"
#include "window/scaling.h"

namespace qm {
namespace {

// With 24 as the largest denominator, 1/47 = 24/1128 is closer to 1/24 = 47/1128 (23 away) than to
// 0 (24 away). 1/48 lies exactly halfway, and the tie goes to 0/1. 300/7 already has a small
// denominator and comes back exact.
TEST(BestFraction, NearestWithSmallDenominator) {
  struct Row {
    std::int64_t num, den;
    Fraction expected;
  };
  // Target width 300 over the picture's width.
  for (Row r : {Row{300, 600, {1, 2}}, Row{300, 900, {1, 3}}, Row{300, 200, {3, 2}},
                Row{300, 290, {25, 24}}, Row{300, 301, {1, 1}}, Row{300, 299, {1, 1}},
                Row{300, 300 * 47, {1, 24}}, Row{300, 300 * 48, {0, 1}},
                Row{300, 300 * 100, {0, 1}}, Row{300, 7, {300, 7}}}) {
    EXPECT_EQ(best_fraction(r.num, r.den, 24), r.expected) << r.num << "/" << r.den;
  }
}

TEST(BestFraction, SemiconvergentAndTies) {
  struct Row {
    std::int64_t num, den, max_den;
    Fraction expected;
  };
  for (Row r : {
           // 300/310 = 30/31 = [0; 1, 30]: 23/24 beats 1/1.
           Row{300, 310, 24, {23, 24}},
           // 355/113 = [3; 7, 16]: a convergent, then semiconvergents 19/6 and 333/106.
           Row{355, 113, 7, {22, 7}}, Row{355, 113, 6, {19, 6}}, Row{355, 113, 106, {333, 106}},
           // 3/8 within 4: 1/3 (1/24 away) beats the semiconvergent 1/2 (1/8 away).
           Row{3, 8, 4, {1, 3}},
           // 1/8 within 4: 0/1 and 1/4 are both 1/8 away; the last convergent wins.
           Row{1, 8, 4, {0, 1}},
           // Already small enough: returned reduced.
           Row{600, 400, 24, {3, 2}}, Row{0, 5, 24, {0, 1}}}) {
    EXPECT_EQ(best_fraction(r.num, r.den, r.max_den), r.expected)
        << r.num << "/" << r.den << " <= " << r.max_den;
  }
}

// Computes height * width / image_w: 9 * 300 / 600 = 4.5 goes to 4 and 11 * 300 / 600 = 5.5 to 6,
// while 1 * 300 / 600 = 0.5 would round to 0 and is raised to 1.
TEST(ScaledHeight, NearestHalfToEvenNeverZero) {
  struct Row {
    int height, width, image_w, expected;
  };
  for (Row r : {Row{150, 300, 600, 75}, Row{5, 300, 600, 2}, Row{7, 300, 600, 4},
                Row{1, 300, 900, 1}, Row{1, 300, 600, 1}, Row{3, 300, 600, 2},
                Row{9, 300, 600, 4}, Row{11, 300, 600, 6}, Row{100, 300, 290, 103},
                Row{2, 300, 301, 2}, Row{160, 225, 600, 60}, Row{160, 600, 600, 160}}) {
    EXPECT_EQ(scaled_height(r.height, r.width, r.image_w), r.expected)
        << r.height << " * " << r.width << " / " << r.image_w;
  }
}

TEST(LayoutFor, EverySizeIsItsBaseTimesTheScaleTruncated) {
  struct Row {
    double ppi;
    Layout expected;
  };
  for (const Row& r : {
           // The wrap width equals the width less two pads, computed after truncation: 300 - 2 *
           // 20 = 260 here, and 299 - 2 * 19 = 261 in the row just under 96, where it grows
           // although the other sizes shrink.
           Row{96, {1.0, 300, 400, 20, 260, 70, 10, 9, 18, 10}},
           Row{72, {0.75, 225, 300, 15, 195, 52, 7, 6, 13, 7}},
           Row{192, {2.0, 600, 800, 40, 520, 140, 20, 18, 36, 20}},
           // Slightly under 96: every size drops by one.
           Row{95.97638376383763, {0.0, 299, 399, 19, 261, 69, 9, 8, 17, 9}},
           Row{48, {0.5, 150, 200, 10, 130, 35, 5, 4, 9, 5}},
       }) {
    Layout l = layout_for(r.ppi);
    // Scale is checked against the density itself; the first number in each expected Layout is not
    // compared.
    EXPECT_DOUBLE_EQ(l.scale, r.ppi / 96.0);
    EXPECT_EQ(std::vector<int>({l.width, l.min_height, l.pad, l.wrap, l.header_height,
                                l.button_padx, l.button_pady, l.apply_gap, l.gap}),
              std::vector<int>({r.expected.width, r.expected.min_height, r.expected.pad,
                                r.expected.wrap, r.expected.header_height,
                                r.expected.button_padx, r.expected.button_pady,
                                r.expected.apply_gap, r.expected.gap}))
        << r.ppi << " ppi";
  }
}

TEST(Geometry, CentredAcrossOneThirdDownWithFloorDivision) {
  struct Row {
    int w, h, sw, sh;
    const char* expected;
  };
  // 1920 - 300 leaves 1620, half of which is 810; 900 - 400 leaves 500, a third of which is 166. A
  // negative offset is written "+-51", because "-51" alone would count from the right edge of the
  // screen.
  for (Row r : {Row{300, 400, 1920, 900, "300x400+810+166"},
                Row{300, 400, 1921, 901, "300x400+810+167"},
                // Free width -101 gives -51, free height -1 gives -1.
                Row{300, 400, 199, 399, "300x400+-51+-1"},
                Row{600, 800, 600, 800, "600x800+0+0"},
                Row{225, 300, 224, 297, "225x300+-1+-1"}}) {
    EXPECT_EQ(geometry_text(r.w, r.h, r.sw, r.sh), r.expected);
  }
  // Plain integer division would give -50 here.
  EXPECT_EQ(floor_div(-101, 2), -51);
  // An exact negative quotient must not be lowered a further step.
  EXPECT_EQ(floor_div(-3, 3), -1);
  EXPECT_EQ(floor_div(7, 3), 2);
}

}  // namespace
}  // namespace qm
