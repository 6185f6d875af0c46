// window, double_window and Window: NumPy arrays of samples through a
// window's table into pixel arrays of the same shape. Every argument is
// checked before anything is written; the conversion runs without the GIL.
#include <sched.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>

#include <pybind11/numpy.h>

#include "bindings.h"
#include "stack_convert.h"
#include "window_docs.h"
#include "window_table.h"

namespace py = pybind11;
using qxpy::kDoubleWindowDoc;
using qxpy::kTableDoc;
using qxpy::kWindowCallDoc;
using qxpy::kWindowClassDoc;
using qxpy::kWindowDoc;
using qxpy::Path;
using qxpy::WindowSettings;
using qxpy::WindowTable;

namespace {

// NumPy's byte order character for this machine. A dtype may carry it in place of '=', and
// SamplesArgument takes both as native.
constexpr char kNativeOrder = std::endian::native == std::endian::little ? '<' : '>';

std::string TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

std::string Repr(py::handle object) { return py::repr(object).cast<std::string>(); }

// An integer argument (int, NumPy integer, anything with __index__). Values
// beyond int64 come back as its limits, which every check rejects.
int64_t IntegerArgument(py::handle value, const char *name) {
    // A float has no __index__ and is refused rather than truncated. The Python error this leaves
    // pending must be cleared before the type_error is thrown in its place.
    PyObject *index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an integer, not " + TypeName(value));
    }
    // PyNumber_Index returns a new reference; owned releases it on each way out of the function.
    const auto owned = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    // The overflow flag tells a number that does not fit from a real -1: 2**70 comes back as
    // INT64_MAX and -2**70 as INT64_MIN.
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (overflow != 0) return overflow > 0 ? INT64_MAX : INT64_MIN;
    return v;
}

Path PathArgument(py::handle bits) {
    const int64_t value = IntegerArgument(bits, "bits");
    if (value == 16) return Path::Bits16;
    if (value == 12) return Path::Bits12;
    throw py::value_error("bits must be 12 (the 12-bit path) or 16 (the 16-bit path), not " +
                          std::to_string(value));
}

// The processors this process may run on.
unsigned ProcessorCount() {
    cpu_set_t set;
    // The affinity mask can be smaller than the machine, for instance under taskset, and threads
    // beyond it would only compete with each other. The fallback may report 0 for unknown, hence
    // the minimum of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsArgument(py::handle threads) {
    // This is an upper limit: ConvertStack uses fewer threads when there are not enough samples to
    // share out.
    if (threads.is_none()) return ProcessorCount();
    const int64_t value = IntegerArgument(threads, "threads");
    if (value < 1)
        throw py::value_error("threads must be at least 1, not " + std::to_string(value));
    // Large requests are capped, so 10000 gives 4096, and the value surely fits unsigned.
    return unsigned(std::min<int64_t>(value, 4096));
}

// Takes an int16 array exactly as it is. Lists and other dtypes are refused, not converted, so no
// hidden copy is made and no sample value changes on the way.
py::array SamplesArgument(py::handle samples) {
    if (!py::isinstance<py::array>(samples))
        throw py::type_error("samples must be a numpy.ndarray of int16, not " + TypeName(samples));
    auto array = py::reinterpret_borrow<py::array>(samples);
    const py::dtype dtype = array.dtype();
    const bool native =
        dtype.byteorder() == '=' || dtype.byteorder() == '|' || dtype.byteorder() == kNativeOrder;
    if (dtype.kind() != 'i' || dtype.itemsize() != 2 || !native)
        throw py::type_error("samples must have dtype int16 in native byte order, not " +
                             Repr(dtype));
    return array;
}

std::vector<py::ssize_t> ShapeOf(const py::array &a) {
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

// First and one past the last byte an array reaches; equal for an empty one.
std::pair<const char *, const char *> Extent(const py::array &a) {
    // Each axis moves one end: a negative stride lowers low, a positive one raises high. For int16
    // of shape (3, 4) with strides (8, 2) the reach is 16 + 6, and one item more makes 24 bytes.
    // With the rows reversed, stride -8, the range runs from -16 to 8, again 24 bytes.
    const char *low = static_cast<const char *>(a.data()), *high = low;
    for (py::ssize_t axis = 0; axis < a.ndim(); ++axis) {
        if (a.shape(axis) == 0) return {low, low};
        const py::ssize_t reach = (a.shape(axis) - 1) * a.strides(axis);
        (reach < 0 ? low : high) += reach;
    }
    return {low, high + a.itemsize()};
}

// Compares the outer bounds, not the single elements, so interleaved views of one buffer count as
// shared although no byte coincides. The ends are exclusive, so neighbours in memory do not count.
// The first two tests are needed because an empty array lying inside the other would otherwise
// pass as an overlap.
bool ShareMemory(const py::array &a, const py::array &b) {
    const auto [a_low, a_high] = Extent(a);
    const auto [b_low, b_high] = Extent(b);
    return a_low < a_high && b_low < b_high && a_low < b_high && b_low < a_high;
}

// The caller's out, checked, or a new C-ordered array.
py::array PixelsArgument(const py::array &samples, py::handle out) {
    if (out.is_none()) return py::array_t<uint8_t>(ShapeOf(samples));
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a numpy.ndarray of uint8, not " + TypeName(out));
    // A new reference to the caller's own array, so what Convert returns is the very object passed
    // as out.
    auto pixels = py::reinterpret_borrow<py::array>(out);
    if (pixels.dtype().kind() != 'u' || pixels.itemsize() != 1)
        throw py::value_error("out must have dtype uint8, not " + Repr(pixels.dtype()));
    // The shapes must be equal; nothing is broadcast. The conversion later walks both arrays by
    // the same indices.
    if (ShapeOf(pixels) != ShapeOf(samples))
        throw py::value_error("out has the shape " + Repr(pixels.attr("shape")) + ", the samples " +
                              Repr(samples.attr("shape")));
    if (!pixels.writeable()) throw py::value_error("out is read-only");
    // Samples are read while pixels are written, possibly on several threads, so an overlap would
    // overwrite samples not yet converted.
    if (ShareMemory(samples, pixels)) throw py::value_error("out shares memory with the samples");
    return pixels;
}

qxpy::ArrayView ViewOf(const py::array &a) {
    qxpy::ArrayView view;
    // The const is cast away because one view type serves both arrays. The samples may be
    // read-only, which pybind11's mutable_data would refuse; for out, PixelsArgument has checked
    // that it is writeable.
    view.data = static_cast<char *>(const_cast<void *>(a.data()));
    view.shape.assign(a.shape(), a.shape() + a.ndim());
    view.strides.assign(a.strides(), a.strides() + a.ndim());
    return view;
}

py::array Convert(WindowTable &table, py::handle samples_argument, py::handle out,
                  py::handle threads_argument) {
    const py::array samples = SamplesArgument(samples_argument);
    const unsigned threads = ThreadsArgument(threads_argument);
    py::array pixels = PixelsArgument(samples, out);
    // The views hold bare pointers into the arrays. The references samples and pixels keep that
    // memory alive until the conversion is over.
    const qxpy::StackPair stack = qxpy::MakeStackPair(ViewOf(samples), ViewOf(pixels));
    bool converted = false;
    {
        // No Python object may be touched in this scope. It ends before the result is checked, so
        // the exception below is thrown with the GIL held.
        py::gil_scoped_release unlocked;
        converted = qxpy::ConvertStack(stack, table, threads);
    }
    // Some pixels may have been written by then, so a caller's out is not to be relied on after
    // this error.
    if (!converted) throw std::runtime_error("the library refused a conversion");
    return pixels;
}

// The arguments are converted one by one in a fixed order, so when several have a wrong type the
// first of bits, level and width is named. Level and width stay 64-bit here, and their range is
// not checked in this function.
WindowSettings SingleSettings(py::handle level, py::handle width, py::handle bits) {
    WindowSettings settings;
    settings.path = PathArgument(bits);
    settings.level = IntegerArgument(level, "level");
    settings.width = IntegerArgument(width, "width");
    return settings;
}

int BitsOf(const WindowTable &t) { return t.Settings().path == Path::Bits16 ? 16 : 12; }

py::array ReadOnlyTable(py::object self) {
    const WindowTable &t = self.cast<const WindowTable &>();
    // Naming self as the base makes NumPy use the window's own table without a copy and keeps the
    // Window alive while the array exists. It has 65536 one-byte entries, as many as an int16 has
    // values.
    py::array table(py::dtype::of<uint8_t>(), {py::ssize_t{65536}}, {py::ssize_t{1}}, t.Table(),
                    self);
    // pybind11 makes an array over foreign memory writeable, and a write would go straight into
    // the table the Window holds.
    table.attr("setflags")(py::arg("write") = false);
    return table;
}

}  // namespace

void BindWindow(py::module_ &m) {
    m.def(
        "window",
        [](py::handle samples, py::handle level, py::handle width, py::handle out, py::handle bits,
           py::handle threads) {
            SamplesArgument(samples);  // a wrong array is named before a wrong window
            // The table is built anew on each call. A Window object keeps its table, which saves
            // that work when many arrays go through the same window.
            WindowTable table(SingleSettings(level, width, bits));
            return Convert(table, samples, out, threads);
        },
        py::arg("samples"), py::arg("level"), py::arg("width"), py::kw_only(),
        py::arg("out") = py::none(), py::arg("bits") = 16, py::arg("threads") = py::none(),
        kWindowDoc);

    m.def(
        "double_window",
        [](py::handle samples, py::handle level1, py::handle width1, py::handle level2,
           py::handle width2, py::handle out, py::handle threads) {
            SamplesArgument(samples);
            WindowSettings settings;
            // A double window takes the 12-bit path, which is why this function has no bits
            // argument.
            settings.path = Path::Bits12;
            settings.is_double = true;
            settings.level = IntegerArgument(level1, "level1");
            settings.width = IntegerArgument(width1, "width1");
            settings.level2 = IntegerArgument(level2, "level2");
            settings.width2 = IntegerArgument(width2, "width2");
            WindowTable table(settings);
            return Convert(table, samples, out, threads);
        },
        py::arg("samples"), py::arg("level1"), py::arg("width1"), py::arg("level2"),
        py::arg("width2"), py::kw_only(), py::arg("out") = py::none(),
        py::arg("threads") = py::none(), kDoubleWindowDoc);

    // The constructor builds the table and the calls reuse it. No setter is offered for level,
    // width or bits, so the properties go on describing the table that is in use.
    py::class_<WindowTable>(m, "Window", kWindowClassDoc)
        .def(py::init([](py::handle level, py::handle width, py::handle bits) {
                 return std::make_unique<WindowTable>(SingleSettings(level, width, bits));
             }),
             py::arg("level"), py::arg("width"), py::kw_only(), py::arg("bits") = 16)
        .def(
            "__call__",
            [](WindowTable &t, py::handle samples, py::handle out, py::handle threads) {
                // The GIL is released during the conversion, so Python threads may call one Window
                // at the same time; each share of the work borrows its own record from the table.
                return Convert(t, samples, out, threads);
            },
            py::arg("samples"), py::kw_only(), py::arg("out") = py::none(),
            py::arg("threads") = py::none(), kWindowCallDoc)
        .def_property_readonly(
            "level", [](const WindowTable &t) { return t.Settings().level; }, "The window level.")
        .def_property_readonly(
            "width", [](const WindowTable &t) { return t.Settings().width; }, "The window width.")
        .def_property_readonly("bits", &BitsOf, "The conversion path: 16 or 12.")
        .def_property_readonly(
            "lower",
            [](const WindowTable &t) {
                // The floor matters for odd widths: level 40 and width 81 give -0.5, so the edge
                // is -1. With width 400 it is exactly -160.
                return qxpy::LowerEdge(t.Settings().level, t.Settings().width);
            },
            "The lower edge lo = floor(level - width/2): samples <= lo show as 0.")
        .def_property_readonly(
            "upper",
            [](const WindowTable &t) {
                // Counted from the lower edge, so that upper - lower is always the width: level 40
                // and width 81 give -1 + 81 = 80.
                return qxpy::LowerEdge(t.Settings().level, t.Settings().width) + t.Settings().width;
            },
            "The upper edge hi = lo + width: samples > hi show as 255.")
        .def_property_readonly("table", &ReadOnlyTable, kTableDoc)
        .def("__repr__",
             [](const WindowTable &t) {
                 return "quelixman.Window(level=" + std::to_string(t.Settings().level) +
                        ", width=" + std::to_string(t.Settings().width) +
                        ", bits=" + std::to_string(BitsOf(t)) + ")";
             })
        .def(py::pickle(
            [](const WindowTable &t) {
                // The settings alone are pickled, for example (40, 400, 16), and not the table's
                // 65536 bytes.
                return py::make_tuple(t.Settings().level, t.Settings().width, BitsOf(t));
            },
            [](const py::tuple &state) {
                // Loading builds the table again from the three values through SingleSettings, so
                // a pickled state meets the same checks as the constructor's arguments.
                return std::make_unique<WindowTable>(SingleSettings(state[0], state[1], state[2]));
            }));
}
