#pragma once
#include <tcl.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm {

// File name of the image plugin, looked for beside the executable.
inline constexpr const char* IMAGE_PLUGIN_FILE = "qm_magick.so";

// A picture that could not be read, converted, resampled or handed to Tk.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns PNG files into Tk photo images. Each call tries to open the plugin at
// `plugin_path`; when it (or a library it needs) cannot be loaded, Tk reads the file
// itself. Everything runs on the window thread; the interpreter must have Tk loaded.
class Images {
 public:
  explicit Images(std::filesystem::path plugin_path) : plugin_path_(std::move(plugin_path)) {}

  // A photo image of the picture at `path` brought to `width` (> 0) pixels wide. With
  // the plugin the height follows the aspect ratio; without it the picture is zoomed
  // and subsampled by the nearest fraction with denominator <= 24, so the width is
  // exact only when that fraction is. Returns the image's name; the caller owns it.
  // Throws ImageError or TclError; only a plugin that cannot be loaded falls back.
  std::string load_image(Tcl_Interp* interp, const std::filesystem::path& path, int width) const;

  // Sets the icon of window `root` (and of later windows) from the picture at `path`:
  // six squares 256 to 16 pixels with the plugin, the picture as it is without it.
  // `icons` (the window's list of icon images) is replaced by the new images before
  // the icon is set, the old images deleted. Throws ImageError or TclError.
  void set_window_icon(Tcl_Interp* interp, const std::string& root,
                       const std::filesystem::path& path, std::vector<std::string>& icons) const;

 private:
  std::filesystem::path plugin_path_;
};

// Icon sizes made with the plugin, largest first.
inline constexpr int ICON_SIZES[] = {256, 128, 64, 48, 32, 16};

// Largest denominator of the zoom/subsample fraction without the plugin.
inline constexpr int MAX_SUBSAMPLE = 24;

}  // namespace qm
