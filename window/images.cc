/*
 * Makes Tk photo images from picture files, through the plugin when it opens and through Tk
 * otherwise. That choice is made once per call: an error after the plugin has opened is thrown,
 * not retried with Tk. Photo objects own the image names until a result is complete, so a throw
 * midway deletes what was half made. A Picture points at its Plugin and must be destroyed before
 * it, which the scopes in the two public methods ensure.
 */
#include "window/images.h"

#include <dlfcn.h>

#include <memory>
#include <optional>
#include <utility>

#include "window/image_plugin.h"
#include "window/scaling.h"
#include "window/tcl.h"

namespace qm {
namespace {

constexpr size_t ERR_SIZE = 512;

// The opened plugin: its handle and its functions. Move-only; closes on scope end.
class Plugin {
 public:
  // No value when the plugin, a library it needs, or one of its functions cannot be
  // loaded: the import failure that sends the caller to Tk's own loading.
  static std::optional<Plugin> open(const std::filesystem::path& path) {
    // RTLD_NOW makes an unresolved function fail here, where the caller can still fall back, and
    // not at its first call. RTLD_NODELETE keeps the code mapped after dlclose, so what the
    // libraries set up once is still there at the next open.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return std::nullopt;
    Plugin plugin(handle);
    if (!plugin.resolve()) return std::nullopt;
    return plugin;
  }
  // The members start out null and are swapped, so the moved-from object holds a null handle and
  // its destructor closes nothing.
  Plugin(Plugin&& other) noexcept { *this = std::move(other); }
  Plugin& operator=(Plugin&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(fns_, other.fns_);
    return *this;
  }
  ~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
  }

// Each listed function becomes a pointer member of the same name and exact type; the leading ::
// picks the global function over the member being declared.
#define QM_FN_MEMBER(name) decltype(&::name) name = nullptr;
  struct Functions {
    QM_PICTURE_SYMBOLS(QM_FN_MEMBER)
  };
#undef QM_FN_MEMBER
  const Functions& fn() const { return fns_; }

 private:
  explicit Plugin(void* handle) : handle_(handle) {}
  bool resolve() {
// One missing function fails the whole load, so the pointers need no null check once open() has
// returned a value.
#define QM_FN_RESOLVE(name) \
  fns_.name = reinterpret_cast<decltype(&::name)>(dlsym(handle_, #name)); \
  if (fns_.name == nullptr) return false;
    QM_PICTURE_SYMBOLS(QM_FN_RESOLVE)
#undef QM_FN_RESOLVE
    return true;
  }

  void* handle_ = nullptr;
  Functions fns_;
};

// One decoded picture of the plugin, freed at scope end.
class Picture {
 public:
  // Takes ownership of `picture`; `plugin` is only pointed at and must outlive this object.
  Picture(const Plugin& plugin, qm_picture* picture) : plugin_(&plugin), picture_(picture) {}
  Picture(Picture&& other) noexcept
      : plugin_(other.plugin_), picture_(std::exchange(other.picture_, nullptr)) {}
  // Swapping leaves the old picture to the other object's destructor. The plugin pointers are not
  // swapped, so both pictures must come from the same plugin.
  Picture& operator=(Picture&& other) noexcept {
    std::swap(picture_, other.picture_);
    return *this;
  }
  // The pointer is null after a move, which qm_picture_free accepts.
  ~Picture() { plugin_->fn().qm_picture_free(picture_); }

  static Picture open(const Plugin& plugin, const std::filesystem::path& path) {
    char err[ERR_SIZE] = "";
    qm_picture* p = plugin.fn().qm_picture_open(path.c_str(), err, sizeof err);
    if (p == nullptr) throw ImageError(err);
    return Picture(plugin, p);
  }
  std::pair<size_t, size_t> size() const {
    size_t w = 0, h = 0;
    plugin_->fn().qm_picture_size(picture_, &w, &h);
    return {w, h};
  }
  Picture resized(size_t width, size_t height) const {
    char err[ERR_SIZE] = "";
    qm_picture* p = plugin_->fn().qm_picture_resized(picture_, width, height, err, sizeof err);
    if (p == nullptr) throw ImageError(err);
    return Picture(*plugin_, p);
  }
  void put(Tcl_Interp* interp, const std::string& photo) const {
    char err[ERR_SIZE] = "";
    if (plugin_->fn().qm_picture_to_photo(picture_, interp, photo.c_str(), err, sizeof err) != 0)
      throw ImageError(err);
  }

 private:
  const Plugin* plugin_;
  qm_picture* picture_;
};

// A photo image deleted at scope end unless released to the caller.
class Photo {
 public:
  // Takes over an image that already exists in `interp`, by name.
  Photo(Tcl_Interp* interp, std::string name) : interp_(interp), name_(std::move(name)) {}
  Photo(Photo&& other) noexcept
      : interp_(other.interp_), name_(std::exchange(other.name_, std::string())) {}
  Photo& operator=(Photo&& other) noexcept {
    std::swap(name_, other.name_);
    return *this;
  }
  // An empty name marks a photo that was moved from or released, and nothing is deleted for it.
  ~Photo() {
    if (name_.empty()) return;
    try {
      call(interp_, {"image", "delete", name_});
    } catch (const TclError&) {
      // Already gone with its interpreter's images; nothing to free.
    }
  }
  const std::string& name() const { return name_; }
  std::string release() { return std::exchange(name_, std::string()); }

 private:
  Tcl_Interp* interp_;
  std::string name_;
};

Photo new_photo(Tcl_Interp* interp) {
  return Photo(interp, call(interp, {"image", "create", "photo"}));
}

Photo photo_from_file(Tcl_Interp* interp, const std::filesystem::path& path) {
  return Photo(interp, call(interp, {"image", "create", "photo", "-file", path.string()}));
}

Photo photo_of(Tcl_Interp* interp, const Picture& picture) {
  Photo photo = new_photo(interp);
  // If the pixels cannot be put, the exception destroys `photo` and the empty Tk image goes with
  // it.
  picture.put(interp, photo.name());
  return photo;
}

// A copy of `source` made with `copy <option> factor` (zoom or subsample).
Photo copied(Tcl_Interp* interp, const Photo& source, const char* option, std::int64_t factor) {
  Photo copy = new_photo(interp);
  call(interp, {copy.name(), "copy", source.name(), option, static_cast<int>(factor)});
  return copy;
}

std::string load_with_plugin(Tcl_Interp* interp, const Plugin& plugin,
                             const std::filesystem::path& path, int width) {
  Picture picture = Picture::open(plugin, path);
  auto [w, h] = picture.size();
  if (static_cast<int>(w) != width) {
    int height = scaled_height(static_cast<int>(h), width, static_cast<int>(w));
    // After the swap the temporary holds the full-size original and frees it at the end of this
    // statement.
    picture = picture.resized(width, height);
  }
  return photo_of(interp, picture).release();
}

std::string load_with_tk(Tcl_Interp* interp, const std::filesystem::path& path, int width) {
  Photo photo = photo_from_file(interp, path);
  int w = to_int(interp, call(interp, {"image", "width", photo.name()}));
  if (w == width) return photo.release();
  Fraction f = best_fraction(width, w, MAX_SUBSAMPLE);
  // Zooming comes first because subsampling drops pixels that a later zoom could not bring back.
  // Bringing 400 pixels to 300 gives 3/4: zoomed to 1200, then subsampled to 300. Each assignment
  // also deletes the image it replaces.
  if (f.p > 1) photo = copied(interp, photo, "-zoom", f.p);
  if (f.q > 1) photo = copied(interp, photo, "-subsample", f.q);
  return photo.release();
}

std::vector<Photo> icons_with_plugin(Tcl_Interp* interp, const Plugin& plugin,
                                     const std::filesystem::path& path) {
  Picture picture = Picture::open(plugin, path);
  std::vector<Photo> photos;
  // Each size is resampled from the decoded original, not from the previous size, so losses do not
  // add up. A picture that is not square is stretched to fit.
  for (int s : ICON_SIZES) photos.push_back(photo_of(interp, picture.resized(s, s)));
  return photos;
}

void replace_icons(Tcl_Interp* interp, std::vector<Photo> photos, std::vector<std::string>& icons) {
  std::vector<std::string> old = std::exchange(icons, {});
  for (Photo& p : photos) icons.push_back(p.release());
  // Wrapping an old name in a temporary Photo deletes that image at the end of the statement.
  for (std::string& name : old) Photo(interp, std::move(name));
}

}  // namespace

std::string Images::load_image(Tcl_Interp* interp, const std::filesystem::path& path,
                               int width) const {
  if (std::optional<Plugin> plugin = Plugin::open(plugin_path_))
    return load_with_plugin(interp, *plugin, path, width);
  return load_with_tk(interp, path, width);
}

void Images::set_window_icon(Tcl_Interp* interp, const std::string& root,
                             const std::filesystem::path& path,
                             std::vector<std::string>& icons) const {
  // The new images are finished before `icons` is touched, so a picture that cannot be read leaves
  // the old list intact. They are Tk's own images and stay valid after the plugin is closed.
  std::vector<Photo> photos;
  if (std::optional<Plugin> plugin = Plugin::open(plugin_path_))
    photos = icons_with_plugin(interp, *plugin, path);
  else
    photos.push_back(photo_from_file(interp, path));
  replace_icons(interp, std::move(photos), icons);
  std::vector<Obj> words{"wm", "iconphoto", root, "-default"};
  for (const std::string& name : icons) words.emplace_back(name);
  call(interp, words);
}

}  // namespace qm
