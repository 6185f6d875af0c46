// The window options as the user gives them (--level/--width with or
// without --function, --auto), checked and turned into a WindowRequest; the
// tool and the Python package share these rules.
#include <cmath>
#include <cstdlib>

#include "grayscale_pipeline.h"
#include "render.h"

namespace quelix {

// Matches the exact, case-sensitive spelling. An unknown name comes back as nullopt rather than an
// exception, so the caller decides how to report it.
std::optional<VoiFunction> FunctionNamed(std::string_view name) {
    if (name == "linear") return VoiFunction::Linear;
    if (name == "linear-exact") return VoiFunction::LinearExact;
    if (name == "sigmoid") return VoiFunction::Sigmoid;
    return std::nullopt;
}

// Fills request.function when a function is given and request.single otherwise, leaving the other
// member as it was. ChooseWindow looks at function before single, so a request holding both takes
// the function.
void SetLevelWidth(WindowRequest &request, double level, double width,
                   std::optional<VoiFunction> function) {
    const std::string given = "level " + FormatNumber(level) + " width " + FormatNumber(width);
    // Must come first: a NaN width compares false with every bound below and would pass the
    // function branch's check.
    if (!std::isfinite(level) || !std::isfinite(width))
        throw Error("--level and --width must be finite numbers, got " + given);
    if (!function) {
        // The library's ramp: integers, the width 1 or more.
        if (level != std::floor(level) || width != std::floor(width))
            throw Error("the library's ramp takes whole numbers (" + given +
                        "); --function linear, linear-exact or sigmoid takes fractions");
        // Compared as doubles before the casts below, because converting an out-of-range double to
        // int32_t is undefined behaviour.
        if (width < 1 || width > 2147483647 || level < -2147483648.0 || level > 2147483647)
            throw Error("--width must lie in 1..2147483647 and --level in 32 bits, got " + given);
        request.single = FileWindow{int32_t(level), int32_t(width)};
        return;
    }
    // LINEAR needs a width of 1 or more; LINEAR_EXACT and SIGMOID one above 0.
    if (*function == VoiFunction::Linear ? width < 1 : width <= 0)
        throw Error(std::string("--function ") +
                    (*function == VoiFunction::Linear ? "linear needs a width of 1 or more"
                                                      : "needs a width above 0") +
                    ", got " + FormatNumber(width));
    request.function = FunctionWindow{*function, level, width};
}

AutoWindow AutoWindowOf(const std::vector<std::string> &values) {
    const std::string usage =
        "--auto expects minmax, or percentile LOW HIGH with 0 <= LOW < HIGH "
        "<= 100";
    if (values.size() == 1 && values[0] == "minmax") return {};
    if (values.size() != 3 || values[0] != "percentile") throw Error(usage);
    AutoWindow automatic{true, 0, 0};
    // Lets one loop fill low from values[1] and high from values[2].
    double *bounds[] = {&automatic.low, &automatic.high};
    for (int i = 0; i < 2; ++i) {
        const std::string &text = values[size_t(i) + 1];
        char *end = nullptr;
        *bounds[i] = std::strtod(text.c_str(), &end);
        // For empty text strtod leaves end on the terminator, so the *end test alone would accept
        // it as 0. Text such as 5x stops at the x, and strtod also parses nan and inf, hence the
        // isfinite test.
        if (text.empty() || *end != '\0' || !std::isfinite(*bounds[i]))
            throw Error(usage + ", got '" + text + "'");
    }
    // Equal bounds are rejected too: 5 5 fails, while 0 100 passes.
    if (automatic.low < 0 || automatic.low >= automatic.high || automatic.high > 100)
        throw Error(usage + ", got " + FormatNumber(automatic.low) + " " +
                    FormatNumber(automatic.high));
    return automatic;
}

// Gives the same words that AutoWindowOf accepts.
std::string Describe(const AutoWindow &automatic) {
    if (!automatic.percentile) return "minmax";
    return "percentile " + FormatNumber(automatic.low) + " " + FormatNumber(automatic.high);
}

}  // namespace quelix
