/*
 * Turns one compressed frame into pixels by one of two routes, chosen from the transfer syntax
 * alone. RLE Lossless frames are unpacked from the caller's bytes; the rest are wrapped in a
 * temporary data set and handed to DCMTK's codec list. SetTexts fills the struct's character
 * arrays beforehand, since both routes look the syntax up from that text. Failures come back as
 * text, so callers test for an empty string.
 */
#include "dcmtk_frame.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dcmtk_rle_frame.h"

namespace quelix {
namespace {

// N is deduced from the array, so the terminator fits whatever the field's size: a text of 25
// bytes put in the 20-byte photometric field keeps its first 19.
template <size_t N>
void Copy(char (&to)[N], const std::string &from) {
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

void SetTexts(DcmtkFrameAttributes &attributes, const std::string &transfer_syntax,
              const std::string &photometric) {
    Copy(attributes.transfer_syntax, transfer_syntax);
    Copy(attributes.photometric, photometric);
}

std::string DecodeDcmtkFrame(const DcmtkFrameAttributes &a, const uint8_t *frame, size_t size,
                             uint8_t *out, size_t out_size) {
    if (DcmXfer(a.transfer_syntax).getXfer() == EXS_RLELossless)
        return DecodeRleFrame(a, frame, size, out, out_size);
    return DecodeByCodec(a, frame, size, out, out_size);
}

std::string DecodeByCodec(const DcmtkFrameAttributes &a, const uint8_t *frame, size_t size,
                          uint8_t *out, size_t out_size) {
    DcmDataset ds;
    ds.putAndInsertUint16(DCM_Rows, a.rows);
    ds.putAndInsertUint16(DCM_Columns, a.columns);
    ds.putAndInsertUint16(DCM_BitsAllocated, a.bits_allocated);
    ds.putAndInsertUint16(DCM_BitsStored, a.bits_stored);
    ds.putAndInsertUint16(DCM_HighBit, a.high_bit);
    ds.putAndInsertUint16(DCM_PixelRepresentation, a.pixel_representation);
    // A count of 0 is written as 1; Planar Configuration applies only to several samples, so it is
    // left out otherwise.
    ds.putAndInsertUint16(DCM_SamplesPerPixel, a.samples_per_pixel > 1 ? a.samples_per_pixel : 1);
    if (a.samples_per_pixel > 1) ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertString(DCM_PhotometricInterpretation,
                          a.photometric[0] ? a.photometric : "MONOCHROME2");
    ds.putAndInsertString(DCM_NumberOfFrames, "1");
    // The frame as the one fragment after an empty offset table (an even
    // length, as items have).
    DcmPixelSequence sequence(DcmTag(DCM_PixelData, EVR_OB));
    // This first item stays empty as the offset table, which puts the frame at index 1. The
    // sequence owns both items once they are inserted.
    sequence.insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    auto *item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    sequence.insert(item);
    Uint8 *bytes = nullptr;
    // An odd size is rounded up, 1001 to 1002, and the added byte is zeroed below.
    const Uint32 length = Uint32(size + (size & 1));
    OFCondition status = item->createUint8Array(length, bytes);
    if (status.bad() || bytes == nullptr) return "cannot hold the frame";
    std::memcpy(bytes, frame, size);
    if (size & 1) bytes[size] = 0;
    // Decoding starts at item 1, past the offset table at item 0.
    Uint32 fragment = 1;
    OFString colour_model;
    status = DcmCodecList::decodeFrame(DcmXfer(a.transfer_syntax), nullptr, &sequence, &ds, 0,
                                       fragment, out, Uint32(out_size), colour_model);
    return status.good() ? std::string() : std::string(status.text());
}

}  // namespace quelix
