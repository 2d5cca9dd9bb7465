// Stand-in for ImageMagick 7's <MagickWand/MagickWand.h> (Homebrew's "imagemagick"), for the
// macOS cross-build alone (scripts/cross-macos.sh): the part of the interface that
// window/magick_plugin.cc uses, with version 7's names and signatures, written from
// ImageMagick's documented interface. A real build takes ImageMagick's own headers.
#pragma once
#include <stddef.h>
#include <sys/types.h>

#define MagickLibVersion 0x711

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _MagickWand MagickWand;
typedef enum { MagickFalse = 0, MagickTrue = 1 } MagickBooleanType;
typedef enum { UndefinedException = 0 } ExceptionType;
typedef enum { UndefinedColorspace = 0, sRGBColorspace = 13 } ColorspaceType;
typedef enum { UndefinedType = 0, TrueColorType = 6, TrueColorAlphaType = 7 } ImageType;
typedef enum { UndefinedFilter = 0, LanczosFilter = 22 } FilterType;
typedef enum { UndefinedPixel = 0, CharPixel = 1 } StorageType;

MagickBooleanType IsMagickWandInstantiated(void);
void MagickWandGenesis(void);

MagickWand* NewMagickWand(void);
MagickWand* CloneMagickWand(const MagickWand* wand);
MagickWand* DestroyMagickWand(MagickWand* wand);

char* MagickGetException(const MagickWand* wand, ExceptionType* severity);
void* MagickRelinquishMemory(void* memory);

MagickBooleanType MagickReadImage(MagickWand* wand, const char* path);
MagickBooleanType MagickSetImageColorspace(MagickWand* wand, const ColorspaceType colorspace);
MagickBooleanType MagickSetImageType(MagickWand* wand, const ImageType type);
MagickBooleanType MagickSetImageDepth(MagickWand* wand, const size_t depth);
size_t MagickGetImageWidth(MagickWand* wand);
size_t MagickGetImageHeight(MagickWand* wand);
MagickBooleanType MagickResizeImage(MagickWand* wand, const size_t columns, const size_t rows,
                                    const FilterType filter);
MagickBooleanType MagickExportImagePixels(MagickWand* wand, const ssize_t x, const ssize_t y,
                                          const size_t columns, const size_t rows, const char* map,
                                          const StorageType storage, void* pixels);

#ifdef __cplusplus
}
#endif
