// Uncompressed frames are read from the file in place; JPEG, JPEG-LS and RLE
// frames are decoded one at a time by DCMTK's codecs; JPEG 2000 frames are
// cut from the pixel sequence and decoded by OpenJPEG. The fragments read for
// a frame are released afterwards.
#include "dicom_frames.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>

#include <bit>

#include "colour_image.h"
#include "compressed_frame.h"
#include "decoded_colour.h"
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

bool StartsCodestream(DcmPixelItem &item) {
    Uint8 *bytes = nullptr;
    if (item.getLength() < 4 || item.getUint8Array(bytes).bad() || bytes == nullptr) return false;
    const bool starts =
        (bytes[0] == 0xff && bytes[1] == 0x4f && bytes[2] == 0xff && bytes[3] == 0x51) ||
        (item.getLength() >= 8 && bytes[4] == 'j' && bytes[5] == 'P');
    item.compact();
    return starts;
}

// DCMTK's JPEG decoder first walks the markers of a frame's fragment for
// its bit depth, and a TEM marker (FF 01) met before the frame header stops
// that walk from moving on: the decode never ends. TEM belongs inside
// arithmetic coders and no encoder writes it there, so such a stream is
// refused. The walk stops where DCMTK's finds its answer or gives up: at a
// frame or scan header, or at a byte that starts no marker.
bool HeaderHoldsTem(const Uint8 *p, Uint32 n) {
    Uint32 at = 0;
    while (at + 2 <= n && p[at] == 0xFF) {
        const Uint8 m = p[at + 1];
        if (m == 0x01) return true;
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
            at += 2;
            continue;
        }
        const bool frame_header = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame_header || m == 0xDA || at + 4 > n) return false;
        at += 2 + (Uint32(p[at + 2]) << 8 | p[at + 3]);
    }
    return false;
}

// The toolkit hands big-endian pixel data over in 16-bit words of the
// machine's order: a 32-bit sample's two words still in the file's order.
void SwapWordHalves(std::vector<uint8_t> &buffer) {
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4) {
        std::swap(buffer[i], buffer[i + 2]);
        std::swap(buffer[i + 1], buffer[i + 3]);
    }
}

bool IsDcmtkJpeg(const DicomAttributes &a) {
    const DcmXfer xfer(a.transfer_syntax_uid.c_str());
    return xfer.getJPEGProcess8Bit() != 0 || xfer.getJPEGProcess12Bit() != 0;
}

}  // namespace

FrameDecoder::FrameDecoder(DcmDataset &ds, const DicomAttributes &a)
    : ds_(ds), a_(a), cache_(std::make_unique<DcmFileCache>()) {
    DcmElement *element = nullptr;
    if (ds.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr ||
        element->ident() != EVR_PixelData)
        throw Error("the file holds no pixel data");
    pixels_ = static_cast<DcmPixelData *>(element);
    rle_ = a.encapsulated && DcmXfer(a.transfer_syntax_uid.c_str()).getXfer() == EXS_RLELossless;
    jpeg_markers_unchecked_ = a.encapsulated && IsDcmtkJpeg(a);
}

FrameDecoder::~FrameDecoder() = default;

FrameSamples FrameDecoder::Decode(int32_t index) {
    if (a_.encapsulated && IsJpeg2000(a_)) return DecodeJpeg2000Frame(index);
    if (a_.bits_allocated == 1) return DecodeBits(index);
    const size_t count = DecodedSamples(a_);
    const size_t frame_bytes = count * (a_.bits_allocated / 8);
    if (!a_.encapsulated) {
        const uint64_t needed = uint64_t(index + 1) * frame_bytes;
        if (pixels_->getLength() < needed)
            throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) +
                        " needs " + std::to_string(needed) + " bytes, the file holds " +
                        std::to_string(pixels_->getLength()));
    }
    if (jpeg_markers_unchecked_) {
        RefuseTemMarkers();
        jpeg_markers_unchecked_ = false;
    }
    // Even: the toolkit may swap the bytes of 16-bit words in place.
    std::vector<uint8_t> buffer(frame_bytes + (frame_bytes & 1));
    Uint32 fragment = index == next_index_ ? next_fragment_ : 0;
    OFString colour_model;
    if (a_.encapsulated) {
        DecodeCompressed(index, buffer);
        return ValuesOf(buffer);
    }
    // The toolkit counts three samples per pixel in YBR_FULL_422 frames,
    // which hold two: their bytes are read as they lie.
    const OFCondition status =
        a_.colour && StoredLayout(a_).subsampled
            ? pixels_->getPartialValue(buffer.data(), Uint32(index * frame_bytes),
                                       Uint32(frame_bytes), cache_.get())
            : pixels_->getUncompressedFrame(&ds_, Uint32(index), fragment, buffer.data(),
                                            Uint32(buffer.size()), colour_model, cache_.get());
    Release();
    if (status.bad()) {
        if (!a_.encapsulated)
            throw Error(std::string("cannot read the pixel data: ") + status.text());
        throw Error("cannot decode the transfer syntax " + a_.transfer_syntax_name + ": " +
                    status.text());
    }
    next_index_ = index + 1;
    next_fragment_ = fragment;
    if (a_.bits_allocated == 32 && DcmXfer(a_.transfer_syntax_uid.c_str()).isBigEndian())
        SwapWordHalves(buffer);
    return ValuesOf(buffer);
}

// 1-bit frames follow each other bit after bit, not byte-aligned: the
// whole 16-bit words that hold frame index are read (the toolkit puts OW
// words of a big-endian file into the machine's order, which for packed
// bits is the little-endian layout), and its bits taken from where it
// starts.
FrameSamples FrameDecoder::DecodeBits(int32_t index) {
    if (a_.encapsulated)
        throw Error("1-bit samples are supported in uncompressed transfer syntaxes only, not " +
                    a_.transfer_syntax_name);
    const uint64_t count = uint64_t(a_.rows) * a_.columns;
    const uint64_t first = uint64_t(index) * count, end = first + count;
    const uint64_t length = pixels_->getLength();
    if (length < (end + 7) / 8)
        throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) + " needs " +
                    std::to_string((end + 7) / 8) + " bytes, the file holds " +
                    std::to_string(length));
    const uint64_t from = first / 16 * 2, to = std::min(length, (end + 15) / 16 * 2);
    std::vector<uint8_t> words(to - from);
    const OFCondition status =
        pixels_->getPartialValue(words.data(), Uint32(from), Uint32(words.size()), cache_.get());
    if (status.bad()) throw Error(std::string("cannot read the pixel data: ") + status.text());
    return FrameSamples(StoredBits(a_, words, first - from * 8));
}

// The stored values of a decoded frame's bytes (the toolkit's words are in
// the host's byte order).
FrameSamples FrameDecoder::ValuesOf(const std::vector<uint8_t> &buffer) const {
    if (a_.colour) return FrameSamples(ColourStoredValues(a_, buffer, std::endian::native));
    if (a_.Wide()) return FrameSamples(WideStoredValues(a_, buffer, std::endian::native));
    return FrameSamples(StoredValues(a_, buffer, std::endian::native));
}

// The fragments of the pixel data as stored; null when they cannot be read.
DcmPixelSequence *FrameDecoder::Fragments() {
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter *parameter = nullptr;
    pixels_->getOriginalRepresentationKey(xfer, parameter);
    DcmPixelSequence *sequence = nullptr;
    if (pixels_->getEncapsulatedRepresentation(xfer, parameter, sequence).bad()) return nullptr;
    return sequence;
}

void FrameDecoder::RefuseTemMarkers() {
    DcmPixelSequence *sequence = Fragments();
    if (sequence == nullptr) return;  // the toolkit's decode reports it
    // Item 0 is the offset table; every other item may start a frame.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem *item = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(item, i).bad() || item == nullptr ||
            item->getUint8Array(bytes).bad() || bytes == nullptr)
            continue;
        const bool tem = HeaderHoldsTem(bytes, item->getLength());
        item->compact();
        if (tem)
            throw Error("the JPEG stream in fragment " + std::to_string(i) +
                        " holds a TEM marker before its frame header, which the JPEG decoder "
                        "cannot get past; such files are refused");
    }
}

// The bytes of frame index: the fragments from its first one up to the
// next frame's, found through the offset table or the one-fragment-per-frame
// layout, else by the codestream markers that start each frame.
std::vector<uint8_t> FrameDecoder::FragmentsOf(int32_t index) {
    DcmPixelSequence *sequence = Fragments();
    if (sequence == nullptr) throw Error("the encapsulated pixel data cannot be read");
    const Uint32 items = static_cast<Uint32>(sequence->card());
    Uint32 first = 0, end = items;
    if (DcmCodec::determineStartFragment(Uint32(index), a_.frames, sequence, first).good()) {
        Uint32 next = 0;
        if (index + 1 < a_.frames &&
            DcmCodec::determineStartFragment(Uint32(index + 1), a_.frames, sequence, next).good())
            end = next;
    } else {
        int32_t seen = -1;
        first = items;
        for (Uint32 i = 1; i < items; ++i) {
            DcmPixelItem *item = nullptr;
            if (sequence->getItem(item, i).bad() || !StartsCodestream(*item)) continue;
            if (++seen == index) first = i;
            if (seen == index + 1) {
                end = i;
                break;
            }
        }
    }
    if (first < 1 || first >= end || end > items)
        throw Error("frame " + std::to_string(index + 1) +
                    " is not in the encapsulated pixel data");
    std::vector<uint8_t> bytes;
    for (Uint32 i = first; i < end; ++i) {
        DcmPixelItem *item = nullptr;
        Uint8 *data = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad())
            throw Error("a fragment of frame " + std::to_string(index + 1) + " cannot be read");
        if (data != nullptr) bytes.insert(bytes.end(), data, data + item->getLength());
        item->compact();
    }
    return bytes;
}

// DCMTK's codecs read a frame from its first fragment, past that
// fragment's end when the frame spans several (its RLE decoder did, and
// crashed on an empty first one): the frame's fragments are joined and
// handed to them as one, in a decoder worker when there is one.
void FrameDecoder::DecodeCompressed(int32_t index, std::vector<uint8_t> &buffer) {
    std::vector<uint8_t> bytes = FragmentsOf(index);
    Release();
    if (rle_) RleSegmentOffsets(bytes, index);  // refuses offsets DCMTK would trust
    DcmtkFrameAttributes attributes{};
    SetTexts(attributes, a_.transfer_syntax_uid, a_.photometric);
    attributes.rows = uint16_t(a_.rows);
    attributes.columns = uint16_t(a_.columns);
    attributes.bits_allocated = uint16_t(a_.bits_allocated);
    attributes.bits_stored = uint16_t(a_.bits_stored);
    attributes.high_bit = uint16_t(a_.high_bit);
    attributes.pixel_representation = a_.is_signed ? 1 : 0;
    attributes.samples_per_pixel = a_.colour ? a_.colour->samples_per_pixel : 1;
    DecodeCompressedFrame(attributes, bytes, buffer, index, a_.transfer_syntax_name);
}

FrameSamples FrameDecoder::DecodeJpeg2000Frame(int32_t index) {
    const std::vector<uint8_t> bytes = FragmentsOf(index);
    FrameSamples values = DecodeJpeg2000(bytes.data(), bytes.size(), a_.columns, a_.rows, index + 1,
                                         a_.colour ? a_.colour->samples_per_pixel : 1);
    // The decoded samples are the stored values; their bits count as the
    // file's Pixel Representation says.
    const StoredValue stored = StoredValueOf(a_, 0);
    for (int32_t &v : values.values()) v = stored(static_cast<uint32_t>(v));
    return values;
}

// Frees the fragments the codecs have read, so that memory holds one frame.
void FrameDecoder::Release() {
    if (!a_.encapsulated) return;
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter *parameter = nullptr;
    pixels_->getOriginalRepresentationKey(xfer, parameter);
    DcmPixelSequence *sequence = nullptr;
    if (pixels_->getEncapsulatedRepresentation(xfer, parameter, sequence).bad() || !sequence)
        return;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmPixelItem *item = nullptr;
        if (sequence->getItem(item, i).good()) item->compact();
    }
}

}  // namespace quelix
