// Banner and icon pictures, with the MagickWand plugin and with Tk's own PNG loading.
#include <cmath>

#include "support/scratch.h"
#include "tk_fixture.h"
#include "window/images.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

using test::FIXTURES;
using test::PLUGIN;
const fs::path NEEDS_GONE = QM_TEST_PLUGIN_NEEDS_GONE;

// Draws its input pictures with Tk itself, so SetUp must have loaded the toolkit before picture()
// is called.
class ImagesTest : public test::TkTest {
 protected:
  void SetUp() override { load(96); }
  std::string picture(int w, int h) {
    fs::path p = dir / (std::to_string(w) + "x" + std::to_string(h) + ".png");
    write_png(p, w, h);
    return p;
  }
  // "r g b a" of one pixel.
  std::string pixel(const std::string& img, int x, int y) {
    // Photo "get" gives only red, green and blue, so transparency has to be asked for separately.
    std::string rgb = tcl(img + " get " + std::to_string(x) + " " + std::to_string(y));
    bool clear = tcl(img + " transparency get " + std::to_string(x) + " " + std::to_string(y)) == "1";
    return rgb + (clear ? " clear" : " opaque");
  }
  test::Scratch scratch;
  // Declared after scratch because it is initialised from it.
  const fs::path dir = scratch.root;
};

struct Size {
  int w, h;
};

TEST_F(ImagesTest, PluginKeepsTheAspectRatioRoundingHalfToEven) {
  Images images(PLUGIN);
  struct Row {
    Size in;
    int width;
    Size out;
  };
  for (Row r : {Row{{600, 150}, 300, {300, 75}}, Row{{300, 40}, 300, {300, 40}},
                Row{{600, 5}, 300, {300, 2}}, Row{{600, 7}, 300, {300, 4}},
                Row{{900, 1}, 300, {300, 1}}, Row{{290, 2}, 300, {300, 2}},
                Row{{100, 50}, 225, {225, 112}}}) {
    std::string img = images.load_image(tk(), picture(r.in.w, r.in.h), r.width);
    EXPECT_EQ(image_size(img), std::make_pair(r.out.w, r.out.h)) << r.in.w << "x" << r.in.h;
  }
}

TEST_F(ImagesTest, PluginConvertsEveryPixelFormatToRgba) {
  Images images(PLUGIN);
  struct Row {
    const char* file;
    const char* left;
    const char* right;
  };
  for (Row r : {Row{"palette.png", "255 0 0 opaque", "0 0 255 opaque"},
                Row{"rgb16.png", "0 255 0 opaque", "0 255 0 opaque"}}) {
    // Asks for width 2 so that the two pixels compared below are the whole row.
    std::string img = images.load_image(tk(), FIXTURES / r.file, 2);
    EXPECT_EQ(pixel(img, 0, 0), r.left) << r.file;
    EXPECT_EQ(pixel(img, 1, 0), r.right) << r.file;
  }
  std::string grey = images.load_image(tk(), FIXTURES / "gray-alpha.png", 2);
  std::string left = pixel(grey, 0, 0);
  // Either neighbour of 127.5 is accepted as mid grey.
  EXPECT_TRUE(left == "127 127 127 opaque" || left == "128 128 128 opaque") << left;
  // Takes the last word only, since the colour under a transparent pixel does not matter.
  EXPECT_EQ(pixel(grey, 1, 0).substr(pixel(grey, 1, 0).rfind(' ') + 1), "clear");
}

// Without the plugin Tk loads the file and zooms, then subsamples, by the nearest
// fraction with denominator <= 24.
TEST_F(ImagesTest, WithoutThePluginTkZoomsAndSubsamples) {
  struct Row {
    int in_w;
    int p, q;  // the fraction expected for 300 / in_w
  };
  // Absent, not a shared object, or needing a library that is not there.
  for (const fs::path& plugin : {dir / "absent.so", FIXTURES / "broken.png", NEEDS_GONE}) {
    Images images(plugin);
    // At 14100 pixels wide 1/47 is still nearer to 1/24 than to 0, but at 14400 the fraction is
    // 0/1. The size formula below then neither zooms nor subsamples, so the picture is expected at
    // its full width.
    for (Row r : {Row{600, 1, 2}, Row{900, 1, 3}, Row{200, 3, 2}, Row{290, 25, 24},
                  Row{301, 1, 1}, Row{299, 1, 1}, Row{300 * 47, 1, 24}, Row{300 * 48, 0, 1},
                  Row{300, 1, 1}}) {
      std::string img = images.load_image(tk(), picture(r.in_w, 3), 300);
      // Zooming by p multiplies; subsampling by q keeps every q-th pixel (rounding up).
      int zw = r.p > 1 ? r.in_w * r.p : r.in_w, zh = r.p > 1 ? 3 * r.p : 3;
      // For a 290x3 picture and 25/24, zooming gives 7250x75 and subsampling (7250 + 23) / 24 =
      // 303 by (75 + 23) / 24 = 4, so the result can miss 300 by a little.
      int w = r.q > 1 ? (zw + r.q - 1) / r.q : zw, h = r.q > 1 ? (zh + r.q - 1) / r.q : zh;
      EXPECT_EQ(image_size(img), std::make_pair(w, h)) << plugin << " " << r.in_w;
    }
  }
}

// The exception type tells which path ran: ImageError comes from the plugin, TclError from Tk. A
// plugin failure that fell back to Tk would end in TclError and fail the first two checks.
TEST_F(ImagesTest, UndecodableFileFailsOnTheLibraryPathWithoutRetryingTk) {
  EXPECT_THROW(Images(PLUGIN).load_image(tk(), FIXTURES / "broken.png", 300), ImageError);
  EXPECT_THROW(Images(PLUGIN).load_image(tk(), dir / "missing.png", 300), ImageError);
  EXPECT_THROW(Images(dir / "absent.so").load_image(tk(), FIXTURES / "broken.png", 300), TclError);
}

TEST_F(ImagesTest, FailedLoadsLeaveNoImagesBehind) {
  std::string before = tcl("llength [image names]");
  EXPECT_THROW(Images(PLUGIN).load_image(tk(), FIXTURES / "broken.png", 300), ImageError);
  EXPECT_THROW(Images(dir / "absent.so").load_image(tk(), FIXTURES / "broken.png", 300), TclError);
  // 200 to 300 is 3/2, which takes both a zoom and a subsample and so passes through intermediate
  // images.
  std::string img = Images(dir / "absent.so").load_image(tk(), picture(200, 2), 300);
  EXPECT_EQ(tcl("llength [image names]"), std::to_string(std::stoi(before) + 1))
      << "only the result of the zoom and subsample should remain";
  EXPECT_EQ(tcl("lsearch -exact [image names] " + img), std::to_string(0)) << img;
}

// The 100x50 input is deliberately not square: equal sides in the result show that the icon
// ignores the aspect ratio.
TEST_F(ImagesTest, IconWithThePluginIsSixStretchedSquares) {
  std::vector<std::string> icons;
  Images(PLUGIN).set_window_icon(tk(), ".", picture(100, 50), icons);
  ASSERT_EQ(icons.size(), 6u);
  std::vector<int> sides;
  for (const std::string& img : icons) {
    auto [w, h] = image_size(img);
    EXPECT_EQ(w, h);
    sides.push_back(w);
  }
  EXPECT_EQ(sides, (std::vector<int>{256, 128, 64, 48, 32, 16}));
}

TEST_F(ImagesTest, IconWithoutThePluginIsThePictureAsItIs) {
  std::vector<std::string> icons;
  Images(dir / "absent.so").set_window_icon(tk(), ".", picture(100, 50), icons);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(image_size(icons[0]), std::make_pair(100, 50));
}

TEST_F(ImagesTest, SettingTheIconAgainReplacesTheList) {
  std::vector<std::string> icons;
  Images images(PLUGIN);
  images.set_window_icon(tk(), ".", picture(40, 40), icons);
  // A copy, because the next call replaces the contents of icons.
  std::vector<std::string> first = icons;
  images.set_window_icon(tk(), ".", picture(40, 40), icons);
  ASSERT_EQ(icons.size(), 6u);
  for (const std::string& old : first)
    EXPECT_EQ(tcl("lsearch -exact [image names] " + old), "-1") << old << " was kept";
  EXPECT_THROW(images.set_window_icon(tk(), ".", FIXTURES / "broken.png", icons), ImageError);
  EXPECT_EQ(icons.size(), 6u) << "a failed decode leaves the list as it was";
}

}  // namespace
}  // namespace qm
