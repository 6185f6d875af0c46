// render, info and the per-file job of render_files: the display core's
// pipeline, with the tool's options, messages and bytes. quelix::Error is
// RefusedError, a window the library rejects is ValueError; the warnings
// come back as data for the Python side to issue.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "file_info.h"
#include "render_job.h"

namespace py = pybind11;

namespace {

using quelix::FrameSelection;
using quelix::InputData;
using quelix::JobOptions;

// A number (int or float, not bool) for a --function window's level or width.
double NumberOf(const py::object &value, const char *name) {
    // Python's bool is a subclass of int, so True would pass the int test and has to be turned
    // away first. SetFunctionAndAuto takes level and width through here, since a function window
    // may have fractions such as 40.5, while OptionsOf insists on ints for a plain window.
    if (py::isinstance<py::bool_>(value) ||
        !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
        throw py::type_error(std::string(name) + " must be a number");
    return value.cast<double>();
}

// function= (the --function of level and width) and auto= ("minmax" or
// ("percentile", low, high)): the tool's rules, ValueError where it gives a
// usage error.
void SetFunctionAndAuto(const py::object &function, const py::object &automatic,
                        const py::object &level, const py::object &width,
                        quelix::WindowRequest &request) {
    // Errors the quelix calls raise about the request become ValueError here; left alone, the
    // module's translator would report them as RefusedError, which stands for a file that cannot
    // be shown. The type_error and value_error thrown inside the block are not quelix::Error and
    // pass through unchanged.
    try {
        if (!function.is_none()) {
            if (!py::isinstance<py::str>(function))
                throw py::type_error("function must be a str or None");
            const auto f = quelix::FunctionNamed(function.cast<std::string>());
            if (!f) throw py::value_error("function must be 'linear', 'linear-exact' or 'sigmoid'");
            if (level.is_none() || width.is_none())
                throw py::value_error("function needs level and width");
            // The function f goes into the request together with the numbers, and OptionsOf later
            // looks at request.function to see that level and width are taken.
            quelix::SetLevelWidth(request, NumberOf(level, "level"), NumberOf(width, "width"), f);
        }
        if (automatic.is_none()) return;
        std::vector<std::string> values;
        if (py::isinstance<py::str>(automatic)) {
            values.push_back(automatic.cast<std::string>());
        } else if (py::isinstance<py::tuple>(automatic) || py::isinstance<py::list>(automatic)) {
            // Items are turned into text as words of a command line would be: ("percentile", 1,
            // 99.5) becomes "percentile", "1", "99.5". AutoWindowOf judges their number and
            // values.
            for (const py::handle item : automatic) values.push_back(py::str(item));
        } else {
            throw py::type_error("auto must be \"minmax\", (\"percentile\", low, high) or None");
        }
        request.automatic = quelix::AutoWindowOf(values);
    } catch (const quelix::Error &e) {
        throw py::value_error(e.what());
    }
}

// The options of render and render_files, as keyword arguments; what the
// tool's command line refuses as a usage error is a TypeError or ValueError.
JobOptions OptionsOf(const py::dict &options) {
    static const char *const kKnown[] = {"frame",    "window", "voi_lut", "level",
                                         "width",    "strict", "bits",    "quality",
                                         "function", "auto",   "overlays"};
    // Names are checked before any value is read, because the lookups below ask for fixed names
    // and would silently pass over a misspelt option.
    for (const auto &[key, value] : options) {
        const std::string name = py::str(key);
        if (std::find_if(std::begin(kKnown), std::end(kKnown),
                         [&name](const char *k) { return name == k; }) == std::end(kKnown))
            throw py::type_error("unexpected option '" + name + "'");
    }
    // An absent key and an explicit None give the same result, so the Python side may pass its
    // defaults on as they are.
    auto get = [&options](const char *name) -> py::object {
        return options.contains(name) ? py::object(options[name]) : py::object(py::none());
    };
    // Reads an option that counts from 1; nullopt means not given. Both ends are checked on the
    // 64-bit value before it is narrowed: 0 is refused, and so is 2147483648, which would not fit
    // int32_t.
    auto positive = [&get](const char *name) -> std::optional<int32_t> {
        const py::object value = get(name);
        if (value.is_none()) return std::nullopt;
        if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value))
            throw py::type_error(std::string(name) + " must be an int or None");
        const long long n = value.cast<long long>();
        if (n < 1 || n > INT32_MAX)
            throw py::value_error(std::string(name) + " must be 1 or more, got " +
                                  std::to_string(n));
        return static_cast<int32_t>(n);
    };
    JobOptions o;
    const py::object frame = get("frame");
    // The string form has to be tested before positive(), which answers any str with a TypeError.
    if (py::isinstance<py::str>(frame)) {
        if (frame.cast<std::string>() != "all")
            throw py::value_error("frame must be a frame number from 1, \"all\" or None");
        // The flag many also makes _render return a stack, so "all" gives an array with a leading
        // frame axis even when the file holds one frame.
        o.frames.all = o.frames.many = true;
    } else if (const auto n = positive("frame")) {
        o.frames.first = o.frames.last = *n;
    }
    o.read.frame = o.frames.first;
    const auto window = positive("window"), voi_lut = positive("voi_lut");
    const py::object level = get("level");
    const py::object function = get("function"), automatic = get("auto");
    // This must precede SetFunctionAndAuto, which looks at neither window nor voi_lut. Function
    // and auto cannot meet either: function needs level and width, and those are refused here next
    // to auto.
    if (!automatic.is_none() && (!level.is_none() || !get("width").is_none() || window || voi_lut))
        throw py::value_error("auto excludes level/width, window and voi_lut");
    SetFunctionAndAuto(function, automatic, level, get("width"), o.render.window);
    // With a function, width may be a fraction and is already stored in the request, so it must
    // not go through positive(), which takes ints. It then stays empty, and the pair check and the
    // integer window below are skipped.
    const auto width = function.is_none() ? positive("width") : std::nullopt;
    // The two sides differ exactly when one of level and width is given without the other: with
    // level=40 and no width it compares false with true and throws.
    if (function.is_none() && level.is_none() != !width)
        throw py::value_error("level and width go together");
    if ((width || o.render.window.function) && (window || voi_lut))
        throw py::value_error("level/width, window and voi_lut exclude each other");
    if (window && voi_lut) throw py::value_error("window and voi_lut exclude each other");
    if (width) {
        // Level cannot use positive(), since zero and negative levels such as -600 are valid. It
        // is known to be present here, because a width without a level was refused above.
        if (py::isinstance<py::bool_>(level) || !py::isinstance<py::int_>(level))
            throw py::type_error("level must be an int");
        const long long l = level.cast<long long>();
        if (l < INT32_MIN || l > INT32_MAX)
            throw py::value_error("level " + std::to_string(l) + " is beyond 32 bits");
        o.render.window.single = quelix::FileWindow{static_cast<int32_t>(l), *width};
    }
    // Given() is asked after the function, automatic and single windows have been stored; any
    // earlier and the reader would be told that the caller brought no window. This assigns the
    // whole of read.voi, so fields outside these three must be set afterwards, as JobOf does with
    // wide.
    o.read.voi = {window, voi_lut, o.render.window.Given()};
    const py::object bits = get("bits");
    if (!bits.is_none()) {
        const int b = bits.cast<int>();
        if (b != 12 && b != 16) throw py::value_error("bits must be 12, 16 or None");
        o.render.window.path =
            b == 12 ? quelix::ConversionPath::Bits12 : quelix::ConversionPath::Bits16;
    }
    // positive() has already enforced the lower bound. Without the option the encoder settings
    // keep their default.
    if (const auto quality = positive("quality")) {
        if (*quality > 100) throw py::value_error("quality must lie in 1..100");
        o.encode.quality = *quality;
    }
    o.strict = get("strict").is_none() ? false : get("strict").cast<bool>();
    // Reading and drawing get the same value, so overlays are not read without being drawn, nor
    // drawn without being read. They are on unless the caller turns them off.
    o.render.overlay_planes = o.read.overlays =
        get("overlays").is_none() ? true : get("overlays").cast<bool>();
    return o;
}

// A source is a path (str) or the file's bytes; name is what messages and
// info call it.
InputData InputOf(const py::object &source, const std::string &name) {
    // For a path the name argument is not used, so callers take the name for messages from the
    // returned InputData.
    if (py::isinstance<py::str>(source))
        return quelix::ReadInputData(source.cast<std::string>(), quelix::ReadOptions());
    // The bytes are copied, so the work done later without the GIL does not depend on the Python
    // object, which another thread could change or free meanwhile.
    const py::buffer_info buffer = py::cast<py::buffer>(source).request();
    const auto *data = static_cast<const uint8_t *>(buffer.ptr);
    return {name, std::vector<uint8_t>(data, data + buffer.size * buffer.itemsize)};
}

py::list ListOf(const std::vector<std::string> &texts) {
    py::list list;
    for (const std::string &t : texts) list.append(t);
    return list;
}

// The frames as a NumPy array that owns them, without a copy.
py::array ArrayOf(quelix::RenderedFrames rendered, bool stack) {
    // The vector moves to the heap and the capsule becomes the array's base: NumPy keeps the
    // capsule as long as the array or a view of it lives, and its destructor then deletes the
    // vector.
    auto *grays = new std::vector<uint8_t>(std::move(rendered.grays));
    py::capsule owner(grays, [](void *p) { delete static_cast<std::vector<uint8_t> *>(p); });
    // Gray frames have no channel axis. Three colour frames of 512 rows and 256 columns give (3,
    // 512, 256, 3); a single gray one without stack gives (512, 256).
    std::vector<py::ssize_t> shape{rendered.height, rendered.width};
    if (rendered.channels > 1) shape.push_back(rendered.channels);
    if (stack) shape.insert(shape.begin(), rendered.frames);
    return py::array_t<uint8_t>(shape, grays->data(), owner);
}

// The budget that the jobs of one process share, as the tool's workers do.
quelix::MemoryBudget &ProcessBudget() {
    // Made on the first call, which C++ guards against concurrent callers. Jobs run with the GIL
    // released, so several Python threads can be drawing on this one budget at once.
    static quelix::MemoryBudget budget(quelix::DefaultMemoryBudget());
    return budget;
}

// The tool's job for input into folder: its output names, the format named
// as --type takes it (ValueError otherwise) and the options.
std::pair<quelix::Job, JobOptions> JobOf(const std::string &input, const std::string &folder,
                                         const std::string &format, const py::dict &options) {
    const quelix::OutputFormat *output = nullptr;
    try {
        output = &quelix::FormatNamed(format);
    } catch (const quelix::Error &e) {
        throw py::value_error(e.what());
    }
    // The format is looked up before the options, so a wrong format is the error reported when
    // both are wrong.
    JobOptions o = OptionsOf(options);
    // This has to follow OptionsOf, which assigns read.voi as a whole.
    o.read.voi.wide = output->encode16 != nullptr;  // png16: the 16-bit tables too
    // The braces fix the order: JobInFolder reads o.frames before o is moved into the pair.
    return {quelix::JobInFolder(input, folder, *output, o.frames), std::move(o)};
}

// RunJob calls these methods while the GIL is released, so they may store C++ strings but must not
// touch Python objects. The lists are built once the GIL is held again.
class CollectedEvents final : public quelix::JobEvents {
  public:
    void Message(const std::string &text) override { messages.push_back(text); }
    void Written(const std::string &path) override { written.push_back(path); }
    std::vector<std::string> messages, written;
};

}  // namespace

void BindRender(py::module_ &m) {
    static std::once_flag readers;
    // The readers are set up once per process, before any function of the module can be called. If
    // the setup throws, the flag stays unset and a later import tries again.
    std::call_once(readers, quelix::InitReaders);
    static py::exception<quelix::Error> refused(m, "RefusedError");
    refused.doc() = "The file cannot be shown: the message is the quelix tool's.";
    // WindowRejected is caught first, so it becomes a ValueError even where it is also a
    // quelix::Error. An exception that matches neither leaves the lambda, and pybind11 offers it
    // to the translators registered earlier.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const quelix::WindowRejected &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const quelix::Error &e) {
            refused(e.what());
        }
    });

    m.def(
        "_render",
        [](const py::object &source, const std::string &name, const py::dict &options) {
            // Options are checked before the source is opened, so a wrong option is reported
            // without reading the file.
            const JobOptions o = OptionsOf(options);
            InputData input = InputOf(source, name);
            quelix::Diagnostics diagnostics(input.name, o.strict);
            quelix::RenderedFrames rendered;
            {
                // Rendering touches no Python object, so other threads may run. If it throws,
                // leaving this scope takes the GIL back before the translator sets the Python
                // error.
                py::gil_scoped_release release;
                const auto record = std::make_unique<DisplayRecord>();
                rendered = quelix::RenderFrames(input, o, *record, diagnostics);
            }
            return py::make_tuple(ArrayOf(std::move(rendered), o.frames.many),
                                  ListOf(diagnostics.warnings()));
        },
        py::arg("source"), py::arg("name"), py::arg("options"),
        "Renders a path or a file's bytes: (grays, warnings).");

    m.def(
        "_info",
        [](const py::object &source, const std::string &name) {
            InputData input = InputOf(source, name);
            quelix::Diagnostics diagnostics(input.name);
            std::string json;
            {
                py::gil_scoped_release release;
                // ReadFileInfo is an argument and therefore finishes before InfoJson starts, so
                // the diagnostics have been through the reading when the JSON is written.
                json = quelix::InfoJson(input.name, quelix::ReadFileInfo(input, diagnostics),
                                        diagnostics);
            }
            return json;
        },
        py::arg("source"), py::arg("name"),
        "The JSON object of `quelix info --json` for a path or a file's bytes.");

    // Nothing is rendered here. The name comes from the same JobOf that _render_file uses, so
    // equal arguments give equal names, and wrong ones fail in the same way.
    m.def(
        "_output_of",
        [](const std::string &input, const std::string &folder, const std::string &format,
           const py::dict &options) { return JobOf(input, folder, format, options).first.output; },
        "The output file (with several frames, the start of the frames' names) that quelix "
        "render writes for input into folder.");

    m.def(
        "_render_file",
        [](const std::string &input, const std::string &folder, const std::string &format,
           const py::dict &options) {
            // Wrong arguments still raise from here; failures of the job itself are returned as
            // text instead.
            const auto [job, o] = JobOf(input, folder, format, options);
            CollectedEvents events;
            std::string error;
            {
                py::gil_scoped_release release;
                const auto record = std::make_unique<DisplayRecord>();
                // Catching inside the scope keeps a failed file from raising, so the messages and
                // the paths written before the failure still reach the caller. The error stays
                // empty when RunJob returns normally.
                try {
                    quelix::RunJob(job, o, ProcessBudget(), *record, events);
                } catch (const std::exception &e) {
                    error = e.what();
                }
            }
            return py::make_tuple(ListOf(events.written), ListOf(events.messages), error);
        },
        "Renders input into folder as quelix render does: (written, messages, error).");
}
