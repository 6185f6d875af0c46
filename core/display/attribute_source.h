// A data set's elements as the reader of display attributes asks for them,
// whatever parsed the file: DCMTK in the tool and the Python package, a
// JavaScript parser in the browser. Tags are (group << 16) | element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelix {

class AttributeSource {
  public:
    virtual ~AttributeSource() = default;

    virtual bool Has(uint32_t tag) const = 0;
    // Value pos of a string (or number) element as text, without the
    // padding spaces its value representation allows; "" when absent.
    virtual std::string Text(uint32_t tag, unsigned long pos = 0) const = 0;
    // The number of values; 0 when absent or empty.
    virtual unsigned long Multiplicity(uint32_t tag) const = 0;
    // Value pos of a US element (nullopt when absent or not US), of an SS
    // element (nullopt when absent or not SS).
    virtual std::optional<uint16_t> Unsigned16(uint32_t tag, unsigned long pos = 0) const = 0;
    virtual std::optional<int16_t> Signed16(uint32_t tag, unsigned long pos = 0) const = 0;
    // The 16-bit words of a US or OW element (LUT Data); nullopt when absent.
    virtual std::optional<std::vector<uint16_t>> Words(uint32_t tag) const = 0;
    // The value of an OB or OW element (Overlay Data, Pixel Data) as bytes,
    // OW words least significant byte first; nullopt when absent or when
    // the value cannot be read. A source that holds no such values (a test's
    // table of attributes) need not override it.
    virtual std::optional<std::vector<uint8_t>> Bytes(uint32_t /*tag*/) const {
        return std::nullopt;
    }
    // The items of a sequence: their count (0 when absent), and one of them.
    virtual size_t Items(uint32_t sequence) const = 0;
    virtual const AttributeSource *Item(uint32_t sequence, size_t index) const = 0;
};

// The attributes the display reads.
namespace tag {
constexpr uint32_t kSamplesPerPixel = 0x00280002;
constexpr uint32_t kPhotometricInterpretation = 0x00280004;
constexpr uint32_t kPlanarConfiguration = 0x00280006;
constexpr uint32_t kNumberOfFrames = 0x00280008;
constexpr uint32_t kRows = 0x00280010;
constexpr uint32_t kColumns = 0x00280011;
constexpr uint32_t kBitsAllocated = 0x00280100;
constexpr uint32_t kBitsStored = 0x00280101;
constexpr uint32_t kHighBit = 0x00280102;
constexpr uint32_t kPixelRepresentation = 0x00280103;
constexpr uint32_t kPixelSpacing = 0x00280030;
constexpr uint32_t kPixelAspectRatio = 0x00280034;
constexpr uint32_t kPixelPaddingValue = 0x00280120;
constexpr uint32_t kPixelPaddingRangeLimit = 0x00280121;
constexpr uint32_t kWindowCenter = 0x00281050;
constexpr uint32_t kWindowWidth = 0x00281051;
constexpr uint32_t kRescaleIntercept = 0x00281052;
constexpr uint32_t kRescaleSlope = 0x00281053;
constexpr uint32_t kRescaleType = 0x00281054;
constexpr uint32_t kWindowCenterWidthExplanation = 0x00281055;
constexpr uint32_t kVoiLutFunction = 0x00281056;
constexpr uint32_t kRedPaletteDescriptor = 0x00281101;
constexpr uint32_t kGreenPaletteDescriptor = 0x00281102;
constexpr uint32_t kBluePaletteDescriptor = 0x00281103;
constexpr uint32_t kRedPaletteData = 0x00281201;
constexpr uint32_t kGreenPaletteData = 0x00281202;
constexpr uint32_t kBluePaletteData = 0x00281203;
constexpr uint32_t kSegmentedRedPaletteData = 0x00281221;
constexpr uint32_t kSegmentedGreenPaletteData = 0x00281222;
constexpr uint32_t kSegmentedBluePaletteData = 0x00281223;
constexpr uint32_t kModalityLutSequence = 0x00283000;
constexpr uint32_t kLutDescriptor = 0x00283002;
constexpr uint32_t kLutExplanation = 0x00283003;
constexpr uint32_t kLutData = 0x00283006;
constexpr uint32_t kVoiLutSequence = 0x00283010;
constexpr uint32_t kFrameVoiLutSequence = 0x00289132;
constexpr uint32_t kPixelValueTransformationSequence = 0x00289145;
constexpr uint32_t kPresentationLutSequence = 0x20500010;
constexpr uint32_t kPresentationLutShape = 0x20500020;
constexpr uint32_t kSharedFunctionalGroupsSequence = 0x52009229;
constexpr uint32_t kPerFrameFunctionalGroupsSequence = 0x52009230;
constexpr uint32_t kFloatPixelData = 0x7FE00008;
constexpr uint32_t kDoubleFloatPixelData = 0x7FE00009;
constexpr uint32_t kPixelData = 0x7FE00010;
// An overlay plane's attributes in group 6000; the planes of groups 6002 to
// 601E are at OverlayTag(tag, group).
constexpr uint32_t kOverlayRows = 0x60000010;
constexpr uint32_t kOverlayColumns = 0x60000011;
constexpr uint32_t kNumberOfFramesInOverlay = 0x60000015;
constexpr uint32_t kOverlayDescription = 0x60000022;
constexpr uint32_t kOverlayType = 0x60000040;
constexpr uint32_t kOverlayOrigin = 0x60000050;
constexpr uint32_t kImageFrameOrigin = 0x60000051;
constexpr uint32_t kOverlayBitsAllocated = 0x60000100;
constexpr uint32_t kOverlayBitPosition = 0x60000102;
constexpr uint32_t kOverlayLabel = 0x60001500;
constexpr uint32_t kOverlayData = 0x60003000;
constexpr uint32_t OverlayTag(uint32_t tag, uint16_t group) {
    return uint32_t(group) << 16 | (tag & 0xffff);
}
}  // namespace tag

}  // namespace quelix
