/*
 * Turns the command line into work for the batch renderer or the info printer and maps what
 * happens to the exit status. CLI11 parses into one Arguments struct, which OptionsOf converts to
 * BatchOptions and JobsOf to a list of Jobs for RunBatch. The order matters: JobsOf needs the
 * frame selection already in the options, and WidenJobs comes last because it changes both the
 * jobs and the options. Checks that CLI11 cannot express throw UsageError and end in status 2,
 * while other exceptions end in status 1.
 */
#include "run_quelix.h"

#include <malloc.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "batch.h"
#include "cli.h"
#include "decoder_workers.h"
#include "file_io.h"
#include "info.h"
#include "output_formats.h"
#include "suggest.h"

namespace fs = std::filesystem;
using namespace quelix;

namespace {

// The raw values as CLI11 stores them, before any meaning is checked. An empty string, an empty
// vector or nullopt stands for an option that was not given, and OptionsOf relies on that to tell
// the cases apart.
struct Arguments {
    std::vector<std::string> inputs;
    std::string output;
    // Optional because a level of 0 is a valid request, so no number could stand for "not given".
    std::optional<double> level, width;
    std::string function;                // --function
    std::vector<std::string> automatic;  // --auto
    std::string double_window, crop, size, bar, overlay_pos, memory;
    // Points at a row of the format table and owns nothing; the first row is the default.
    const OutputFormat *type = &OutputFormats().front();  // --type
    uint64_t max_pixels = kDefaultMaxPixels;
    std::optional<int32_t> path, window, voi_lut;
    // Text and not a number, since it also takes all or a range such as 2-5; ParseFrames reads it.
    std::string frame = "1";
    // The 0 of overlay_scale and nl lies outside the ranges their options accept (1..16 and
    // 1..255), so it can only mean that the option was not given.
    int32_t pgm_offset = 0, overlay_scale = 0, overlay_gray = 255, nl = 0;
    int32_t quality = EncodeOptions().quality;
    int32_t bits = 8;  // --bits
    bool overlay = false, overlay_box = false, ew = false, strict = false;
    std::string flip;          // --flip h|v
    int32_t rotate = 0;        // --rotate
    bool aspect = false;       // --aspect
    bool no_overlays = false;  // --no-overlays
    // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one
    // worker.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

constexpr const char *kExamples = R"(Examples:
  quelix render data/CT_small.dcm -o ct.png --level 40 --width 400 --overlay --bar stepped
  quelix render data/CT_small.dcm -o ct.bmp --double 1000,1000,40,400 --bar smooth,double
  quelix render scans/*.dcm -o out/ --type bmp --level -600 --width 1500
  quelix render slice.pgm -o slice.png --pgm-offset 1024 --crop 0,0,64,64
  quelix render slice.raw --size 512x512 -o slice.pgm --path 16 --level 300 --width 8000
  cat slice.dcm | quelix render - -o - --type bmp --level 40 --width 400 > slice.bmp
  quelix render ct.dcm -o lung.png --window 2
  quelix render cine.dcm -o frames/ --frame all
  quelix render mr.dcm -o mr.png --auto percentile 1 99 --rotate 90
  quelix render ct.dcm -o ct16.png --bits 16 --level 40.5 --width 401 --function linear
  quelix info ct.dcm --json

Exit status: 0 when every file rendered, 1 when any failed, 2 for a usage error.)";

// Accepts the name of an output format; the help shows the names.
CLI::Validator FormatValidator() {
    // CLI11 takes an empty string from the check as acceptance and any other string as the error
    // message. The second argument is a lambda called on the spot, so the list of names is built
    // once, together with the validator.
    return CLI::Validator(
        [](std::string &name) {
            try {
                FormatNamed(name);
                return std::string();
            } catch (const Error &e) {
                return std::string(e.what());
            }
        },
        [] {
            std::string names;
            for (const OutputFormat &format : OutputFormats())
                names += (names.empty() ? "{" : ",") + std::string(format.name);
            return names + "}";
        }());
}

// Binds the options to the fields of a by reference: a must outlive the parse, and its fields hold
// the user's values only after it. The needs, excludes and check rules are enforced during the
// parse, so OptionsOf can rely on them without testing again.
void AddOptions(CLI::App &render, Arguments &a) {
    render
        .add_option("inputs", a.inputs,
                    "DICOM files, 16-bit binary PGM (P5) or raw samples; - reads standard input")
        ->required();
    render
        .add_option("-o,--output", a.output,
                    "output file (" + FormatChoices(&OutputFormat::extension) +
                        ") for one input; a folder for several; - writes one picture (--type) "
                        "to standard output")
        ->required();
    auto *level = render.add_option("--level", a.level,
                                    "window level (center), in modality units; fractional with "
                                    "--function");
    auto *width = render.add_option("--width", a.width,
                                    "window width: 1 or more (above 0 for linear-exact and "
                                    "sigmoid)");
    // Each needs the other, so one alone is a parse error. SetWindowOptions depends on this: it
    // tests only the level and then dereferences the width as well.
    level->needs(width);
    width->needs(level);
    render
        .add_option("--function", a.function,
                    "the function of --level/--width: linear, linear-exact or sigmoid as DICOM "
                    "defines them (default: the library's ramp)")
        ->check(CLI::IsMember({"linear", "linear-exact", "sigmoid"}))
        ->needs(level);
    // Takes one to three words, as in "minmax" or "percentile 1 99". CLI11 checks only how many
    // there are; AutoWindowOf reads their meaning later.
    auto *automatic =
        render
            .add_option("--auto", a.automatic,
                        "a window from the image: minmax, or percentile LOW HIGH (e.g. 1 99); "
                        "padding left out")
            ->expected(1, 3)
            ->excludes(level)
            ->excludes(width);
    // An exclusion in CLI11 works in both directions, so an option has to name only the window
    // options added before it.
    auto *double_window =
        render
            .add_option(
                "--double", a.double_window,
                "double window L1,W1,L2,W2: window 1 the upper, window 2 the lower (12-bit)")
            ->excludes(level)
            ->excludes(width)
            ->excludes(automatic);
    auto *window =
        render.add_option("--window", a.window, "the file's N-th stored window (from 1)")
            ->check(CLI::PositiveNumber)
            ->excludes(level)
            ->excludes(width)
            ->excludes(double_window)
            ->excludes(automatic);
    // The last of the options that choose a window, so it names all the earlier ones. A new way to
    // choose a window has to exclude this one too, or two sources could be given at once.
    render.add_option("--voi-lut", a.voi_lut, "the file's N-th VOI LUT (from 1)")
        ->check(CLI::PositiveNumber)
        ->excludes(level)
        ->excludes(width)
        ->excludes(double_window)
        ->excludes(window)
        ->excludes(automatic);
    render.add_flag("--strict", a.strict,
                    "refuse a file instead of warning about what cannot be read or applied");
    render.add_option("--path", a.path, "force the 12-bit or the 16-bit conversion")
        ->check(CLI::IsMember({12, 16}));
    render.add_option("--crop", a.crop, "render only the rectangle X,Y,W,H");
    render.add_flag("--aspect", a.aspect,
                    "scale to square pixels by the file's Pixel Aspect Ratio or Pixel Spacing");
    render.add_option("--flip", a.flip, "mirror the picture: h (left-right) or v (top-bottom)")
        ->check(CLI::IsMember({"h", "v"}));
    render.add_option("--rotate", a.rotate, "turn the picture clockwise: 90, 180 or 270 degrees")
        ->check(CLI::IsMember({90, 180, 270}));
    render.add_option("--frame", a.frame,
                      "frame N of a multi-frame DICOM file (from 1), or all or A-B: one output "
                      "per frame, -o a folder");
    render.add_option(
        "--pgm-offset", a.pgm_offset,
        "PGM samples are unsigned: sample = stored value - OFFSET (e.g. 1024, 32768)");
    render.add_option("--size", a.size, "the inputs are raw signed 16-bit little-endian, WxH");
    auto *overlay = render.add_flag("--overlay", a.overlay, "draw the applied window values");
    render
        .add_option("--overlay-pos", a.overlay_pos,
                    "X,Y of the width label (level below); default bottom-right")
        ->needs(overlay);
    render.add_option("--overlay-scale", a.overlay_scale, "font magnification, 1 or more")
        ->check(CLI::Range(1, 16))
        ->needs(overlay);
    render.add_option("--overlay-gray", a.overlay_gray, "gray of the text, 0..255 (default 255)")
        ->check(CLI::Range(0, 255))
        ->needs(overlay);
    render.add_flag("--overlay-box", a.overlay_box, "fill the text cells behind the text")
        ->needs(overlay);
    render.add_option("--nl", a.nl, "also show the label NL<N>, N 1..255")
        ->check(CLI::Range(1, 255))
        ->needs(overlay);
    render.add_flag("--ew", a.ew, "label the width EW instead of W")->needs(overlay);
    render.add_flag("--no-overlays", a.no_overlays,
                    "hide the file's overlay planes (60xx), drawn in white by default");
    render.add_option("--bar", a.bar, "gray scale bar beside the image: stepped|smooth[,double]");
    // The validator runs before the callback, so FormatNamed meets only names it accepts. Without
    // that check its Error would leave app.parse as something other than a CLI::ParseError and
    // miss the handler in RunQuelix.
    render
        .add_option_function<std::string>(
            "--type", [&a](const std::string &name) { a.type = &FormatNamed(name); },
            "output format when --output is a folder or -")
        ->check(FormatValidator());
    render
        .add_option("--bits", a.bits,
                    "8 (default) or 16: a 16-bit grayscale PNG of the display values scaled to "
                    "0..65535 (no bar or overlay)")
        ->check(CLI::IsMember({8, 16}));
    render.add_option("--quality", a.quality, "JPEG quality, 1..100 (default 90)")
        ->check(CLI::Range(1, 100));
    render.add_option("-j,--jobs", a.jobs, "parallel workers (default: all cores)")
        ->check(CLI::Range(1u, 1024u));
    render
        .add_option("--max-pixels", a.max_pixels,
                    "refuse images with more pixels a frame (default 268435456, 16384 x 16384)")
        ->check(CLI::PositiveNumber);
    render.add_option("--memory", a.memory,
                      "memory the batch may use, e.g. 2G (default: half of the machine's); "
                      "files that need more are refused, and fewer are decoded at once");
}

// The checks of option values that need no file: made once, before any
// file is read.
void CheckWindowOptions(const WindowRequest &w) {
    // OptionsOf sets upper and lower together, so testing upper alone is enough before lower is
    // dereferenced.
    if (w.upper && (w.upper->width < 1 || w.lower->width < 1))
        throw UsageError("--double: both widths must be 1 or more");
    if (w.upper && w.path == ConversionPath::Bits16)
        throw UsageError(
            "--double exists only on the 12-bit path; it cannot be used with --path 16");
    if (w.function && w.path == ConversionPath::Bits12)
        throw UsageError(
            "--function windows are tables the tool builds, converted by the 16-bit lookup; "
            "they cannot be used with --path 12");
}

// --level/--width (with --function) and --auto into the request.
void SetWindowOptions(const Arguments &a, WindowRequest &w) {
    // The helpers report a bad value as Error, which would end in status 1. Rethrown as UsageError
    // it gives status 2 and the hint to run --help.
    try {
        // Without --function the name is an empty string, and it is passed to FunctionNamed as
        // such.
        if (a.level) SetLevelWidth(w, *a.level, *a.width, FunctionNamed(a.function));
        if (!a.automatic.empty()) w.automatic = AutoWindowOf(a.automatic);
    } catch (const Error &e) {
        throw UsageError(e.what());
    }
}

// Builds the settings shared by the whole batch. Size, path, crop, overlay position and bar are
// written only when given, so otherwise the defaults of BatchOptions stay in force.
BatchOptions OptionsOf(const Arguments &a) {
    BatchOptions o;
    o.threads = a.jobs;
    o.frames = ParseFrames(a.frame);
    o.read.frame = o.frames.first;
    // The last value is true when the window comes from the command line, through --level,
    // --double or --auto, and not from the file's stored windows or LUTs. The width needs no test,
    // since it cannot be given without the level.
    o.read.voi = {a.window, a.voi_lut,
                  a.level.has_value() || !a.double_window.empty() || !a.automatic.empty()};
    o.strict = a.strict;
    o.read.pgm_offset = a.pgm_offset;
    if (!a.size.empty()) o.read.raw_size = ParseSize(a.size);
    WindowRequest &w = o.render.window;
    SetWindowOptions(a, w);
    if (!a.double_window.empty()) {
        // The order is L1,W1,L2,W2: "1000,1000,40,400" makes the upper window level 1000, width
        // 1000 and the lower one level 40, width 400.
        const auto v = ParseIntList(a.double_window, 4, "--double");
        w.upper = FileWindow{v[0], v[1]};
        w.lower = FileWindow{v[2], v[3]};
    }
    // The option's check lets only 12 and 16 through, so anything but 12 is 16 here.
    if (a.path) w.path = *a.path == 12 ? ConversionPath::Bits12 : ConversionPath::Bits16;
    CheckWindowOptions(w);
    // A format with encode16 set is a 16-bit one, so the refusal covers a 16-bit --type as well as
    // --bits 16.
    if ((a.bits == 16 || a.type->encode16) &&
        (a.overlay || !a.bar.empty() || !a.double_window.empty()))
        throw UsageError(
            "a 16-bit picture holds the image alone: --bar, --overlay and --double draw 8-bit "
            "palette pictures");
    if (!a.crop.empty()) {
        const auto v = ParseIntList(a.crop, 4, "--crop");
        // Only what holds for any image is checked here, as its size is not known before a file is
        // read. "0,0,64,64" passes, while "0,0,0,64" fails on its width.
        if (v[0] < 0 || v[1] < 0 || v[2] < 1 || v[3] < 1)
            throw UsageError(
                "--crop X,Y,W,H needs X and Y of 0 or more, W and H of 1 or more, got '" + a.crop +
                "'");
        o.render.crop = Crop{v[0], v[1], v[2], v[3]};
    }
    GeometryOptions &g = o.render.geometry;
    g.aspect = a.aspect;
    // An empty string, the value when --flip is absent, falls through to None.
    g.flip = a.flip == "h" ? Flip::Horizontal : a.flip == "v" ? Flip::Vertical : Flip::None;
    g.rotate = a.rotate;
    OverlayOptions &ov = o.render.overlay;
    ov.enabled = a.overlay;
    if (!a.overlay_pos.empty()) {
        const auto v = ParseIntList(a.overlay_pos, 2, "--overlay-pos");
        ov.position = std::make_pair(v[0], v[1]);
    }
    ov.scale = a.overlay_scale;
    ov.gray = a.overlay_gray;
    ov.box = a.overlay_box;
    // The cast loses nothing: the option admits 1..255 and the default is 0.
    ov.nl_number = static_cast<uint8_t>(a.nl);
    ov.ew = a.ew;
    if (!a.bar.empty()) o.render.bar = ParseBar(a.bar);
    // One flag drives both the reading and the drawing of the overlay planes, so the two cannot
    // disagree.
    o.render.overlay_planes = o.read.overlays = !a.no_overlays;
    o.encode.quality = a.quality;
    o.read.limits.max_pixels = a.max_pixels;
    o.read.limits.memory =
        a.memory.empty() ? DefaultMemoryBudget() : ParseByteSize(a.memory, "--memory");
    // With "-" standard output carries the picture itself, and any text printed there would end up
    // among the image bytes.
    o.announce = a.output != "-";
    return o;
}

// One input and a file name: that file; "-": standard output. Otherwise a
// folder (created when missing) receiving <input stem>.<type> for each input
// (with several frames, <input stem>_<frame>.<type> for each frame).
std::vector<Job> JobsOf(const Arguments &a, const BatchOptions &options) {
    std::vector<Job> jobs;
    // The option being required does not stop an empty value such as -o "". It has to be refused
    // here, because output.back() below is undefined on an empty string.
    if (a.output.empty()) throw UsageError("--output needs a file or folder name, or -");
    if (std::count(a.inputs.begin(), a.inputs.end(), "-") > 1)
        throw UsageError("standard input (-) can be read only once");
    if (a.output == "-") {
        // Several frames would give several pictures, and one stream can hold only one of them.
        if (options.frames.many)
            throw UsageError("-o - writes one picture to standard output: give one frame");
        if (a.inputs.size() != 1)
            throw UsageError("-o - writes one picture to standard output: give one input");
        jobs.push_back({a.inputs[0], "-", a.type});
        return jobs;
    }
    // A file name whose extension names no format is a usage error too.
    auto format_of = [](const std::string &path) {
        try {
            return &FormatOfPath(path);
        } catch (const Error &e) {
            throw UsageError(e.what());
        }
    };
    // A trailing slash marks a folder even when it does not exist yet. With one input and one
    // frame, "-o out" means a folder only if out already is one; otherwise it is a file name and
    // must have a known extension.
    const bool to_folder = a.inputs.size() > 1 || options.frames.many ||
                           fs::is_directory(a.output) || a.output.back() == '/';
    if (!to_folder) {
        jobs.push_back({a.inputs[0], a.output, format_of(a.output)});
        return jobs;
    }
    // The error code only keeps create_directories from throwing. The test after it decides, and
    // it also catches a plain file that stands where the folder should be.
    std::error_code ec;
    fs::create_directories(a.output, ec);
    if (!fs::is_directory(a.output)) throw Error("cannot create the output folder " + a.output);
    std::set<std::string> names;
    for (const std::string &input : a.inputs) {
        // This job serves only to get the plain file name without a frame number; the job that is
        // kept is built below with the real frame selection.
        const Job single = JobInFolder(input, a.output, *a.type, FrameSelection{});
        const std::string name = fs::path(single.output).filename().string();
        // Inputs from different folders can share a stem: with --type bmp, a/slice.dcm and
        // b/slice.dcm would both become slice.bmp, and one picture would replace the other. The
        // clash is refused before anything is rendered.
        if (!names.insert(name).second)
            throw UsageError("two inputs would both be written to " + name + " in " + a.output);
        jobs.push_back(JobInFolder(input, a.output, *a.type, options.frames));
    }
    return jobs;
}

// A first argument that names no subcommand: its name, and the nearest.
bool ReportUnknownSubcommand(const CLI::App &app, int argc, char **argv) {
    // An argument that starts with a dash is an option such as --help and is left to CLI11. True
    // means that the error has been printed and the caller should stop.
    if (argc < 2 || argv[1][0] == '-') return false;
    std::vector<std::string> names;
    // The empty filter selects all the subcommands that were added; called without an argument,
    // get_subcommands would give only those already parsed.
    for (const CLI::App *sub : app.get_subcommands({})) names.push_back(sub->get_name());
    if (std::find(names.begin(), names.end(), argv[1]) != names.end()) return false;
    const auto nearest = Nearest(argv[1], names);
    // Naming the first and the last covers the whole list only while there are two subcommands; a
    // third would need a different wording.
    std::fprintf(stderr, "quelix: unknown subcommand '%s'%s (use %s or %s)\n", argv[1],
                 nearest ? ("; did you mean '" + *nearest + "'?").c_str() : "",
                 names.front().c_str(), names.back().c_str());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return true;
}

// After a parse error: each option the subcommand does not know, with the
// nearest one it does, when one is near.
void SuggestOptions(const CLI::App &app, int argc, char **argv) {
    const CLI::App *sub = nullptr;
    for (const CLI::App *s : app.get_subcommands({}))
        if (argc > 1 && s->get_name() == argv[1]) sub = s;
    if (!sub) return;
    std::vector<std::string> names;
    // Options of the main app count as known as well, so --version is not reported as a mistake.
    // The dashes are added so that the names compare directly with what was typed.
    for (const CLI::App *a : {&app, sub})
        for (const CLI::Option *option : a->get_options())
            for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
    // Starts after the program name and the subcommand.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A bare "--" ends the options; what follows is positional and may begin with dashes.
        if (arg == "--") break;
        if (arg.rfind("--", 0) != 0) continue;
        // Drops an attached value: "--levl=40" is looked up as "--levl", one edit away from
        // "--level".
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        if (const auto nearest = Nearest(name, names))
            std::fprintf(stderr, "quelix: unknown option %s; did you mean %s?\n", name.c_str(),
                         nearest->c_str());
    }
}

// The library's version and the kernel row its conversions take here; a
// QUELIXMAN_ROW the library did not take is named, with why.
// --bits 16 (or --type png16): each job's format replaced by its 16-bit row,
// the 16-bit tables asked for, and what a 16-bit picture cannot hold refused.
void WidenJobs(const Arguments &a, std::vector<Job> &jobs, BatchOptions &options) {
    // One job with a 16-bit format widens the whole batch, because voi.wide is a single setting
    // shared by all the files.
    const bool wide = a.bits == 16 || std::any_of(jobs.begin(), jobs.end(), [](const Job &j) {
                          return j.format->encode16 != nullptr;
                      });
    if (!wide) return;
    try {
        // Points each job at another row of the format table; the output path stays as JobsOf made
        // it.
        for (Job &job : jobs) job.format = &WideFormatOf(*job.format);
    } catch (const Error &e) {
        throw UsageError(e.what());
    }
    // Changes the options after OptionsOf has filled them, so this has to happen before RunBatch
    // gets them.
    options.read.voi.wide = true;
}

std::string VersionText() {
    // GetVersionNo receives only the pointer and cannot know the size, so the version with its
    // terminator has to fit in these 8 bytes.
    char version[8] = {};
    GetVersionNo(version);
    const std::string row = GetKernelRow();
    std::string text = std::string("quelix with QuelixMan ") + version + "\nkernel row: " + row;
    const char *forced = std::getenv("QUELIXMAN_ROW");
    // Nothing is added when the variable is unset or names the row in use.
    if (forced != nullptr && row != forced)
        text += std::string(" (QUELIXMAN_ROW=") + forced +
                " not taken: no such row in this build, or the processor lacks it)";
    return text;
}

}  // namespace

int RunQuelix(int argc, char **argv) {
    // A batch allocates and frees the same frame-sized buffers for every
    // file. Without a DCMTK data set in the process to keep the heap's top
    // in use, glibc would give them back to the system after each file and
    // fault them in again for the next (some 4 MiB of page faults a 512 x
    // 512 slice): buffers below 4 MiB (a 1024 x 1024 frame's samples) stay in
    // the heap. Larger ones are mapped, and given back as soon as they are
    // freed, which keeps the peak of a large frame to what is in use.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Keeps up to 64 MiB of free memory at the top of the heap before any goes back to the system.
    // Setting these values also turns off glibc's own adjustment of the two thresholds, so they
    // stay fixed for the whole run.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    CLI::App app{"quelix: windowed 8-bit pictures of 16-bit grayscale images, through QuelixMan"};
    // The text is built on each run, not only when --version is given, because the flag takes a
    // finished string.
    app.set_version_flag("--version", VersionText());
    // Exactly one subcommand must be given, so once the info branch below has returned, the rest
    // can assume render.
    app.require_subcommand(1);
    Arguments args;
    CLI::App *render = app.add_subcommand("render", "render images to PNG, BMP, PGM or JPEG");
    AddOptions(*render, args);
    render->footer(kExamples);
    std::vector<std::string> info_files;
    bool json = false;
    CLI::App *info = app.add_subcommand("info", "describe DICOM files: pixels, windows, LUTs");
    info->add_option("files", info_files, "DICOM files")->required();
    info->add_flag("--json", json, "one JSON array, an object per file");
    std::vector<std::string> info_auto;
    info->add_option("--auto", info_auto,
                     "also the window render --auto finds in frame 1: minmax, or percentile "
                     "LOW HIGH")
        ->expected(1, 3);
    app.footer(kExamples);
    // Has to come before the parse, so that a mistyped subcommand gets this message and not
    // CLI11's own.
    if (ReportUnknownSubcommand(app, argc, argv)) return 2;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help and version are successes; every other parse error is a
        // usage error, whatever CLI11's own code for it.
        if (app.exit(e) == 0) return 0;
        SuggestOptions(app, argc, argv);
        return 2;
    }
    // The decoders' zygote is forked now, while the process is one thread
    // and has read no file: it loads the DICOM dictionary while the files
    // are listed and read.
    ForkDecoderZygote();
    // A CLI::App converts to true when it was chosen on the command line.
    if (*info) {
        std::optional<AutoWindow> automatic;
        try {
            if (!info_auto.empty()) automatic = AutoWindowOf(info_auto);
        } catch (const Error &e) {
            std::fprintf(stderr, "quelix: %s\nRun with --help for more information.\n", e.what());
            return 2;
        }
        InitReaders();
        // The parser's worker starts while the first file is read.
        StartDecoderWorkers(1);
        const int status = RunInfo(info_files, json, automatic);
        CleanupReaders();
        return status;
    }

    // Declared outside the try block because the second one runs the batch with them.
    BatchOptions options;
    std::vector<Job> jobs;
    try {
        options = OptionsOf(args);
        jobs = JobsOf(args, options);
        WidenJobs(args, jobs, options);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "quelix: %s\nRun with --help for more information.\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelix: %s\n", e.what());
        return 1;
    }
    try {
        InitFileMode();
        InstallCleanupHandlers();
        InitReaders();
        // Failures of single files come back as a count, not as an exception. A job stands for one
        // input, so the summary below counts files even when each of them gives many frames.
        const size_t failed = RunBatch(jobs, options);
        CleanupReaders();
        if (failed > 0) {
            if (jobs.size() > 1)
                std::fprintf(stderr, "quelix: %zu of %zu files failed\n", failed, jobs.size());
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelix: %s\n", e.what());
        return 1;
    }
    return 0;
}
