#include "dicom_parse.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "dataset_record.h"

namespace quelix {
namespace {

// Bytes in memory as the toolkit's producer. It can be moved to other bytes
// once those it holds are consumed: a deflated file's data set, inflated.
class MemoryProducer final : public DcmProducer {
  public:
    MemoryProducer(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    OFBool good() const override { return status_.good(); }
    OFCondition status() const override { return status_; }
    OFBool eos() override { return at_ == size_; }
    offile_off_t avail() override { return offile_off_t(size_ - at_); }
    offile_off_t read(void *buf, offile_off_t n) override {
        const size_t k = Step(n);
        if (k > 0) std::memcpy(buf, data_ + at_, k);
        at_ += k;
        return offile_off_t(k);
    }
    offile_off_t skip(offile_off_t n) override {
        const size_t k = Step(n);
        at_ += k;
        return offile_off_t(k);
    }
    void putback(offile_off_t n) override {
        if (n < 0 || size_t(n) > at_)
            status_ = EC_PutbackFailed;
        else
            at_ -= size_t(n);
    }
    void MoveTo(const uint8_t *data, size_t size) { data_ = data, size_ = size, at_ = 0; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    size_t at() const { return at_; }

  private:
    size_t Step(offile_off_t n) const { return n <= 0 ? 0 : std::min(size_t(n), size_ - at_); }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    OFCondition status_ = EC_Normal;
};

// Where a deflated file's data set is inflated to, and how much of it.
struct Inflated {
    uint8_t *to;
    size_t capacity;
    size_t size = 0;
    bool beyond = false;  // the stream holds more than capacity bytes
};

// Inflates the raw deflate stream in [data, data + size) into out, up to
// its capacity; what inflated before an error is kept, and the toolkit then
// reports the data set truncated where it is. A stream that holds more than
// the capacity is marked: its file is refused rather than shown without
// the rest.
void InflateInto(const uint8_t *data, size_t size, Inflated &out) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    size_t fed = 0;
    int status = Z_OK;
    while (status == Z_OK && out.size < out.capacity) {
        if (zs.avail_in == 0 && fed < size) {
            zs.next_in = const_cast<Bytef *>(data + fed);
            zs.avail_in = uInt(std::min<size_t>(size - fed, UINT32_MAX));
            fed += zs.avail_in;
        }
        zs.next_out = out.to + out.size;
        zs.avail_out = uInt(std::min<size_t>(out.capacity - out.size, UINT32_MAX));
        const uInt room = zs.avail_out;
        status = inflate(&zs, Z_NO_FLUSH);
        out.size += room - zs.avail_out;
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && fed == size) break;
        if (status == Z_BUF_ERROR) status = Z_OK;  // room made, go on
    }
    if (status == Z_OK && out.size == out.capacity) {
        uint8_t next = 0;
        if (zs.avail_in == 0 && fed < size) {
            zs.next_in = const_cast<Bytef *>(data + fed);
            zs.avail_in = uInt(std::min<size_t>(size - fed, UINT32_MAX));
        }
        zs.next_out = &next;
        zs.avail_out = 1;
        inflate(&zs, Z_NO_FLUSH);
        out.beyond = zs.avail_out == 0;
    }
    inflateEnd(&zs);
}

// The file's bytes as the toolkit's input stream. Unlike its own buffer
// stream, it lets the toolkit skip values and read them later (a factory
// that knows where each lies), as a file stream does: the toolkit then
// checks each value's length against the bytes left instead of allocating
// it first, and this code learns where the pixel data lies. A deflated
// file's data set is inflated whole into the area first (within the bytes
// its walk before parsing counted), so that its values too are checked
// against the bytes left and skipped where they lie.
class MemoryStream final : public DcmInputStream {
  public:
    MemoryStream(const uint8_t *data, size_t size, offile_off_t start, Inflated *inflated = nullptr)
        : MemoryStream(std::make_unique<MemoryProducer>(data, size), start, inflated) {}
    DcmInputStreamFactory *newFactory() const override;
    OFCondition installCompressionFilter(E_StreamCompression type) override {
        if (type != ESC_zlib || inflated_ == nullptr || inflated_->size > 0)
            return EC_UnsupportedEncoding;
        InflateInto(producer_->data() + producer_->at(), producer_->size() - producer_->at(),
                    *inflated_);
        // Offsets in the inflated bytes count from here.
        base_ = tell();
        producer_->MoveTo(inflated_->to, inflated_->size);
        return EC_Normal;
    }

  private:
    MemoryStream(std::unique_ptr<MemoryProducer> producer, offile_off_t start, Inflated *inflated)
        : DcmInputStream(producer.get()), producer_(std::move(producer)), inflated_(inflated) {
        if (start > 0) skip(start);
    }

    std::unique_ptr<MemoryProducer> producer_;
    Inflated *inflated_;
    offile_off_t base_ = 0;
};

class MemoryStreamFactory final : public DcmInputStreamFactory {
  public:
    MemoryStreamFactory(const uint8_t *data, size_t size, offile_off_t offset)
        : data_(data), size_(size), offset_(offset) {}
    DcmInputStream *create() const override { return new MemoryStream(data_, size_, offset_); }
    DcmInputStreamFactory *clone() const override { return new MemoryStreamFactory(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }
    const uint8_t *data() const { return data_; }
    uint64_t offset() const { return uint64_t(offset_); }

  private:
    const uint8_t *data_;
    size_t size_;
    offile_off_t offset_;
};

DcmInputStreamFactory *MemoryStream::newFactory() const {
    return new MemoryStreamFactory(producer_->data(), producer_->size(), tell() - base_);
}

// A refusal with its reason for the report.
struct Refusal {
    std::string why;
};

class RecordWriter {
  public:
    // The area starts with inflated_size bytes of inflated data set.
    RecordWriter(const uint8_t *input, uint64_t input_size, uint8_t *out, uint64_t capacity,
                 uint8_t *area, uint64_t area_capacity, uint64_t inflated_size)
        : input_(input),
          input_size_(input_size),
          out_(out),
          capacity_(capacity),
          area_(area),
          area_capacity_(area_capacity),
          inflated_size_(inflated_size),
          area_used_(std::min(area_capacity, (inflated_size + 7) / 8 * 8)) {}

    void Write(DcmFileFormat &file) {
        DcmDataset &ds = *file.getDataset();
        const E_TransferSyntax xfer = ds.getOriginalXfer();
        U32(record::kMagic);
        U32(uint32_t(int32_t(xfer)));
        WriteItem(*file.getMetaInfo(), EBO_LittleEndian, 0);
        WriteItem(ds, DcmXfer(xfer).getByteOrder(), 0);
        U32(uint32_t(located_.size()));
        for (const auto &[header, blobs] : located_) {
            std::memcpy(Reserve(header.size()), header.data(), header.size());
            U32(uint32_t(blobs.size()));
            for (const Blob &b : blobs) {
                U32(b.where);
                U32(0);
                U64(b.offset);
                U64(b.length);
            }
        }
    }
    uint64_t size() const { return at_; }
    uint64_t area_used() const { return area_used_; }

  private:
    uint8_t *Reserve(uint64_t n) {
        if (n > capacity_ - at_)
            throw Refusal{"the record of its elements exceeds the room of " +
                          std::to_string(capacity_) + " bytes it was given"};
        uint8_t *at = out_ + at_;
        at_ += n;
        return at;
    }
    template <class T>
    void Put(T v) {
        std::memcpy(Reserve(sizeof v), &v, sizeof v);
    }
    void U32(uint32_t v) { Put(v); }
    void U64(uint64_t v) { Put(v); }

    static uint32_t TagOf(const DcmElement &e) {
        const DcmTag &t = e.getTag();
        return uint32_t(t.getGTag()) << 16 | t.getETag();
    }

    // The VR the value is read as: the element's class for US and SS (the
    // toolkit picks one where the dictionary allows both), else the tag's.
    static std::string VrOf(DcmElement &e) {
        if (e.ident() == EVR_US) return "US";
        if (e.ident() == EVR_SS) return "SS";
        const char *name = DcmVR(e.getVR()).getValidVRName();
        return name != nullptr && std::strlen(name) == 2 ? name : "UN";
    }

    void Header(uint32_t tag, const std::string &vr, uint16_t flags, uint32_t length) {
        U32(tag);
        std::memcpy(Reserve(2), vr.data(), 2);
        Put(flags);
        U32(length);
    }

    void WriteItem(DcmItem &item, E_ByteOrder order, int depth) {
        if (depth > record::kMaxDepth) throw Refusal{"its sequences nest too deep"};
        const unsigned long count = item.card();
        U32(uint32_t(count));
        for (unsigned long i = 0; i < count; ++i) {
            DcmElement *e = item.getElement(i);
            if (e == nullptr) throw Refusal{"an element cannot be read"};
            WriteElement(*e, order, depth);
        }
    }

    void WriteElement(DcmElement &e, E_ByteOrder order, int depth) {
        const uint32_t tag = TagOf(e);
        const std::string vr = VrOf(e);
        if (record::IsPixelDataTag(tag)) {
            Header(tag, vr, record::kLocated, 0);
            if (depth == 0) Locate(e, tag, vr, order);
            return;
        }
        if (auto *sequence = dynamic_cast<DcmSequenceOfItems *>(&e)) {
            const unsigned long items = sequence->card();
            Header(tag, vr, record::kSequence, uint32_t(items));
            for (unsigned long j = 0; j < items; ++j) {
                DcmItem *item = sequence->getItem(j);
                if (item == nullptr) throw Refusal{"an item cannot be read"};
                WriteItem(*item, order, depth + 1);
            }
            return;
        }
        const uint32_t length = e.getLengthField();
        Header(tag, vr, 0, length);
        CopyValue(e, Reserve(length), length, order);
    }

    // The value, little-endian: as the toolkit holds it when it has read
    // it, else from the file's bytes where the toolkit skipped it.
    void CopyValue(DcmElement &e, uint8_t *to, uint32_t length, E_ByteOrder order) {
        if (length == 0) return;
        if (e.valueLoaded()) {
            if (e.getPartialValue(to, 0, length, nullptr, EBO_LittleEndian).bad())
                throw Refusal{"the value of " + e.getTag().toString() + " cannot be read"};
            return;
        }
        const Blob from = InInput(e, length);
        std::memcpy(to, (from.where == record::kInArea ? area_ : input_) + from.offset, length);
        const size_t width = DcmVR(e.getVR()).getValueWidth();
        if (order == EBO_BigEndian && width > 1)
            for (uint32_t i = 0; i + width <= length; i += uint32_t(width))
                std::reverse(to + i, to + i + width);
    }

    // Where the toolkit skipped a value: in the file's bytes, or in the
    // inflated data set at the area's start.
    Blob InInput(DcmElement &e, uint64_t length) const {
        const auto *factory = dynamic_cast<const MemoryStreamFactory *>(e.getInputStream());
        const bool inflated = factory != nullptr && factory->data() == area_;
        const uint64_t size = inflated ? inflated_size_ : input_size_;
        if (factory == nullptr || factory->offset() > size || length > size - factory->offset())
            throw Refusal{"the value of " + e.getTag().toString() + " lies outside the file"};
        return {inflated ? record::kInArea : record::kInInput, factory->offset(), length};
    }

    // A pixel data value or item: where it lies in the file or the inflated
    // data set, or copied to the area when the toolkit holds it.
    Blob BlobOf(DcmElement &e) {
        const uint32_t length = e.getLengthField();
        if (length == 0) return {record::kInInput, 0, 0};
        if (!e.valueLoaded()) return InInput(e, length);
        if (length > area_capacity_ - area_used_)
            throw Refusal{"its pixel data exceeds the " + std::to_string(area_capacity_) +
                          " bytes its header announces"};
        if (e.getPartialValue(area_ + area_used_, 0, length, nullptr, EBO_LittleEndian).bad())
            throw Refusal{"the pixel data cannot be read"};
        const Blob blob{record::kInArea, area_used_, length};
        area_used_ += (uint64_t(length) + 7) / 8 * 8;
        area_used_ = std::min(area_used_, area_capacity_);
        return blob;
    }

    void Locate(DcmElement &e, uint32_t tag, const std::string &vr, E_ByteOrder order) {
        std::vector<Blob> blobs;
        uint16_t flags = order == EBO_BigEndian ? record::kBigEndian : 0;
        DcmPixelSequence *sequence = nullptr;
        if (auto *pixels = dynamic_cast<DcmPixelData *>(&e)) {
            E_TransferSyntax xfer = EXS_Unknown;
            const DcmRepresentationParameter *parameter = nullptr;
            pixels->getOriginalRepresentationKey(xfer, parameter);
            // Read as a sequence of items whatever the transfer syntax says
            // (the toolkit does not know every encapsulated one).
            if (pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).bad())
                sequence = nullptr;
        }
        if (sequence != nullptr) {
            flags |= record::kEncapsulated;
            for (unsigned long i = 0; i < sequence->card(); ++i) {
                DcmPixelItem *item = nullptr;
                if (sequence->getItem(item, i).bad() || item == nullptr)
                    throw Refusal{"a fragment of the pixel data cannot be read"};
                blobs.push_back(BlobOf(*item));
            }
        } else {
            blobs.push_back(BlobOf(e));
        }
        std::string header(8, '\0');
        std::memcpy(header.data(), &tag, 4);
        std::memcpy(header.data() + 4, vr.data(), 2);
        std::memcpy(header.data() + 6, &flags, 2);
        located_.emplace_back(std::move(header), std::move(blobs));
    }

    const uint8_t *input_;
    uint64_t input_size_;
    uint8_t *out_;
    uint64_t capacity_, at_ = 0;
    uint8_t *area_;
    uint64_t area_capacity_, inflated_size_, area_used_;
    std::vector<std::pair<std::string, std::vector<Blob>>> located_;
};

void SetError(ParseReport &report, const std::string &error) {
    const size_t n = std::min(error.size(), sizeof report.error - 1);
    std::memcpy(report.error, error.data(), n);
    report.error[n] = '\0';
}

}  // namespace

void LoadDictionary() { (void)dcmDataDict.isDictionaryLoaded(); }

void ParseDicomInto(uint8_t *region, const ParseLayout &layout) noexcept {
    auto &report = *reinterpret_cast<ParseReport *>(region);
    try {
        const uint8_t *input = region + layout.input_offset;
        DcmFileFormat file;
        Inflated inflated{region + layout.area_offset, size_t(layout.area_capacity)};
        MemoryStream stream(input, layout.input_size, 0, &inflated);
        file.transferInit();
        // Every value is skipped where it lies and read when used: the
        // record copies it from the file's bytes or the inflated data set.
        const OFCondition loaded = file.read(stream, EXS_Unknown, EGL_noChange, 0);
        file.transferEnd();
        if (inflated.beyond) {
            SetError(report, "cannot read the file: its data set inflates to more than the " +
                                 std::to_string(inflated.capacity) +
                                 " bytes counted before parsing");
            return;
        }
        // The toolkit reports a failed allocation as a parse error of its
        // own: that is the memory limit.
        if (loaded == EC_MemoryExhausted) {
            SetError(report, "out of memory");
            return;
        }
        if (loaded.bad()) {
            SetError(report,
                     std::string("cannot read as DICOM (truncated, or not a DICOM file): ") +
                         loaded.text());
            return;
        }
        RecordWriter writer(input, layout.input_size, region + layout.record_offset,
                            layout.record_capacity, region + layout.area_offset,
                            layout.area_capacity, inflated.size);
        writer.Write(file);
        report.record_size = writer.size();
        report.area_used = writer.area_used();
        report.parsed = 1;
    } catch (const Refusal &refusal) {
        SetError(report, "cannot read the file: " + refusal.why);
    } catch (const std::bad_alloc &) {
        SetError(report, "out of memory");
    } catch (...) {
        SetError(report, "cannot read the file: the toolkit failed");
    }
}

}  // namespace quelix
