/*
 * Decides whether an image is colour and reads what showing it needs, throwing Error for what it
 * cannot accept. The named colour model fixes the sample count: one for a palette image, three
 * otherwise. Three-sample images then need only their planar configuration, while palette images
 * have red, green and blue read in turn by one routine, which prefers a plain table and falls back
 * to a segmented one.
 */
#include "read_colour.h"

#include <algorithm>

#include "types.h"

namespace quelix {
namespace {

struct ChannelTags {
    const char *name;
    uint32_t descriptor, data, segmented;
};

constexpr ChannelTags kRed{"red", tag::kRedPaletteDescriptor, tag::kRedPaletteData,
                           tag::kSegmentedRedPaletteData};
constexpr ChannelTags kGreen{"green", tag::kGreenPaletteDescriptor, tag::kGreenPaletteData,
                             tag::kSegmentedGreenPaletteData};
constexpr ChannelTags kBlue{"blue", tag::kBluePaletteDescriptor, tag::kBluePaletteData,
                            tag::kSegmentedBluePaletteData};

// Value pos of a US or SS element as its 16 bits.
std::optional<uint16_t> Bits16(const AttributeSource &ds, uint32_t tag, unsigned long pos) {
    if (const auto u = ds.Unsigned16(tag, pos)) return *u;
    // The cast keeps the bits: -1024 becomes 64512 here, and ReadChannel turns it back into -1024
    // when the pixel data is signed.
    if (const auto s = ds.Signed16(tag, pos)) return static_cast<uint16_t>(*s);
    return std::nullopt;
}

// 8-bit entries packed two to a word, the first in the low byte (the
// file's byte order, as the words were read).
std::vector<uint16_t> Unpacked(const std::vector<uint16_t> &words, size_t entries) {
    std::vector<uint16_t> values(entries);
    // With an odd count the high byte of the last word is left out. The caller must supply at
    // least entries / 2 words, rounded up.
    for (size_t i = 0; i < entries; ++i)
        values[i] = uint16_t(i % 2 ? words[i / 2] >> 8 : words[i / 2] & 0xff);
    return values;
}

PaletteChannel ReadChannel(const AttributeSource &ds, const ChannelTags &t, bool is_signed,
                           bool &segmented, Diagnostics &diagnostics) {
    const std::string which = std::string("the ") + t.name + " palette";
    const auto e = Bits16(ds, t.descriptor, 0), f = Bits16(ds, t.descriptor, 1),
               b = Bits16(ds, t.descriptor, 2);
    if (!e || !f || !b) throw Error(which + " has no descriptor of three values");
    PaletteChannel channel;
    // A count of 65536 does not fit in 16 bits, so the descriptor writes it as 0.
    const size_t entries = *e == 0 ? 65536 : *e;
    // The first input mapped is signed when the pixel data is.
    channel.first = is_signed ? int32_t(int16_t(*f)) : int32_t(*f);
    if (*b != 8 && *b != 16)
        throw Error(which + "'s descriptor gives " + std::to_string(*b) +
                    " bits per entry (8 or 16)");
    channel.bits = *b;
    if (const auto words = ds.Words(t.data)) {
        // Fewer words than entries can still be enough for an 8-bit table: 128 words hold 256
        // packed entries. A table with a word for each entry goes to the next branch, which drops
        // any surplus words.
        if (channel.bits == 8 && words->size() < entries && words->size() * 2 >= entries) {
            channel.values = Unpacked(*words, entries);
        } else if (words->size() >= entries) {
            channel.values.assign(words->begin(), words->begin() + ptrdiff_t(entries));
        } else {
            throw Error(which + " holds " + std::to_string(words->size()) +
                        " entries, its descriptor announces " + std::to_string(entries));
        }
        // 8-bit entries one to a word but above 255 are 16-bit values.
        if (channel.bits == 8 && std::any_of(channel.values.begin(), channel.values.end(),
                                             [](uint16_t v) { return v > 255; }))
            channel.bits = 16;
        return channel;
    }
    // The segmented table is looked for only when the plain one is absent.
    const auto words = ds.Words(t.segmented);
    if (!words)
        throw Error("the PALETTE COLOR image has no " + std::string(t.name) + " palette data");
    // Set here but never cleared, so one segmented channel marks the whole palette, whichever of
    // the three it is.
    segmented = true;
    // 8-bit segmented tables are bytes: two to a word.
    channel.values = channel.bits == 8
                         ? ExpandSegmented(Unpacked(*words, 2 * words->size()), entries)
                         : ExpandSegmented(*words, entries);
    // Unlike a plain table, one that expands too short is only warned about, and the channel keeps
    // fewer values than announced.
    if (channel.values.size() < entries)
        diagnostics.Warn(which + " expands to " + std::to_string(channel.values.size()) +
                         " of the " + std::to_string(entries) +
                         " entries its descriptor announces; inputs beyond take the last");
    return channel;
}

}  // namespace

bool IsColourImage(const AttributeSource &ds, const std::string &photometric) {
    const auto samples = ds.Unsigned16(tag::kSamplesPerPixel);
    // Several samples under an unknown name still count as colour, so that ReadColourAttributes
    // can refuse them by that name. A missing sample count decides nothing by itself.
    return (samples && *samples != 1) || ColourModelNamed(photometric).has_value();
}

ColourAttributes ReadColourAttributes(const AttributeSource &ds, const std::string &photometric,
                                      bool is_signed, Diagnostics &diagnostics) {
    ColourAttributes c;
    // A missing count is taken as 1, which a palette image passes and a three-sample model fails
    // below.
    const uint16_t samples = ds.Unsigned16(tag::kSamplesPerPixel).value_or(1);
    const auto model = ColourModelNamed(photometric);
    if (!model)
        throw Error("photometric interpretation '" + photometric + "' with " +
                    std::to_string(samples) + " samples per pixel is not supported");
    c.model = *model;
    c.samples_per_pixel = samples;
    const uint16_t needed = c.model == ColourModel::Palette ? 1 : 3;
    if (samples != needed)
        throw Error(photometric + " needs " + std::to_string(needed) +
                    " samples per pixel, the file has " + std::to_string(samples));
    if (needed == 3) {
        c.planar_configuration = ds.Unsigned16(tag::kPlanarConfiguration).value_or(0);
        if (c.planar_configuration > 1)
            throw Error("Planar Configuration " + std::to_string(c.planar_configuration) +
                        " is not supported (0 or 1)");
        // The palette stays unset for three-sample models.
        return c;
    }
    ColourPalette palette;
    palette.red = ReadChannel(ds, kRed, is_signed, palette.segmented, diagnostics);
    palette.green = ReadChannel(ds, kGreen, is_signed, palette.segmented, diagnostics);
    palette.blue = ReadChannel(ds, kBlue, is_signed, palette.segmented, diagnostics);
    c.palette = std::move(palette);
    return c;
}

}  // namespace quelix
