/*
 * Turns the decoder worker's flat record of a file into a tree of items that answers attribute
 * queries. RecordParser reads the bytes once, front to back: the meta item, the dataset, then
 * where the pixel data lies; anything malformed throws. Elements keep views into the record rather
 * than copies, so its bytes must outlive the result. Each item's elements are sorted by tag, which
 * the binary search behind the queries relies on. Queries convert a value only when asked, by its
 * VR, and answer an absent or unsuitable element with an empty result instead of an error.
 */
#include "dataset_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "types.h"

namespace quelix {
namespace record {

bool IsPixelDataTag(uint32_t tag) {
    return tag == tag::kPixelData || tag == tag::kFloatPixelData ||
           tag == tag::kDoubleFloatPixelData;
}

}  // namespace record

namespace {

bool IsVr(const char vr[2], const char *name) { return vr[0] == name[0] && vr[1] == name[1]; }

bool IsTextVr(const char vr[2]) {
    static const char *const kText[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                        "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
    return std::any_of(std::begin(kText), std::end(kText),
                       [vr](const char *name) { return IsVr(vr, name); });
}

// Texts that hold one value, backslashes included.
bool IsSingleTextVr(const char vr[2]) {
    return IsVr(vr, "LT") || IsVr(vr, "ST") || IsVr(vr, "UT") || IsVr(vr, "UR");
}

// The bytes of each value of a binary VR; 0 for the others.
size_t NumberWidth(const char vr[2]) {
    // Multiplicity and Text divide the value's length by this width, so a VR missing here has no
    // numbers to show as text.
    if (IsVr(vr, "US") || IsVr(vr, "SS")) return 2;
    if (IsVr(vr, "UL") || IsVr(vr, "SL") || IsVr(vr, "FL") || IsVr(vr, "AT")) return 4;
    if (IsVr(vr, "FD") || IsVr(vr, "SV") || IsVr(vr, "UV")) return 8;
    return 0;
}

template <class T>
T ValueAt(std::span<const uint8_t> value, size_t pos) {
    // Copied out because a value may start at any address in the record, aligned for T or not. pos
    // counts in units of T, and the caller has checked that it lies within the value.
    T v;
    std::memcpy(&v, value.data() + pos * sizeof(T), sizeof(T));
    return v;
}

// Value pos of a number element as text, as the toolkit formats it.
std::string NumberText(const char vr[2], std::span<const uint8_t> value, size_t pos) {
    // Zero-filled, so a VR that no branch handles gives an empty text. The longest output, a
    // double at 17 digits, takes 24 characters.
    char text[40] = {};
    if (IsVr(vr, "US")) return std::to_string(ValueAt<uint16_t>(value, pos));
    if (IsVr(vr, "SS")) return std::to_string(ValueAt<int16_t>(value, pos));
    if (IsVr(vr, "UL")) return std::to_string(ValueAt<uint32_t>(value, pos));
    if (IsVr(vr, "SL")) return std::to_string(ValueAt<int32_t>(value, pos));
    if (IsVr(vr, "UV")) return std::to_string(ValueAt<uint64_t>(value, pos));
    if (IsVr(vr, "SV")) return std::to_string(ValueAt<int64_t>(value, pos));
    if (IsVr(vr, "FL"))
        std::snprintf(text, sizeof text, "%.8g", double(ValueAt<float>(value, pos)));
    if (IsVr(vr, "FD")) std::snprintf(text, sizeof text, "%.17g", ValueAt<double>(value, pos));
    if (IsVr(vr, "AT")) {
        // A tag is two 16-bit halves, group first: value 1 is read from words 2 and 3.
        const uint16_t group = ValueAt<uint16_t>(value, 2 * pos);
        const uint16_t element = ValueAt<uint16_t>(value, 2 * pos + 1);
        std::snprintf(text, sizeof text, "(%04x,%04x)", group, element);
    }
    return text;
}

// Value pos of a text element without its padding: trailing spaces and
// NULs, and leading spaces except in the free texts.
std::string TextValue(const char vr[2], std::span<const uint8_t> value, size_t pos) {
    const std::string_view all(reinterpret_cast<const char *>(value.data()), value.size());
    std::string_view part = all;
    if (!IsSingleTextVr(vr)) {
        size_t start = 0;
        // Each round steps past one backslash. For "A\B\C" and pos 1, start becomes 2 and the part
        // is "B"; with too few backslashes the answer is empty.
        for (size_t i = 0; i < pos; ++i) {
            start = all.find('\\', start);
            if (start == std::string_view::npos) return "";
            ++start;
        }
        // For the last value find gives npos, and npos less start is still at least the length
        // left, so substr runs to the end. A text ending in a backslash puts start at its size,
        // which substr accepts as an empty value.
        part = all.substr(start, all.find('\\', start) - start);
    }  // the whole of a free text, whatever pos (as the toolkit answers)
    while (!part.empty() && (part.back() == ' ' || part.back() == '\0')) part.remove_suffix(1);
    if (!IsSingleTextVr(vr))
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    return std::string(part);
}

}  // namespace

const RecordItem::Element *RecordItem::Find(uint32_t tag) const {
    // Needs elements_ in tag order, which ParseItem and PutText both keep. Among elements with the
    // same tag it gives the first.
    const auto at = std::lower_bound(elements_.begin(), elements_.end(), tag,
                                     [](const Element &e, uint32_t t) { return e.tag < t; });
    return at != elements_.end() && at->tag == tag ? &*at : nullptr;
}

std::string RecordItem::Text(uint32_t tag, unsigned long pos) const {
    const Element *e = Find(tag);
    // Flags other than 0 mark a sequence or located pixel data, whose bytes are not in value.
    if (e == nullptr || e->flags != 0) return "";
    if (IsTextVr(e->vr)) return TextValue(e->vr, e->value, pos);
    const size_t width = NumberWidth(e->vr);
    // Dividing the length leaves out an incomplete last value: 5 bytes of US hold two, so pos 2
    // gives an empty text. It also avoids multiplying a large pos, which could overflow.
    if (width == 0 || pos >= e->value.size() / width) return "";
    return NumberText(e->vr, e->value, pos);
}

unsigned long RecordItem::Multiplicity(uint32_t tag) const {
    const Element *e = Find(tag);
    if (e == nullptr) return 0;
    // A sequence counts as one value however many items it has; Items gives their number.
    if (e->flags & record::kSequence) return e->items.empty() ? 0 : 1;
    if (e->value.empty()) return 0;
    if (IsTextVr(e->vr)) {
        if (IsSingleTextVr(e->vr)) return 1;
        // Two backslashes, as in "A\B\C", make three values; empty values between backslashes
        // count too.
        return 1 + static_cast<unsigned long>(std::count(e->value.begin(), e->value.end(), '\\'));
    }
    const size_t width = NumberWidth(e->vr);
    // A non-empty value of a VR without a number width, such as OB, counts as one.
    return width ? static_cast<unsigned long>(e->value.size() / width) : 1;
}

std::optional<uint16_t> RecordItem::Unsigned16(uint32_t tag, unsigned long pos) const {
    const Element *e = Find(tag);
    // The VR decides, not the number: an SS element gives nothing here even when its value would
    // fit.
    if (e == nullptr || e->flags != 0 || !(IsVr(e->vr, "US") || IsVr(e->vr, "OW")) ||
        pos >= e->value.size() / 2)
        return std::nullopt;
    return ValueAt<uint16_t>(e->value, pos);
}

std::optional<int16_t> RecordItem::Signed16(uint32_t tag, unsigned long pos) const {
    const Element *e = Find(tag);
    if (e == nullptr || e->flags != 0 || !IsVr(e->vr, "SS") || pos >= e->value.size() / 2)
        return std::nullopt;
    return ValueAt<int16_t>(e->value, pos);
}

std::optional<std::vector<uint16_t>> RecordItem::Words(uint32_t tag) const {
    const Element *e = Find(tag);
    // Attribute tags are read as their 16-bit halves, as the toolkit does.
    if (e == nullptr || e->flags != 0 ||
        !(IsVr(e->vr, "US") || IsVr(e->vr, "OW") || IsVr(e->vr, "AT")) || e->value.size() < 2)
        return std::nullopt;
    // An odd last byte is dropped. An attribute tag gives two words, so the result is twice as
    // long as its Multiplicity.
    std::vector<uint16_t> words(e->value.size() / 2);
    std::memcpy(words.data(), e->value.data(), words.size() * 2);
    return words;
}

std::optional<std::vector<uint8_t>> RecordItem::Bytes(uint32_t tag) const {
    const Element *e = Find(tag);
    if (e == nullptr) return std::nullopt;
    // The record holds only the place of located pixel data, so its bytes come from the
    // located_bytes_ function; while none is set, the element has no bytes to give.
    if (e->flags == record::kLocated) return located_bytes_ ? located_bytes_(tag) : std::nullopt;
    if (e->flags != 0 ||
        !(IsVr(e->vr, "OB") || IsVr(e->vr, "OW") || IsVr(e->vr, "OV") || IsVr(e->vr, "UN")))
        return std::nullopt;
    // Whole words of OW and OV, least significant byte first (as the record
    // holds them).
    const size_t word = IsVr(e->vr, "OW") ? 2 : IsVr(e->vr, "OV") ? 8 : 1;
    // Cuts an incomplete last word: 7 bytes of OW give 6, and 15 bytes of OV give 8.
    const size_t n = e->value.size() / word * word;
    return std::vector<uint8_t>(e->value.begin(), e->value.begin() + n);
}

size_t RecordItem::Items(uint32_t sequence) const {
    const Element *e = Find(sequence);
    // An element that is not a sequence has no items, so it answers 0 just as an absent one does.
    return e == nullptr ? 0 : e->items.size();
}

// The item stays owned by this one: the pointer is valid only as long as the element that holds
// it. An index past the end gives null.
const AttributeSource *RecordItem::Item(uint32_t sequence, size_t index) const {
    const Element *e = Find(sequence);
    return e == nullptr || index >= e->items.size() ? nullptr : e->items[index].get();
}

// Sets a text in this item, replacing the element of that tag or inserting a new one at its sorted
// place, so that Find keeps working.
void RecordItem::PutText(uint32_t tag, const char vr[2], const std::string &value) {
    owned_.push_back(value);
    // The element views the string held in owned_, not the caller's, so that string must stay in
    // place as long as the element is used. A text replaced later remains in owned_.
    const std::string &text = owned_.back();
    Element e;
    e.tag = tag;
    e.vr[0] = vr[0];
    e.vr[1] = vr[1];
    e.value = {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
    const auto at = std::lower_bound(elements_.begin(), elements_.end(), tag,
                                     [](const Element &x, uint32_t t) { return x.tag < t; });
    if (at != elements_.end() && at->tag == tag)
        *at = std::move(e);
    else
        elements_.insert(at, std::move(e));
}

const LocatedPixels *ParsedRecord::Pixels(uint32_t tag) const {
    for (const LocatedPixels &p : located)
        if (p.tag == tag) return &p;
    return nullptr;
}

// Reads the record front to back; every read checks the bytes left first.
class RecordParser {
  public:
    // The two sizes bound where pixel data may lie, and max_nodes how many elements and items the
    // whole record may create.
    RecordParser(std::span<const uint8_t> bytes, uint64_t input_size, uint64_t area_size,
                 uint64_t max_nodes)
        : bytes_(bytes), input_size_(input_size), area_size_(area_size), nodes_left_(max_nodes) {}

    // The order of the reads is the record's format. A record that goes on after the located pixel
    // data is refused like one that is cut short.
    ParsedRecord Parse() {
        ParsedRecord r;
        if (U32() != record::kMagic) Fail("it does not start as one");
        r.transfer_syntax = static_cast<int32_t>(U32());
        r.meta = ParseItem(0);
        r.dataset = ParseItem(0);
        const uint32_t count = U32();
        if (count > 3) Fail("it locates more than the three pixel data elements");
        for (uint32_t i = 0; i < count; ++i) r.located.push_back(ParseLocated());
        if (at_ != bytes_.size()) Fail("bytes follow its end");
        return r;
    }

  private:
    [[noreturn]] static void Fail(const std::string &why) {
        throw Error("the decoder worker's record of the file is malformed: " + why);
    }

    std::span<const uint8_t> Take(size_t n) {
        // at_ does not pass the size, so the subtraction cannot wrap, whereas at_ + n might for a
        // huge n.
        if (n > bytes_.size() - at_) Fail("it is cut short");
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }
    template <class T>
    T Read() {
        T v;
        std::memcpy(&v, Take(sizeof v).data(), sizeof v);
        return v;
    }
    uint32_t U32() { return Read<uint32_t>(); }
    // Each element and item costs this process far more than its bytes in
    // the record: their number is bounded apart.
    void CountNode() {
        if (nodes_left_ == 0) Fail("it holds more elements and items than the file's limits allow");
        --nodes_left_;
    }

    std::unique_ptr<RecordItem> ParseItem(int depth) {
        // Bounds the recursion, and with it the stack, before anything of the item is read. The
        // meta item and the dataset are at depth 0.
        if (depth > record::kMaxDepth) Fail("its sequences nest too deep");
        CountNode();
        auto item = std::make_unique<RecordItem>();
        const uint32_t count = U32();
        // Checked before the reserve: a false count could otherwise ask for far more memory than
        // the record could fill.
        if (count > (bytes_.size() - at_) / record::kElementHeader) Fail("an item count is wrong");
        item->elements_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            CountNode();
            RecordItem::Element e;
            e.tag = U32();
            std::memcpy(e.vr, Take(2).data(), 2);
            e.flags = Read<uint16_t>();
            // The length means the value's bytes for a plain element but the number of items for a
            // sequence; a located element must give 0.
            const uint32_t length = U32();
            // The flags are compared whole, so an element that combines two of them is refused as
            // unknown.
            if (e.flags == record::kSequence) {
                // Every item takes at least its count's 4 bytes.
                if (length > (bytes_.size() - at_) / 4) Fail("an item count is wrong");
                for (uint32_t j = 0; j < length; ++j) e.items.push_back(ParseItem(depth + 1));
            } else if (e.flags == record::kLocated) {
                if (length != 0) Fail("a located element holds a value");
            } else if (e.flags == 0) {
                e.value = Take(length);
            } else {
                Fail("an element has unknown flags");
            }
            item->elements_.push_back(std::move(e));
        }
        // The record's order is not relied on. The sort is stable, so of elements with the same
        // tag the first in the record stays first and is the one Find returns.
        std::stable_sort(item->elements_.begin(), item->elements_.end(),
                         [](const RecordItem::Element &a, const RecordItem::Element &b) {
                             return a.tag < b.tag;
                         });
        return item;
    }

    LocatedPixels ParseLocated() {
        LocatedPixels p;
        p.tag = U32();
        if (!record::IsPixelDataTag(p.tag)) Fail("it locates an element that is not pixel data");
        const auto vr = Take(2);
        p.vr.assign(reinterpret_cast<const char *>(vr.data()), 2);
        const uint16_t flags = Read<uint16_t>();
        p.encapsulated = flags & record::kEncapsulated;
        p.big_endian = flags & record::kBigEndian;
        const uint32_t count = U32();
        if (count > (bytes_.size() - at_) / record::kBlobSize) Fail("a blob count is wrong");
        // Encapsulated pixel data may have any number of blobs, even none; native data is a single
        // run of bytes.
        if (!p.encapsulated && count != 1) Fail("native pixel data is not one blob");
        p.blobs.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Blob b;
            b.where = U32();
            // Passes over four bytes that the result does not keep; without this read the offset
            // would be taken from the wrong place.
            U32();
            b.offset = Read<uint64_t>();
            b.length = Read<uint64_t>();
            // A place that is neither the input nor the area gets size 0.
            const uint64_t size = b.where == record::kInInput  ? input_size_
                                  : b.where == record::kInArea ? area_size_
                                                               : 0;
            // The place is tested by itself because an empty blob at offset 0 would pass the size
            // tests even with size 0. The offset is tested before it is subtracted, so nothing
            // wraps: in 100 bytes, offset 90 with length 20 fails since 20 > 10.
            if (b.where > record::kInArea || b.offset > size || b.length > size - b.offset)
                Fail("pixel data lies outside the bytes it was given");
            p.blobs.push_back(b);
        }
        return p;
    }

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    uint64_t input_size_, area_size_;
    // One budget for the meta item and the dataset together, nested items included; it is not
    // refilled between them.
    uint64_t nodes_left_;
};

// The result's values point into bytes, so the caller must keep that memory, unchanged, while it
// uses the record.
ParsedRecord ReadRecord(std::span<const uint8_t> bytes, uint64_t input_size, uint64_t area_size,
                        uint64_t max_nodes) {
    return RecordParser(bytes, input_size, area_size, max_nodes).Parse();
}

}  // namespace quelix
