#include "colour_image.h"

#include <algorithm>

namespace quelix {

ColourLayout StoredLayout(const DicomAttributes &a) {
    ColourLayout layout;
    layout.model = a.colour->model;
    layout.planar = a.colour->planar_configuration == 1;
    // Uncompressed 4:2:2 data holds pairs of pixels (Y Y Cb Cr); 4:2:0 is
    // defined only inside compressed streams, whose decoders expand it.
    layout.subsampled =
        a.colour->model == ColourModel::YbrFull422 || a.colour->model == ColourModel::YbrPartial422;
    if (a.colour->model == ColourModel::YbrPartial420 && !a.encapsulated)
        throw Error("YBR_PARTIAL_420 pixel data is defined only compressed; this file's is not");
    layout.bits_stored = std::min<int32_t>(a.bits_stored, 16);  // 32-bit samples: their top 16
    return layout;
}

Image ColourImage(std::span<const int32_t> stored, const DicomAttributes &a,
                  const ColourLayout &layout) {
    Image image;
    image.width = a.columns;
    image.height = a.rows;
    image.pixel_aspect = a.pixel_aspect;
    image.rgb =
        RgbOf(stored, a.columns, a.rows, layout, a.colour->palette ? &*a.colour->palette : nullptr);
    // The labels of the range 0 .. top as the library's window: lo = L -
    // ceil(W / 2) = 0.
    const int32_t bits = layout.model == ColourModel::Palette ? a.bits_stored : layout.bits_stored;
    const int32_t top = int32_t((int64_t(1) << std::min(bits, 31)) - 1);
    image.label = FileWindow{(top + 1) / 2, top};
    return image;
}

}  // namespace quelix
