#include "hostile_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An explicit little-endian element header; OB, OV, OW, SQ and UN have the long form.
void Header(Bytes &out, uint16_t group, uint16_t element, const char *vr, uint32_t length) {
    Put16(out, group);
    Put16(out, element);
    out.push_back(uint8_t(vr[0]));
    out.push_back(uint8_t(vr[1]));
    const std::string code(vr, 2);
    if (code == "OB" || code == "OV" || code == "OW" || code == "SQ" || code == "UN") {
        Put16(out, 0);
        Put32(out, length);
    } else {
        Put16(out, length);
    }
}

void Text(Bytes &out, uint16_t group, uint16_t element, const char *vr, std::string value) {
    if (value.size() % 2) value += vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ';
    Header(out, group, element, vr, uint32_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

void Us(Bytes &out, uint16_t element, uint16_t value) {
    Header(out, 0x0028, element, "US", 2);
    Put16(out, value);
}

void Item(Bytes &out, uint16_t element, uint32_t length) {
    Put16(out, 0xFFFE);
    Put16(out, element);
    Put32(out, length);
}

// Preamble, "DICM" and the meta information naming the transfer syntax;
// its group length also covers the elements of beyond (outside group 0002).
Bytes Preamble(const std::string &transfer_syntax, const Bytes &beyond = {}) {
    Bytes meta;
    Text(meta, 0x0002, 0x0010, "UI", transfer_syntax);
    meta.insert(meta.end(), beyond.begin(), beyond.end());
    Bytes out(128, 0);
    for (const char c : {'D', 'I', 'C', 'M'}) out.push_back(uint8_t(c));
    Header(out, 0x0002, 0x0000, "UL", 4);
    Put32(out, uint32_t(meta.size()));
    out.insert(out.end(), meta.begin(), meta.end());
    return out;
}

// A 16-bit MONOCHROME2 image module of the given size and frames.
void ImageModule(Bytes &out, uint16_t rows, uint16_t columns, int frames = 1) {
    Us(out, 0x0002, 1);
    Text(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    if (frames > 1) Text(out, 0x0028, 0x0008, "IS", std::to_string(frames));
    Us(out, 0x0010, rows);
    Us(out, 0x0011, columns);
    Us(out, 0x0100, 16);
    Us(out, 0x0101, 16);
    Us(out, 0x0102, 15);
    Us(out, 0x0103, 1);
}

// Encapsulated pixel data: an empty offset table and the fragments.
void Encapsulated(Bytes &out, const std::vector<Bytes> &fragments) {
    Header(out, 0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
    Item(out, 0xE000, 0);
    for (const Bytes &fragment : fragments) {
        Item(out, 0xE000, uint32_t(fragment.size()));
        out.insert(out.end(), fragment.begin(), fragment.end());
    }
    Item(out, 0xE0DD, 0);
}

void Encapsulated(Bytes &out, const Bytes &fragment) {
    Encapsulated(out, std::vector<Bytes>{fragment});
}

void Save(const std::string &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes Nested(int levels) {
    Bytes out = Preamble("1.2.840.10008.1.2.1");
    Text(out, 0x0008, 0x0060, "CS", "CT");
    for (int i = 0; i < levels; ++i) {
        Header(out, 0x0008, 0x1115, "SQ", 0xFFFFFFFF);
        Item(out, 0xE000, 0xFFFFFFFF);
    }
    for (int i = 0; i < levels; ++i) {
        Item(out, 0xE00D, 0);
        Item(out, 0xE0DD, 0);
    }
    ImageModule(out, 2, 2);
    Header(out, 0x7FE0, 0x0010, "OW", 8);
    out.resize(out.size() + 8, 0);
    return out;
}

// An RLE frame of two segments (high and low bytes), each a few replicate
// runs of 128 bytes: the decoder is asked for far more.
Bytes RleBomb(uint16_t side) {
    Bytes out = Preamble("1.2.840.10008.1.2.5");
    ImageModule(out, side, side);
    constexpr uint32_t kSegment = 3200;
    Bytes fragment;
    Put32(fragment, 2);
    Put32(fragment, 64);
    Put32(fragment, 64 + kSegment);
    fragment.resize(64, 0);
    for (const uint8_t value : {0x00, 0x10})
        for (uint32_t i = 0; i < kSegment; i += 2) {
            fragment.push_back(0x81);  // the next byte 128 times
            fragment.push_back(value);
        }
    Encapsulated(out, fragment);
    return out;
}

// A 128 x 128 RLE frame whose second segment lies 64 MiB past the frame:
// the toolkit's decoder would read there.
Bytes RleOffsetOutside() {
    Bytes out = Preamble("1.2.840.10008.1.2.5");
    ImageModule(out, 128, 128);
    Bytes fragment;
    Put32(fragment, 2);
    Put32(fragment, 64);
    Put32(fragment, 64u << 20);
    fragment.resize(64, 0);
    for (int i = 0; i < 256; ++i) {
        fragment.push_back(0x81);  // the next byte 128 times
        fragment.push_back(0x00);
    }
    Encapsulated(out, fragment);
    return out;
}

// A valid 128 x 128 RLE frame (every sample 0x0310).
Bytes RleFrame() {
    Bytes frame;
    Put32(frame, 2);
    Put32(frame, 64);
    Put32(frame, 64 + 256);
    frame.resize(64, 0);
    for (const uint8_t value : {0x03, 0x10})
        for (int i = 0; i < 128; ++i) {
            frame.push_back(0x81);  // the next byte 128 times
            frame.push_back(value);
        }
    return frame;
}

// The frame's fragments, cut at the given offsets.
std::vector<Bytes> Cut(const Bytes &frame, std::vector<size_t> cuts) {
    std::vector<Bytes> fragments;
    size_t from = 0;
    cuts.push_back(frame.size());
    for (const size_t cut : cuts) {
        fragments.emplace_back(frame.begin() + std::ptrdiff_t(from),
                               frame.begin() + std::ptrdiff_t(cut));
        from = cut;
    }
    return fragments;
}

// The RLE frame in the fragments cut at the given offsets: DCMTK's decoder
// reads a frame from its first fragment alone (an empty one first crashed
// it; one cut in two made it read the heap past the fragment).
Bytes RleFragments(std::vector<size_t> cuts) {
    Bytes out = Preamble("1.2.840.10008.1.2.5");
    ImageModule(out, 128, 128);
    Encapsulated(out, Cut(RleFrame(), cuts));
    return out;
}

// Two RLE frames of two fragments each, behind an empty basic offset
// table: only the Extended Offset Table (and its lengths) says where the
// second starts.
Bytes RleExtendedOffsets() {
    Bytes out = Preamble("1.2.840.10008.1.2.5");
    ImageModule(out, 128, 128, 2);
    const Bytes frame = RleFrame();
    std::vector<Bytes> fragments = Cut(frame, {64 + 200});
    const uint32_t second = uint32_t(fragments[0].size() + fragments[1].size() + 16);
    for (const uint16_t element : {0x0001, 0x0002}) {
        Header(out, 0x7FE0, element, "OV", 16);
        Put32(out, element == 1 ? 0 : uint32_t(frame.size()));
        Put32(out, 0);
        Put32(out, element == 1 ? second : uint32_t(frame.size()));
        Put32(out, 0);
    }
    const std::vector<Bytes> first = fragments;
    fragments.insert(fragments.end(), first.begin(), first.end());
    Encapsulated(out, fragments);
    return out;
}

// A JPEG-LS stream whose frame header announces 32767 x 32767.
Bytes JpeglsBomb() {
    Bytes out = Preamble("1.2.840.10008.1.2.4.80");
    ImageModule(out, 32767, 32767);
    static constexpr uint8_t kHeader[] = {0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B, 16,   0x7F, 0xFF,
                                          0x7F, 0xFF, 1,    1,    0x11, 0,    0xFF, 0xDA, 0x00,
                                          0x08, 1,    1,    0,    0,    0,    0};
    // The header, 4000 bytes of scan data, the end marker.
    Bytes jls(sizeof kHeader + 4002, 0);
    std::memcpy(jls.data(), kHeader, sizeof kHeader);
    jls[jls.size() - 2] = 0xFF;
    jls[jls.size() - 1] = 0xD9;
    Encapsulated(out, jls);
    return out;
}

// Deflated explicit little endian: the data set's head, then unit repeated
// count times, compressed as raw deflate after the meta information (whose
// group length covers beyond too).
Bytes Deflated(const Bytes &head, const Bytes &unit, uint64_t count, const Bytes &tail,
               const Bytes &beyond = {}) {
    Bytes out = Preamble("1.2.840.10008.1.2.1.99", beyond);
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes buffer(1 << 16);
    auto pump = [&](const uint8_t *data, size_t size, int flush) {
        zs.next_in = const_cast<Bytef *>(data);
        zs.avail_in = uInt(size);
        do {
            zs.next_out = buffer.data();
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    // Units in blocks of about 1 MiB.
    Bytes block;
    const uint64_t per_block = std::max<uint64_t>(1, (1 << 20) / unit.size());
    for (uint64_t i = 0; i < per_block; ++i) block.insert(block.end(), unit.begin(), unit.end());
    for (uint64_t done = 0; done < count; done += per_block) {
        const uint64_t n = std::min(per_block, count - done);
        pump(block.data(), size_t(n * unit.size()), Z_NO_FLUSH);
    }
    pump(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// 16384 x 16384 zero samples.
Bytes DeflateBomb() {
    Bytes head;
    ImageModule(head, 16384, 16384);
    Header(head, 0x7FE0, 0x0010, "OW", 16384u * 16384u * 2u);
    return Deflated(head, Bytes(1 << 16, 0), 16384u * 16384u * 2u / (1 << 16), {});
}

// A sequence of 8 million items of one element each: a quarter of a
// megabyte that the toolkit would parse into two objects an item.
Bytes ItemsBomb() {
    Bytes head, item, tail;
    Header(head, 0x0008, 0x1115, "SQ", 0xFFFFFFFF);
    Item(item, 0xE000, 10);
    Header(item, 0x0008, 0x1150, "UI", 2);
    item.push_back('1');
    item.push_back(0);
    Item(tail, 0xE0DD, 0);
    return Deflated(head, item, 8u << 20, tail);
}

// 10,000 nested sequences, deflated after a meta group length that also
// covers an element of group 0008: the toolkit inflates from the group
// length's end, so the walk must start there too.
Bytes NestedAfterLongMeta() {
    Bytes beyond;
    Header(beyond, 0x0008, 0x0005, "CS", 0);
    Bytes open, close;
    Header(open, 0x0008, 0x1115, "SQ", 0xFFFFFFFF);
    Item(open, 0xE000, 0xFFFFFFFF);
    Item(close, 0xE00D, 0);
    Item(close, 0xE0DD, 0);
    Bytes opened, closed;
    for (int i = 0; i < 10000; ++i) {
        opened.insert(opened.end(), open.begin(), open.end());
        closed.insert(closed.end(), close.begin(), close.end());
    }
    return Deflated(opened, closed, 1, {}, beyond);
}

// A value that claims 2 GiB in a file of a few hundred bytes.
Bytes Overlong() {
    Bytes out = Preamble("1.2.840.10008.1.2.1");
    ImageModule(out, 2, 2);
    Header(out, 0x0009, 0x1010, "OB", 0x80000000u);
    out.resize(out.size() + 64, 0x55);
    return out;
}

// A VR of two bytes that are not capital letters has a 16-bit length for
// the toolkit, and an unknown one of two capitals a 32-bit one: the second
// element claims 2 GiB, which the check before parsing must see too.
Bytes OverlongAfterOddVr() {
    Bytes out = Preamble("1.2.840.10008.1.2.1");
    ImageModule(out, 2, 2);
    Header(out, 0x0009, 0x1010, "\x14\x08", 0);
    Put16(out, 0x0009);
    Put16(out, 0x1012);
    out.push_back('C');
    out.push_back('T');
    Put16(out, 0);
    Put32(out, 0x80000000u);
    out.resize(out.size() + 64, 0x55);
    return out;
}

// 600,000 distinct two-byte elements in 6 MB: the toolkit keeps an object of
// some 200 bytes for each.
Bytes ManyElements() {
    Bytes out = Preamble("1.2.840.10008.1.2.1");
    int count = 0;
    for (uint16_t group = 0x0009; count < 600000; group += 2)
        for (uint32_t element = 0x1000; element <= 0xFFFF && count < 600000; ++element, ++count) {
            Header(out, group, uint16_t(element), "SS", 2);
            Put16(out, 1);
        }
    return out;
}

// 40,000 elements in falling tag order: the toolkit, which inserts each in
// order from the last one, would take 800 million steps.
Bytes Unordered() {
    Bytes out = Preamble("1.2.840.10008.1.2.1");
    for (uint32_t element = 0x1000 + 40000; element-- > 0x1000;) {
        Header(out, 0x0009, uint16_t(element), "SS", 2);
        Put16(out, 1);
    }
    return out;
}

}  // namespace

void WriteHostileFiles(const std::string &dir) {
    Save(dir + "/nested.dcm", Nested(6000));
    Save(dir + "/rle_bomb.dcm", RleBomb(32767));
    Save(dir + "/rle_large.dcm", RleBomb(16384));
    Save(dir + "/rle_offset.dcm", RleOffsetOutside());
    Save(dir + "/rle_whole.dcm", RleFragments({}));
    Save(dir + "/rle_empty_first.dcm", RleFragments({0}));
    Save(dir + "/rle_split.dcm", RleFragments({64 + 200}));
    Save(dir + "/rle_extended_offsets.dcm", RleExtendedOffsets());
    Save(dir + "/jpegls_bomb.dcm", JpeglsBomb());
    Save(dir + "/deflate_bomb.dcm", DeflateBomb());
    Save(dir + "/overlong.dcm", Overlong());
    Save(dir + "/overlong_odd_vr.dcm", OverlongAfterOddVr());
    Save(dir + "/many_elements.dcm", ManyElements());
    Save(dir + "/items_bomb.dcm", ItemsBomb());
    Save(dir + "/unordered.dcm", Unordered());
    Save(dir + "/nested_long_meta.dcm", NestedAfterLongMeta());
}
