#include "dicom_prescan.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace quelix {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr uint64_t kNoEnd = UINT64_MAX;
// About a second of the toolkit's insertion of elements out of order.
constexpr uint64_t kMaxSortingSteps = uint64_t{1} << 28;

struct Syntax {
    bool implicit;
    bool big;
};
constexpr Syntax kExplicitLittle{false, false}, kImplicitLittle{true, false};
constexpr Syntax kExplicitBig{false, true}, kImplicitBig{true, true};

// The bytes of the data set, from memory or inflated on the fly (deflated
// transfer syntax) through a small window: nothing of the file is kept.
class Source {
  public:
    Source(const uint8_t *data, size_t size, bool deflated, uint64_t max_bytes)
        : data_(data), size_(size), deflated_(deflated), max_bytes_(max_bytes) {
        if (deflated_) {
            window_.resize(kWindow);
            if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw Error("zlib: out of memory");
            zs_.next_in = const_cast<Bytef *>(data);
            zs_.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
            fed_ = zs_.avail_in;
        }
    }
    ~Source() {
        if (deflated_) inflateEnd(&zs_);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // The next n bytes, or nullptr when fewer remain.
    const uint8_t *Peek(size_t n) {
        if (!deflated_) return size_ - pos_ >= n ? data_ + pos_ : nullptr;
        while (end_ - begin_ < n)
            if (!Inflate()) return nullptr;
        return window_.data() + begin_;
    }

    // Consumes n bytes; false when fewer remain.
    bool Skip(uint64_t n) {
        if (!deflated_) {
            if (size_ - pos_ < n) return false;
            pos_ += n;
            return true;
        }
        while (n > 0) {
            if (begin_ == end_ && !Inflate()) return false;
            const size_t step = static_cast<size_t>(std::min<uint64_t>(n, end_ - begin_));
            begin_ += step;
            offset_ += step;
            n -= step;
        }
        return true;
    }

    // Consumes the rest (inflating it, up to the limit).
    void SkipToEnd() {
        if (!deflated_) {
            pos_ = size_;
            return;
        }
        do {
            offset_ += end_ - begin_;
            begin_ = end_;
        } while (Inflate());
    }

    uint64_t Offset() const { return deflated_ ? offset_ : pos_; }
    // All bytes produced so far (the data set's size once the walk ended).
    uint64_t Produced() const { return deflated_ ? produced_ : size_; }
    bool OverLimit() const { return produced_ > max_bytes_; }

  private:
    static constexpr size_t kWindow = 1 << 16;

    bool Inflate() {
        if (finished_ || OverLimit()) return false;
        if (begin_ > 0) {
            std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (zs_.avail_in == 0 && fed_ < size_) {
            zs_.next_in = const_cast<Bytef *>(data_ + fed_);
            zs_.avail_in = static_cast<uInt>(std::min<size_t>(size_ - fed_, UINT32_MAX));
            fed_ += zs_.avail_in;
        }
        zs_.next_out = window_.data() + end_;
        zs_.avail_out = static_cast<uInt>(kWindow - end_);
        const int status = inflate(&zs_, Z_NO_FLUSH);
        const size_t got = kWindow - end_ - zs_.avail_out;
        end_ += got;
        produced_ += got;
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) finished_ = true;
        if (status == Z_BUF_ERROR && got == 0) finished_ = true;
        return got > 0;
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool deflated_;
    uint64_t max_bytes_;
    z_stream zs_{};
    size_t fed_ = 0;
    std::vector<uint8_t> window_;
    size_t begin_ = 0, end_ = 0;
    uint64_t offset_ = 0, produced_ = 0;
    bool finished_ = false;
};

uint16_t Get16(const uint8_t *p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t Get32(const uint8_t *p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool IsLetterVr(const uint8_t *vr) {
    return vr[0] >= 'A' && vr[0] <= 'Z' && vr[1] >= 'A' && vr[1] <= 'Z';
}

// Value representations whose explicit header has a 32-bit length. The
// toolkit reads an unknown VR of two capital letters the same way, and one
// of any other two bytes with a 16-bit length.
bool HasLongLength(const uint8_t *vr) {
    static constexpr std::string_view kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT",
                                                  "FL", "FD", "IS", "LO", "LT", "PN", "SH",
                                                  "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    const std::string_view code(reinterpret_cast<const char *>(vr), 2);
    return IsLetterVr(vr) &&
           std::find(std::begin(kShort), std::end(kShort), code) == std::end(kShort);
}

bool IsStandardVr(const uint8_t *vr) {
    static constexpr std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV"};
    const std::string_view code(reinterpret_cast<const char *>(vr), 2);
    if (!IsLetterVr(vr)) return false;
    return !HasLongLength(vr) ||
           std::find(std::begin(kLong), std::end(kLong), code) != std::end(kLong);
}

// A decimal string value ("IS"): its leading integer, saturated; 1 when none.
uint64_t DecimalValue(const uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    uint64_t value = 0;
    bool any = false;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        value = std::min<uint64_t>(value * 10 + (p[i] - '0'), uint64_t{1} << 40);
        any = true;
    }
    return any ? value : 1;
}

struct Container {
    enum Kind { Dataset, Sequence, Item, Fragments } kind;
    uint64_t end;
    Syntax syntax;
    bool nests;      // a level of the toolkit's recursion
    uint32_t tag;    // of the element or item that opened it
    uint64_t start;  // offset of its value
    // A data set or item: its elements so far and the highest tag among them.
    uint64_t elements = 0;
    uint32_t highest = 0;
};

struct WalkResult {
    int depth = 0;
    uint64_t stopped_at = 0;  // offset of the first top-level element not walked
    std::string transfer_syntax;
    bool encapsulated = false;
    std::string overrun;  // a value that runs past the end of the data, described
    uint64_t elements = 0;
    bool too_many = false;  // the walk stopped at the element limit
};

class Walker {
  public:
    // check_order: the walk follows the syntax the toolkit reads in (other
    // readings of a file without meta information count only for the depth).
    Walker(Source &source, Syntax syntax, DicomScan &scan, uint64_t max_elements, bool check_order)
        : in_(source), scan_(scan), max_elements_(max_elements), check_order_(check_order) {
        stack_.push_back({Container::Dataset, kNoEnd, syntax, false, 0, 0});
    }

    // Walks until the data ends, the walk cannot go on, or (meta_only) the
    // end of the meta information: as the toolkit reads it, where its group
    // length says when that comes first (whatever the groups within), else
    // at the first top-level element outside group 0002.
    WalkResult Walk(bool meta_only) {
        while (true) {
            Container &top = stack_.back();
            if (top.end != kNoEnd && in_.Offset() >= top.end) {
                stack_.pop_back();
                continue;
            }
            const bool big = top.syntax.big;
            const uint8_t *h = in_.Peek(8);
            if (h == nullptr) break;
            if (++result_.elements > max_elements_) {
                result_.too_many = true;
                break;
            }
            const uint16_t group = Get16(h, big), element = Get16(h + 2, big);
            if (group == 0xFFFE) {
                Delimiter(element, Get32(h + 4, big));
                continue;
            }
            if (top.kind == Container::Sequence || top.kind == Container::Fragments) break;
            const bool at_top = stack_.size() == 1;
            if (meta_only && at_top &&
                (meta_end_ != kNoEnd ? in_.Offset() >= meta_end_ : group != 0x0002))
                break;
            if (check_order_) Order(stack_.back(), Tag(group, element));
            uint8_t vr[2] = {'U', 'N'};
            uint32_t length = 0;
            if (top.syntax.implicit) {
                vr[0] = vr[1] = '?';
                length = Get32(h + 4, big);
                in_.Skip(8);
            } else if (HasLongLength(h + 4)) {
                vr[0] = h[4], vr[1] = h[5];
                const uint8_t *l = in_.Peek(12);
                if (l == nullptr) break;
                length = Get32(l + 8, big);
                in_.Skip(12);
            } else {
                vr[0] = h[4], vr[1] = h[5];
                length = Get16(h + 6, big);
                in_.Skip(8);
            }
            if (!Element(group, element, vr, length, at_top)) break;
        }
        result_.stopped_at = in_.Offset();
        // Where the walk stopped, a value that was taken for a sequence or
        // an item may be read as one value by the toolkit: one that claims
        // more bytes than the data holds is an overrun too.
        if (result_.overrun.empty()) {
            in_.SkipToEnd();
            for (const Container &c : stack_)
                if (c.end != kNoEnd && c.end > in_.Offset()) {
                    Overrun(c.tag, c.start, c.end - c.start);
                    break;
                }
        }
        return result_;
    }

  private:
    // The toolkit inserts each element in tag order, searching from the
    // last one: an element below the highest so far costs a step for each
    // element before it. Files far out of order would take it minutes.
    void Order(Container &c, uint32_t tag) {
        if (tag < c.highest) {
            sorting_steps_ += c.elements;
            if (sorting_steps_ > kMaxSortingSteps)
                throw Error("the elements are far out of tag order (sorting them would take " +
                            std::to_string(sorting_steps_) +
                            " steps or more); such files are refused");
        } else {
            c.highest = tag;
        }
        ++c.elements;
    }

    // A sequence is one level with its items; an item outside a sequence
    // and encapsulated pixel data count as levels of their own.
    void Open(Container::Kind kind, uint64_t end, Syntax syntax, uint32_t tag) {
        const bool nests = kind != Container::Item || stack_.back().kind != Container::Sequence;
        stack_.push_back({kind, end, syntax, nests, tag, in_.Offset()});
        if (!nests) return;
        const auto depth = static_cast<int>(std::count_if(
            stack_.begin(), stack_.end(), [](const Container &c) { return c.nests; }));
        result_.depth = std::max(result_.depth, depth);
        if (depth > kMaxSequenceDepth)
            throw Error("sequences nested more than " + std::to_string(kMaxSequenceDepth) +
                        " levels deep (at byte " + std::to_string(in_.Offset()) +
                        " of the data set); such files are refused");
    }

    void PopThrough(Container::Kind kind) {
        for (size_t i = stack_.size(); i-- > 1;) {
            if (stack_[i].kind != kind) continue;
            stack_.resize(i);
            return;
        }
    }

    // Items and delimiters; a stray delimiter is ignored, as the toolkit does.
    void Delimiter(uint16_t element, uint32_t length) {
        in_.Skip(8);
        const Container top = stack_.back();
        if (element == 0xE000) {
            const uint64_t end = length == kUndefined ? kNoEnd : in_.Offset() + length;
            if (top.kind == Container::Fragments) {
                if (length == kUndefined)
                    stack_.pop_back();
                else
                    Value(0xFFFE, 0xE000, length);
            } else {
                Open(Container::Item, end, top.syntax, 0xFFFEE000);
            }
        } else if (element == 0xE00D) {
            PopThrough(Container::Item);
        } else if (element == 0xE0DD) {
            if (top.kind == Container::Fragments)
                stack_.pop_back();
            else
                PopThrough(Container::Sequence);
        } else if (length != kUndefined) {
            in_.Skip(length);
        }
    }

    // Opens what the element contains, or skips its value; false to stop.
    bool Element(uint16_t group, uint16_t element, const uint8_t *vr, uint32_t length,
                 bool at_top) {
        const Syntax syntax = stack_.back().syntax;
        const bool is_un = vr[0] == 'U' && vr[1] == 'N';
        // An undefined length marks a sequence (of items in implicit
        // little endian for UN), or encapsulated pixel data.
        if (length == kUndefined) {
            if (group == 0x7FE0 && element == 0x0010) {
                if (at_top) result_.encapsulated = true;
                Open(Container::Fragments, kNoEnd, syntax, 0x7FE00010);
            } else {
                Open(Container::Sequence, kNoEnd, is_un ? kImplicitLittle : syntax,
                     Tag(group, element));
            }
            return true;
        }
        const uint64_t end = in_.Offset() + length;
        if (vr[0] == 'S' && vr[1] == 'Q') {
            Open(Container::Sequence, end, syntax, Tag(group, element));
            return true;
        }
        // Without a VR in the stream (or as UN) a value that starts with an
        // item may be read as a sequence: count it as one.
        if ((syntax.implicit || is_un || !IsStandardVr(vr)) && group != 0x7FE0) {
            const uint8_t *p = length >= 8 ? in_.Peek(4) : nullptr;
            if (p && Get16(p, syntax.big) == 0xFFFE && Get16(p + 2, syntax.big) == 0xE000) {
                Open(Container::Sequence, end, is_un ? kImplicitLittle : syntax,
                     Tag(group, element));
                return true;
            }
        }
        if (at_top) Remember(group, element, length, syntax.big);
        return Value(group, element, length);
    }

    // Skips a value. One longer than the data left is an overrun: the
    // toolkit, reading from memory, would allocate it whole before finding
    // that the bytes are missing.
    bool Value(uint16_t group, uint16_t element, uint32_t length) {
        const uint64_t at = in_.Offset();
        if (in_.Skip(length)) return true;
        Overrun(Tag(group, element), at, length);
        return false;
    }

    void Overrun(uint32_t tag, uint64_t at, uint64_t length) {
        in_.SkipToEnd();
        char name[16];
        std::snprintf(name, sizeof name, "(%04X,%04X)", tag >> 16, tag & 0xFFFF);
        result_.overrun = "the value of " + std::string(name) + " at byte " + std::to_string(at) +
                          " of the data set claims " + std::to_string(length) + " bytes, only " +
                          std::to_string(in_.Offset() - at) + " follow";
    }

    static uint32_t Tag(uint16_t group, uint16_t element) {
        return uint32_t(group) << 16 | element;
    }

    // The attributes the limits need, from the top-level data set.
    void Remember(uint16_t group, uint16_t element, uint32_t length, bool big) {
        const uint8_t *p = length <= 64 ? in_.Peek(length) : nullptr;
        if (p == nullptr) return;
        Announced &a = scan_.announced;
        const uint32_t tag = uint32_t(group) << 16 | element;
        if (length == 2) {
            const uint16_t v = Get16(p, big);
            if (tag == 0x00280010) a.height = v;
            if (tag == 0x00280011) a.width = v;
            if (tag == 0x00280002) a.samples_per_pixel = std::max<uint16_t>(v, 1);
            if (tag == 0x00280100) {
                a.bytes_per_sample = std::max((v + 7) / 8, 1);
                a.bit_samples = v == 1;
            }
        }
        if (tag == 0x00020000 && length == 4 && result_.elements == 1)
            meta_end_ = in_.Offset() + 4 + Get32(p, big);
        if (tag == 0x00280008) a.frames = std::max<uint64_t>(DecimalValue(p, length), 1);
        if (tag == 0x00020010) {
            result_.transfer_syntax.assign(reinterpret_cast<const char *>(p), length);
            while (!result_.transfer_syntax.empty() && (result_.transfer_syntax.back() == '\0' ||
                                                        result_.transfer_syntax.back() == ' '))
                result_.transfer_syntax.pop_back();
        }
    }

    Source &in_;
    DicomScan &scan_;
    const uint64_t max_elements_;
    const bool check_order_;
    uint64_t sorting_steps_ = 0;
    uint64_t meta_end_ = kNoEnd;  // where the meta information's group length ends it
    std::vector<Container> stack_;
    WalkResult result_;
};

const std::string kUnreadable = "cannot read as DICOM (truncated, or not a DICOM file): ";

bool IsUncompressed(const std::string &uid) {
    return uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" ||
           uid == "1.2.840.10008.1.2.2" || uid == "1.2.840.10008.1.2.1.99";
}

}  // namespace

// The toolkit's guess for a data set without meta information, from its
// first element: explicit when a VR follows the tag, big endian when only
// that reading gives a small group number (group 0008 rather than 0800).
Syntax GuessSyntax(const uint8_t *data, size_t size) {
    if (size < 6) return kImplicitLittle;
    const bool explicit_vr = IsStandardVr(data + 4);
    const bool big = Get16(data, false) > 0xFF && Get16(data, true) <= 0xFF;
    return {!explicit_vr, big};
}

DicomScan ScanDicom(const uint8_t *data, size_t size, uint64_t memory_limit) {
    DicomScan scan;
    size_t start = 0;
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) start = 132;

    // The meta information is explicit little endian and names the syntax
    // of the data set.
    Source meta_source(data + start, size - start, false, UINT64_MAX);
    const uint64_t max_elements = memory_limit / kBytesPerElement;
    Walker meta(meta_source, kExplicitLittle, scan, max_elements, true);
    const WalkResult header = meta.Walk(true);
    if (!header.overrun.empty()) throw Error(kUnreadable + header.overrun);
    scan.depth = header.depth;
    const size_t dataset = start + static_cast<size_t>(header.stopped_at);
    const uint8_t *body = data + dataset;
    const size_t body_size = size - dataset;
    const std::string &uid = header.transfer_syntax;

    // The syntax the toolkit reads the data set in, first; without meta
    // information it guesses, so every other reading counts for the depth.
    std::vector<Syntax> candidates;
    if (uid == "1.2.840.10008.1.2")
        candidates = {kImplicitLittle};
    else if (uid == "1.2.840.10008.1.2.2")
        candidates = {kExplicitBig};
    else if (!uid.empty())
        candidates = {kExplicitLittle};
    else
        candidates = {GuessSyntax(body, body_size), kExplicitLittle, kImplicitLittle, kExplicitBig,
                      kImplicitBig};
    const bool deflated = uid == "1.2.840.10008.1.2.1.99";

    for (size_t i = 0; i < candidates.size(); ++i) {
        DicomScan attempt;
        Source source(body, body_size, deflated, memory_limit);
        Walker walker(source, candidates[i], attempt, max_elements, i == 0);
        const WalkResult walked = walker.Walk(false);
        scan.depth = std::max(scan.depth, walked.depth);
        if (i > 0) continue;
        if (walked.too_many || header.too_many)
            throw Error("the data set holds more than " + std::to_string(max_elements) +
                        " elements: parsing them would take more than the memory limit of " +
                        DescribeBytes(memory_limit) + " (--memory)");
        scan.elements = header.elements + walked.elements;
        scan.dataset_bytes = source.Produced();
        scan.announced = attempt.announced;
        scan.announced.decoded = walked.encapsulated || (!uid.empty() && !IsUncompressed(uid));
        // Past the memory limit the inflation stopped: that is what is reported.
        if (!walked.overrun.empty() && !source.OverLimit())
            throw Error(kUnreadable + walked.overrun);
    }
    scan.announced.held_bytes = size + scan.dataset_bytes + scan.elements * kBytesPerElement;
    return scan;
}

}  // namespace quelix
