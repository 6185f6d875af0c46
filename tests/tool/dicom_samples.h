// The modality values of a DICOM image as DCMTK's own image module computes
// them (rescale applied): the independent reference for the tool's reader.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Loads an image through DCMTK and copies its intermediate values, taken before any windowing,
// into 16-bit samples. The copy is needed because the pixel data belongs to the DicomImage, which
// ends with the function.
struct ReferenceImage {
    int32_t width = 0, height = 0;
    std::vector<int16_t> samples;
};

inline ReferenceImage ModalityValues(const std::string &path) {
    DicomImage image(path.c_str());
    const DiPixel *inter = image.getInterData();
    // A null pointer is tested as well as the status, since the data is dereferenced below.
    if (image.getStatus() != EIS_Normal || inter == nullptr)
        throw std::runtime_error("DCMTK cannot open " + path);
    ReferenceImage out;
    out.width = static_cast<int32_t>(image.getWidth());
    out.height = static_cast<int32_t>(image.getHeight());
    const size_t count = size_t(out.width) * out.height;
    out.samples.resize(count);
    const void *data = inter->getData();
    for (size_t i = 0; i < count; ++i) {
        // getData() is untyped, so the representation decides how each element is read.
        switch (inter->getRepresentation()) {
            case EPR_Sint16:
                out.samples[i] = static_cast<const Sint16 *>(data)[i];
                break;
            case EPR_Uint16:
                // The 16 bits are kept, so a value above 32767 turns negative: 40000 becomes
                // -25536.
                out.samples[i] = static_cast<int16_t>(static_cast<const Uint16 *>(data)[i]);
                break;
            case EPR_Sint8:
                out.samples[i] = static_cast<const Sint8 *>(data)[i];
                break;
            case EPR_Uint8:
                out.samples[i] = static_cast<const Uint8 *>(data)[i];
                break;
            default:
                // Wider representations end here, as their values need not fit 16 bits.
                throw std::runtime_error("unexpected representation in " + path);
        }
    }
    return out;
}
