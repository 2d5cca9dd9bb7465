#pragma once
// The C interface of the image plugin, a shared object beside the executable that
// decodes, converts and resamples pictures with MagickWand. The window opens it with
// dlopen on every use, so the program runs without MagickWand installed.
#include <stddef.h>

#include <tcl.h>

extern "C" {

// One decoded picture, 8-bit RGBA. Owned by the caller; release with qm_picture_free.
typedef struct qm_picture qm_picture;

// Every call that can fail writes a NUL-terminated message of at most err_size bytes
// into `err` and answers NULL or non-zero.

// Decodes the file at `path` and converts it to RGBA.
qm_picture* qm_picture_open(const char* path, char* err, size_t err_size);
void qm_picture_free(qm_picture* picture);
void qm_picture_size(const qm_picture* picture, size_t* width, size_t* height);
// A new picture resampled to width x height with the Lanczos filter.
qm_picture* qm_picture_resized(const qm_picture* picture, size_t width, size_t height,
                               char* err, size_t err_size);
// Puts the pixels into the existing Tk photo image `photo`, resizing the photo to fit.
int qm_picture_to_photo(const qm_picture* picture, Tcl_Interp* interp, const char* photo,
                        char* err, size_t err_size);
}

// Names the loader looks up, one per function above.
#define QM_PICTURE_SYMBOLS(X) \
  X(qm_picture_open)          \
  X(qm_picture_free)          \
  X(qm_picture_size)          \
  X(qm_picture_resized)       \
  X(qm_picture_to_photo)
