// Stacks of images cut into tiles that the library converts: whole bands of
// rows read and written in place where both arrays allow it, else blocks
// copied through scratch buffers; the tiles shared out over threads.
#include "stack_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

namespace qxpy {
namespace {

using std::ptrdiff_t;

// A scratch block's samples: its input and output stay in the cache.
constexpr ptrdiff_t kScratchSamples = 32768;
// Rows and columns of one library call, well inside its int32 fields.
constexpr ptrdiff_t kMaxCallSide = ptrdiff_t{1} << 30;

size_t Axes(const ArrayView &a) { return a.shape.size(); }
ptrdiff_t RowStride(const ArrayView &a) { return a.strides[Axes(a) - 2]; }
ptrdiff_t ColumnStride(const ArrayView &a) { return a.strides[Axes(a) - 1]; }

void Widen(ArrayView &a) {
    while (Axes(a) < 2) {
        a.shape.insert(a.shape.begin(), 1);
        a.strides.insert(a.strides.begin(), 0);
    }
}

void DropAxis(ArrayView &a, size_t axis) {
    a.shape.erase(a.shape.begin() + static_cast<ptrdiff_t>(axis));
    a.strides.erase(a.strides.begin() + static_cast<ptrdiff_t>(axis));
}

// The address of image `image` of the stack: the index unravelled over the
// leading axes, the last one fastest.
char *ImageStart(const ArrayView &a, ptrdiff_t image) {
    char *p = a.data;
    for (size_t axis = Axes(a) - 2; axis-- > 0;) {
        p += (image % a.shape[axis]) * a.strides[axis];
        image /= a.shape[axis];
    }
    return p;
}

// A block of the stack: rows row .. row+rows-1 and columns col ..
// col+cols-1 of one image.
struct Tile {
    ptrdiff_t image, row, col, rows, cols;
};

// One thread's conversions, through its own record.
class TileConverter {
  public:
    TileConverter(const StackPair &stack, DisplayRecord &record, Path path)
        : samples_(stack.samples), pixels_(stack.pixels), record_(record), path_(path) {
        const ptrdiff_t pitch = RowStride(samples_) / ptrdiff_t{sizeof(int16_t)};
        samples_in_place_ = ColumnStride(samples_) == ptrdiff_t{sizeof(int16_t)} &&
                            RowStride(samples_) % ptrdiff_t{sizeof(int16_t)} == 0 &&
                            reinterpret_cast<uintptr_t>(samples_.data) % alignof(int16_t) == 0 &&
                            pitch >= std::numeric_limits<int32_t>::min() &&
                            pitch <= std::numeric_limits<int32_t>::max();
    }

    bool Convert(const Tile &t) {
        if (samples_in_place_ && PixelsInPlace(t.rows, t.cols) && t.rows <= kMaxCallSide &&
            t.cols <= kMaxCallSide)
            return Call(SampleAt(t, 0, 0), RowStride(samples_) / 2, t.rows, t.cols,
                        PixelAt(t, 0, 0));
        const ptrdiff_t block_cols = std::min(t.cols, kScratchSamples);
        const ptrdiff_t block_rows = std::max<ptrdiff_t>(1, kScratchSamples / block_cols);
        for (ptrdiff_t y = 0; y < t.rows; y += block_rows) {
            const ptrdiff_t rows = std::min(block_rows, t.rows - y);
            for (ptrdiff_t x = 0; x < t.cols; x += block_cols) {
                if (!ConvertBlock(t, y, x, rows, std::min(block_cols, t.cols - x))) return false;
            }
        }
        return true;
    }

  private:
    // Rows of pixels packed one after the other, as the library writes them.
    bool PixelsInPlace(ptrdiff_t rows, ptrdiff_t cols) const {
        return ColumnStride(pixels_) == 1 && (rows == 1 || RowStride(pixels_) == cols);
    }
    char *SampleAt(const Tile &t, ptrdiff_t y, ptrdiff_t x) const {
        return ImageStart(samples_, t.image) + (t.row + y) * RowStride(samples_) +
               (t.col + x) * ColumnStride(samples_);
    }
    uint8_t *PixelAt(const Tile &t, ptrdiff_t y, ptrdiff_t x) const {
        return reinterpret_cast<uint8_t *>(ImageStart(pixels_, t.image) +
                                           (t.row + y) * RowStride(pixels_) +
                                           (t.col + x) * ColumnStride(pixels_));
    }

    // rows x cols of the tile from (y, x) on, through the scratch buffers
    // where an array cannot be handed to the library as it is.
    bool ConvertBlock(const Tile &t, ptrdiff_t y, ptrdiff_t x, ptrdiff_t rows, ptrdiff_t cols) {
        const int16_t *source = reinterpret_cast<const int16_t *>(SampleAt(t, y, x));
        ptrdiff_t pitch = RowStride(samples_) / 2;
        if (!samples_in_place_) {
            in_.resize(kScratchSamples);
            for (ptrdiff_t r = 0; r < rows; ++r)
                for (ptrdiff_t c = 0; c < cols; ++c) {
                    const char *s = SampleAt(t, y + r, x + c);
                    std::memcpy(&in_[size_t(r * cols + c)], s, sizeof(int16_t));
                }
            source = in_.data();
            pitch = cols;
        }
        if (PixelsInPlace(rows, cols)) return Call(source, pitch, rows, cols, PixelAt(t, y, x));
        out_.resize(kScratchSamples);
        if (!Call(source, pitch, rows, cols, out_.data())) return false;
        for (ptrdiff_t r = 0; r < rows; ++r)
            for (ptrdiff_t c = 0; c < cols; ++c)
                *PixelAt(t, y + r, x + c) = out_[size_t(r * cols + c)];
        return true;
    }

    bool Call(const void *first, ptrdiff_t pitch, ptrdiff_t rows, ptrdiff_t cols, uint8_t *out) {
        record_.PixelData = static_cast<const int16_t *>(first);
        record_.RowPitch = static_cast<int32_t>(rows == 1 ? cols : pitch);
        record_.FirstColumn = 0;
        record_.ColumnLimit = static_cast<int32_t>(cols);
        record_.FirstRow = 0;
        record_.RowLimit = static_cast<int32_t>(rows);
        return (path_ == Path::Bits16 ? Make8bitImage16(&record_, out)
                                      : Make8bitImage(&record_, out)) != 0;
    }

    const ArrayView &samples_;
    const ArrayView &pixels_;
    DisplayRecord &record_;
    Path path_;
    bool samples_in_place_ = false;
    std::vector<int16_t> in_;
    std::vector<uint8_t> out_;
};

struct Geometry {
    ptrdiff_t images = 1, rows = 0, cols = 0;
    ptrdiff_t Samples() const { return images * rows * cols; }
};

Geometry GeometryOf(const ArrayView &a) {
    Geometry g;
    for (size_t axis = 0; axis + 2 < Axes(a); ++axis) g.images *= a.shape[axis];
    g.rows = a.shape[Axes(a) - 2];
    g.cols = a.shape[Axes(a) - 1];
    return g;
}

// Samples begin .. end-1 in stack order: whole bands of rows where the range
// covers them, single partial rows at its ends.
bool ConvertRange(TileConverter &converter, const Geometry &g, ptrdiff_t begin, ptrdiff_t end) {
    for (ptrdiff_t p = begin; p < end;) {
        const ptrdiff_t row_of_stack = p / g.cols, col = p % g.cols;
        Tile t{row_of_stack / g.rows, row_of_stack % g.rows, col, 1,
               std::min(g.cols - col, end - p)};
        if (col == 0 && end - p >= g.cols) {
            t.rows = std::min((end - p) / g.cols, g.rows - t.row);
            t.cols = g.cols;
        }
        if (!converter.Convert(t)) return false;
        p += t.rows * t.cols;
    }
    return true;
}

// Where each thread's share starts: on row boundaries when there are rows
// enough, else anywhere.
std::vector<ptrdiff_t> Shares(const Geometry &g, unsigned threads) {
    const ptrdiff_t rows = g.images * g.rows, n = threads;
    std::vector<ptrdiff_t> starts(threads + 1);
    for (ptrdiff_t i = 0; i <= n; ++i)
        starts[size_t(i)] = rows >= n ? rows * i / n * g.cols : g.Samples() * i / n;
    return starts;
}

}  // namespace

StackPair MakeStackPair(ArrayView samples, ArrayView pixels) {
    StackPair stack{std::move(samples), std::move(pixels)};
    ArrayView &s = stack.samples, &p = stack.pixels;
    Widen(s);
    Widen(p);
    // A single column is contiguous whatever its stride says.
    if (s.shape.back() == 1) {
        s.strides.back() = sizeof(int16_t);
        p.strides.back() = 1;
    }
    for (size_t axis = Axes(s) - 2; axis-- > 0;)
        if (s.shape[axis] == 1) {
            DropAxis(s, axis);
            DropAxis(p, axis);
        }
    while (Axes(s) > 2) {
        const size_t outer = Axes(s) - 3, rows = Axes(s) - 2;
        if (s.shape[rows] == 1) {
            // One row: the outer axis's stride becomes the row stride.
            s.strides[rows] = s.strides[outer];
            p.strides[rows] = p.strides[outer];
        } else if (s.strides[outer] != s.shape[rows] * s.strides[rows] ||
                   p.strides[outer] != p.shape[rows] * p.strides[rows]) {
            break;
        }
        s.shape[rows] *= s.shape[outer];
        p.shape[rows] = s.shape[rows];
        DropAxis(s, outer);
        DropAxis(p, outer);
    }
    return stack;
}

bool ConvertStack(const StackPair &stack, WindowTable &table, unsigned threads) {
    const Geometry g = GeometryOf(stack.samples);
    if (g.Samples() == 0) return true;
    const auto useful = static_cast<unsigned>(
        std::clamp<ptrdiff_t>(g.Samples() / kSamplesPerThread, 1, std::max<ptrdiff_t>(threads, 1)));
    const std::vector<ptrdiff_t> starts = Shares(g, useful);
    std::vector<std::exception_ptr> errors(useful);
    std::vector<char> converted(useful, 0);
    const auto share = [&](unsigned i) {
        try {
            BorrowedRecord record(table);
            TileConverter converter(stack, *record, table.Settings().path);
            converted[i] = ConvertRange(converter, g, starts[i], starts[i + 1]);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    unsigned started = 1;
    try {
        for (; started < useful; ++started) workers.emplace_back(share, started);
    } catch (const std::system_error &) {
        // No more threads: this one takes the shares left over.
    }
    for (unsigned i = started; i < useful; ++i) share(i);
    share(0);
    for (std::thread &w : workers) w.join();
    for (const std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
    return std::all_of(converted.begin(), converted.end(), [](char c) { return c != 0; });
}

}  // namespace qxpy
