// The image plugin: MagickWand behind the C interface of image_plugin.h. It builds
// against ImageMagick 7 (headers in MagickWand/, Homebrew's today) and 6 (wand/, Debian's).
#include <tk.h>
#if __has_include(<MagickWand/MagickWand.h>)
#include <MagickWand/MagickWand.h>
#else
#include <wand/MagickWand.h>
#endif

#include <cstdio>
#include <cstring>
#include <vector>

#include "window/image_plugin.h"

// Owns its wand: qm_picture_free destroys both together.
struct qm_picture {
  MagickWand* wand;
};

namespace {

#if MagickLibVersion >= 0x700
constexpr ImageType RGBA_TYPE = TrueColorAlphaType;
MagickBooleanType resize(MagickWand* wand, size_t width, size_t height) {
  return MagickResizeImage(wand, width, height, LanczosFilter);
}
#else
constexpr ImageType RGBA_TYPE = TrueColorMatteType;
MagickBooleanType resize(MagickWand* wand, size_t width, size_t height) {
  return MagickResizeImage(wand, width, height, LanczosFilter, 1.0);  // 1.0: no extra blur
}
#endif

void set_error(char* err, size_t size, const char* text) {
  if (err != nullptr && size > 0) std::snprintf(err, size, "%s", text);
}

// Must run before the wand is destroyed, since the message is read from it. The text is allocated
// by the library, so it is copied into `err` first and then released; an empty one is replaced by
// a general message.
void wand_error(MagickWand* wand, char* err, size_t size) {
  ExceptionType severity;
  char* text = MagickGetException(wand, &severity);
  set_error(err, size, text != nullptr && *text ? text : "image operation failed");
  MagickRelinquishMemory(text);
}

// The plugin can be opened many times in one process, so the library is started only when it is
// not already running.
void ensure_genesis() {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
}

// 8 bits per channel with an alpha channel, whatever the file held.
bool to_rgba(MagickWand* wand) {
  return MagickSetImageColorspace(wand, sRGBColorspace) != MagickFalse &&
         MagickSetImageType(wand, RGBA_TYPE) != MagickFalse &&
         MagickSetImageDepth(wand, 8) != MagickFalse;
}

}  // namespace

extern "C" {

qm_picture* qm_picture_open(const char* path, char* err, size_t err_size) {
  ensure_genesis();
  MagickWand* wand = NewMagickWand();
  if (MagickReadImage(wand, path) == MagickFalse || !to_rgba(wand)) {
    wand_error(wand, err, err_size);
    DestroyMagickWand(wand);
    return nullptr;
  }
  return new qm_picture{wand};
}

void qm_picture_free(qm_picture* picture) {
  if (picture == nullptr) return;
  DestroyMagickWand(picture->wand);
  delete picture;
}

void qm_picture_size(const qm_picture* picture, size_t* width, size_t* height) {
  *width = MagickGetImageWidth(picture->wand);
  *height = MagickGetImageHeight(picture->wand);
}

qm_picture* qm_picture_resized(const qm_picture* picture, size_t width, size_t height,
                               char* err, size_t err_size) {
  MagickWand* copy = CloneMagickWand(picture->wand);
  if (resize(copy, width, height) == MagickFalse) {
    wand_error(copy, err, err_size);
    DestroyMagickWand(copy);
    return nullptr;
  }
  return new qm_picture{copy};
}

int qm_picture_to_photo(const qm_picture* picture, Tcl_Interp* interp, const char* photo,
                        char* err, size_t err_size) {
  size_t w = 0, h = 0;
  qm_picture_size(picture, &w, &h);
  // Four bytes per pixel, rows without padding: 300 x 100 pixels take 120000 bytes.
  std::vector<unsigned char> pixels(w * h * 4);
  if (MagickExportImagePixels(picture->wand, 0, 0, w, h, "RGBA", CharPixel, pixels.data()) ==
      MagickFalse) {
    // The wand still belongs to the caller's picture, so it is not destroyed here.
    wand_error(picture->wand, err, err_size);
    return 1;
  }
  Tk_PhotoHandle handle = Tk_FindPhoto(interp, photo);
  if (handle == nullptr) {
    set_error(err, err_size, "not a photo image");
    return 1;
  }
  // The row pitch is w * 4, 1200 bytes at width 300, and the offsets match the RGBA order exported
  // above.
  Tk_PhotoImageBlock block{pixels.data(), static_cast<int>(w), static_cast<int>(h),
                           static_cast<int>(w * 4), 4, {0, 1, 2, 3}};
  // Setting the size first also shrinks a larger photo, which putting a block would not do.
  // TK_PHOTO_COMPOSITE_SET replaces the old pixels, alpha included, instead of blending over them.
  // Tk copies the block, so `pixels` may go at return.
  if (Tk_PhotoSetSize(interp, handle, block.width, block.height) != TCL_OK ||
      Tk_PhotoPutBlock(interp, handle, &block, 0, 0, block.width, block.height,
                       TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    set_error(err, err_size, Tcl_GetStringResult(interp));
    return 1;
  }
  return 0;
}

}  // extern "C"
