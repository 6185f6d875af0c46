// Uncompressed frames are read from the file's bytes where the parser
// found them; JPEG, JPEG-LS and RLE frames are decoded one at a time by
// DCMTK's codecs and JPEG 2000 frames by OpenJPEG, in decoder workers, from
// the frame's fragments joined.
#include "dicom_frames.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <bit>

#include "colour_image.h"
#include "compressed_frame.h"
#include "decoded_colour.h"
#include "frame_fragments.h"
#include "jpeg2000.h"
#include "rle_frame.h"
#include "stored_values.h"
#include "types.h"
#include "wide_samples.h"

namespace quelix {
namespace {

bool IsJpeg2000(const DicomAttributes &a) {
    const DcmXfer xfer(a.transfer_syntax_uid.c_str());
    return xfer.getXfer() == EXS_JPEG2000LosslessOnly || xfer.getXfer() == EXS_JPEG2000 ||
           IsHighThroughputJpeg2000(a.transfer_syntax_uid);
}

// DCMTK's JPEG decoder first walks the markers of a frame's fragment for
// its bit depth, and a TEM marker (FF 01) met before the frame header stops
// that walk from moving on: the decode never ends. TEM belongs inside
// arithmetic coders and no encoder writes it there, so such a stream is
// refused. The walk stops where DCMTK's finds its answer or gives up: at a
// frame or scan header, or at a byte that starts no marker.
bool HeaderHoldsTem(std::span<const uint8_t> p) {
    const size_t n = p.size();
    size_t at = 0;
    while (at + 2 <= n && p[at] == 0xFF) {
        const uint8_t m = p[at + 1];
        if (m == 0x01) return true;
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
            at += 2;
            continue;
        }
        const bool frame_header = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame_header || m == 0xDA || at + 4 > n) return false;
        at += 2 + (size_t(p[at + 2]) << 8 | p[at + 3]);
    }
    return false;
}

bool IsDcmtkJpeg(const DicomAttributes &a) {
    const DcmXfer xfer(a.transfer_syntax_uid.c_str());
    return xfer.getJPEGProcess8Bit() != 0 || xfer.getJPEGProcess12Bit() != 0;
}

}  // namespace

FrameDecoder::FrameDecoder(const ParsedDicom &file, const DicomAttributes &a)
    : file_(file), a_(a), pixels_(file.Pixels(tag::kPixelData)) {
    if (pixels_ == nullptr) throw Error("the file holds no pixel data");
    if (pixels_->encapsulated != a.encapsulated)
        throw Error(a.encapsulated ? "the encapsulated pixel data cannot be read"
                                   : "cannot read the pixel data: it is encapsulated, and the "
                                     "transfer syntax " +
                                         a.transfer_syntax_name + " is not");
    if (a.encapsulated) {
        for (const Blob &blob : pixels_->blobs) items_.push_back(file.BytesOf(blob));
        constexpr uint32_t kExtendedOffsetTable = 0x7FE00001;
        extended_offsets_ = file.dataset().Bytes(kExtendedOffsetTable).value_or(extended_offsets_);
    }
    rle_ = a.encapsulated && DcmXfer(a.transfer_syntax_uid.c_str()).getXfer() == EXS_RLELossless;
    jpeg_markers_unchecked_ = a.encapsulated && IsDcmtkJpeg(a);
}

// The stored values of a frame's bytes, words in the frame's byte order.
FrameSamples SamplesOf(const DicomAttributes &a, const NativeFrame &frame) {
    if (a.colour) return FrameSamples(ColourStoredValues(a, frame.bytes, frame.order));
    if (a.Wide()) return FrameSamples(WideStoredValues(a, frame.bytes, frame.order));
    return FrameSamples(a, frame.bytes, frame.order);
}

FrameSamples FrameDecoder::Decode(int32_t index) const {
    if (a_.encapsulated && IsJpeg2000(a_)) return DecodeJpeg2000Frame(index);
    if (a_.bits_allocated == 1) return DecodeBits(index);
    if (!a_.encapsulated) return SamplesOf(a_, *Locate(index));
    if (jpeg_markers_unchecked_)
        throw Error("the JPEG fragments were not checked before decoding");  // CheckOnce first
    return DecodeCompressed(index);
}

void FrameDecoder::CheckOnce() {
    if (!jpeg_markers_unchecked_) return;
    RefuseTemMarkers();
    jpeg_markers_unchecked_ = false;
}

// The pixel data's bytes and the order of their words: the file's, unless
// the value is a byte string (OB) or the parser holds it (inflated, in
// little-endian order).
std::span<const uint8_t> FrameDecoder::PixelBytes(std::endian &order) const {
    const Blob &blob = pixels_->blobs.front();
    const bool big = pixels_->big_endian && blob.where == record::kInInput && pixels_->vr != "OB";
    order = big ? std::endian::big : std::endian::little;
    return file_.BytesOf(blob);
}

// The frame's samples where they lie in the pixel data's value.
std::optional<NativeFrame> FrameDecoder::Locate(int32_t index) const {
    if (a_.encapsulated || a_.bits_allocated == 1) return std::nullopt;
    const size_t frame_bytes = DecodedSamples(a_) * (a_.bits_allocated / 8);
    NativeFrame frame;
    const std::span<const uint8_t> value = PixelBytes(frame.order);
    const uint64_t needed = uint64_t(index + 1) * frame_bytes;
    if (value.size() < needed)
        throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) + " needs " +
                    std::to_string(needed) + " bytes, the file holds " +
                    std::to_string(value.size()));
    frame.bytes = value.subspan(size_t(index) * frame_bytes, frame_bytes);
    return frame;
}

// 1-bit frames follow each other bit after bit, not byte-aligned: the
// whole 16-bit words that hold frame index are read (OW words of a
// big-endian file put into little-endian order, the layout of packed
// bits), and its bits taken from where it starts.
FrameSamples FrameDecoder::DecodeBits(int32_t index) const {
    if (a_.encapsulated)
        throw Error("1-bit samples are supported in uncompressed transfer syntaxes only, not " +
                    a_.transfer_syntax_name);
    std::endian order;
    const std::span<const uint8_t> value = PixelBytes(order);
    const uint64_t count = uint64_t(a_.rows) * a_.columns;
    const uint64_t first = uint64_t(index) * count, end = first + count;
    const uint64_t length = value.size();
    if (length < (end + 7) / 8)
        throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) + " needs " +
                    std::to_string((end + 7) / 8) + " bytes, the file holds " +
                    std::to_string(length));
    const uint64_t from = first / 16 * 2, to = std::min(length, (end + 15) / 16 * 2);
    std::vector<uint8_t> words(value.begin() + from, value.begin() + to);
    if (order == std::endian::big)
        for (size_t i = 0; i + 2 <= words.size(); i += 2) std::swap(words[i], words[i + 1]);
    return FrameSamples(StoredBits(a_, words, first - from * 8));
}

void FrameDecoder::RefuseTemMarkers() const {
    // Item 0 is the offset table; every other item may start a frame.
    for (size_t i = 1; i < items_.size(); ++i)
        if (HeaderHoldsTem(items_[i]))
            throw Error("the JPEG stream in fragment " + std::to_string(i) +
                        " holds a TEM marker before its frame header, which the JPEG decoder "
                        "cannot get past; such files are refused");
}

std::span<const std::span<const uint8_t>> FrameDecoder::FragmentsOf(int32_t index) const {
    const FragmentRange range = FragmentsOfFrame(items_, a_.frames, index, extended_offsets_);
    return std::span(items_).subspan(range.first, range.end - range.first);
}

// DCMTK's codecs read a frame from its first fragment, past that
// fragment's end when the frame spans several (its RLE decoder did, and
// crashed on an empty first one): the frame's fragments are joined and
// handed to them as one, in a decoder worker.
FrameSamples FrameDecoder::DecodeCompressed(int32_t index) const {
    const std::span<const std::span<const uint8_t>> fragments = FragmentsOf(index);
    // Refuses offsets DCMTK would trust.
    const JoinedCheck check =
        rle_ ? [](std::span<const uint8_t> frame, int32_t i) { RleSegmentOffsets(frame, i); }
             : JoinedCheck{};
    DcmtkFrameAttributes attributes{};
    SetTexts(attributes, a_.transfer_syntax_uid, a_.photometric);
    attributes.rows = uint16_t(a_.rows);
    attributes.columns = uint16_t(a_.columns);
    attributes.bits_allocated = uint16_t(a_.bits_allocated);
    attributes.bits_stored = uint16_t(a_.bits_stored);
    attributes.high_bit = uint16_t(a_.high_bit);
    attributes.pixel_representation = a_.is_signed ? 1 : 0;
    attributes.samples_per_pixel = a_.colour ? a_.colour->samples_per_pixel : 1;
    const size_t frame_bytes = DecodedSamples(a_) * (a_.bits_allocated / 8);
    // Even: the toolkit may swap the bytes of 16-bit words in place.
    const size_t out_size = frame_bytes + (frame_bytes & 1);
    DecoderOutput decoded = DecodeCompressedFrame(attributes, fragments, out_size, index,
                                                  a_.transfer_syntax_name, check);
    // The toolkit's words are in the host's byte order.
    if (a_.colour || a_.Wide())
        return SamplesOf(a_, {decoded.bytes(out_size), std::endian::native});
    return FrameSamples(a_, std::move(decoded.memory), decoded.offset, out_size,
                        std::endian::native);
}

FrameSamples FrameDecoder::DecodeJpeg2000Frame(int32_t index) const {
    FrameSamples values = DecodeJpeg2000(FragmentsOf(index), a_, index + 1);
    // The decoded samples are the stored values; their bits count as the
    // file's Pixel Representation says (grayscale words are read so).
    const StoredValue stored = StoredValueOf(a_, 0);
    for (int32_t &v : values.values()) v = stored(static_cast<uint32_t>(v));
    return values;
}

}  // namespace quelix
