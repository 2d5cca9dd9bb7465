// Stands in for the image plugin with every entry point, but links a library that the
// tests never place where the loader looks: opening it must fail like a missing MagickWand.
#include <cstdlib>

#include "window/image_plugin.h"

extern "C" int qm_gone_marker();

extern "C" {
qm_picture* qm_picture_open(const char*, char*, size_t) { std::abort(); }
void qm_picture_free(qm_picture*) { qm_gone_marker(); }
void qm_picture_size(const qm_picture*, size_t*, size_t*) { std::abort(); }
qm_picture* qm_picture_resized(const qm_picture*, size_t, size_t, char*, size_t) { std::abort(); }
int qm_picture_to_photo(const qm_picture*, Tcl_Interp*, const char*, char*, size_t) { std::abort(); }
}
