// The docstrings of window, double_window and Window.
#pragma once

namespace qxpy {

// Holds the Python help texts as raw string literals, whose line breaks and indentation reach the
// reader as typed. They repeat limits that WindowTable's rejection messages also spell out, so a
// changed limit has to be edited in both places. With level 40 and width 400, lo is -160 and hi is
// 240, and sample 40 shows as floor(127.5 + 0.5) = 128.
inline constexpr const char *kWindowDoc =
    R"(Convert int16 samples to uint8 display pixels through a window.

A sample s shows as 0 when s <= lo, as 255 when s > hi and as
floor(255 * (s - lo) / width + 1/2) in between, where
lo = floor(level - width / 2) and hi = lo + width.

Parameters
----------
samples : numpy.ndarray of int16
    Any shape (0-D and 1-D too) and any strides. The last two axes are an
    image's rows and columns, the leading ones a stack of images. Views whose
    rows are contiguous are read in place; others a block at a time.
level, width : int
    bits=16 (the 16-bit path): level -32768..32767, width 1..32767.
    bits=12 (the 12-bit path): level -2000..4000, width 1..6000, the window
    within -2001..4000. Its table covers the samples -2000..4000; a sample
    outside shows as the nearest one inside (it is clamped, as the quelix tool
    does).
out : numpy.ndarray of uint8, optional
    A writable array of the samples' shape, any strides, to write into.
bits : {16, 12}
    The library's conversion path.
threads : int, optional
    The most threads to convert on; None: every processor this process may
    run on. The work is split only when each thread gets a million samples
    or more.

Returns
-------
numpy.ndarray of uint8
    out, or a new C-ordered array of the samples' shape.

Raises
------
TypeError
    samples not an int16 ndarray, out not an ndarray, a value not an integer.
ValueError
    A window the library rejects (the message names the limits), bits not 12
    or 16, threads below 1, an out of another shape or dtype, read-only, or
    sharing memory with the samples. Nothing is written when it raises.

The GIL is released while the samples are converted.)";

// With a lower window of level 40, width 80 and an upper one of level 300, width 400, the lower
// ramp ends at 80, samples 81..100 are black, and the upper ramp runs over 101..500.
inline constexpr const char *kDoubleWindowDoc =
    R"(Convert int16 samples through the library's double window (12-bit path).

Window 1 (level1, width1) is the upper window, window 2 (level2, width2) the
lower one. Samples up to the lower window's top show as that window does; then
black up to the upper window's lower edge, its ramp, and white above. Each
level must lie in -2000..4000 and each width in 1..6000, the lower window must
end at or below the start of the upper one, and both must lie within
-2001..4000. Samples outside -2000..4000 are clamped into it.

samples, out and threads as for window(); the same errors.)";

// Concurrent calls depend on WindowTable::Borrow giving each running conversion its own record,
// since the rectangle to convert is stored beside the table. Level, width and bits are enough to
// pickle because the table is rebuilt from them.
inline constexpr const char *kWindowClassDoc = R"(A window whose table is built once.

Window(level, width, *, bits=16) checks the window as window() does
(ValueError when the library rejects it) and builds its 65536-entry table.
Calling it converts samples like window(samples, level, width, bits=bits);
one Window may be called from several Python threads at once. Windows pickle
as their level, width and bits.)";

inline constexpr const char *kWindowCallDoc =
    R"(Convert samples through this window; arguments and errors as window().)";

// On the 12-bit path sample -2000 is entry 0 and 4000 is entry 6000; ExtendAboveDomain fills
// 6001..65535 with the latter's value. The view must stay read-only because later borrowed records
// are copied from this table.
inline constexpr const char *kTableDoc = R"(The 65536 table entries, a read-only uint8 view.

On the 16-bit path entry s + 32768 is the pixel of sample s. On the 12-bit
path entry clamp(s + 2000, 0, 65535) is; the entries above that of 4000 repeat
it.)";

}  // namespace qxpy
