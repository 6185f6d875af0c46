/*
 * Turns the text of command-line option values into numbers and option structures. Each parser
 * either accepts the whole text or throws a UsageError that quotes it, so a caller never receives
 * a partly parsed value. The integer forms share one strict number parser, while byte sizes go
 * through floating point to allow fractions. No state is kept between calls, so the order of calls
 * does not matter.
 */
#include "cli.h"

#include <charconv>
#include <cmath>

namespace quelix {
namespace {

// Succeeds only if the number uses up the whole text: "12x", " 12", "+12", an empty text and
// values beyond 32 bits all fail. On "12x" value has already become 12, so callers must go by the
// result.
bool ParseInt(std::string_view text, int32_t &value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// Cuts one item per round: "4,5" yields 4, then 5 with no comma left, and only then is the count
// compared. An empty item, as in "4,,5" or "4,", fails in ParseInt and ends in the throw.
std::vector<int32_t> ParseIntList(const std::string &text, size_t count,
                                  const std::string &option) {
    std::vector<int32_t> values;
    std::string_view rest(text);
    while (true) {
        const size_t comma = rest.find(',');
        int32_t value = 0;
        if (!ParseInt(rest.substr(0, comma), value)) break;
        values.push_back(value);
        if (comma == std::string_view::npos) {
            if (values.size() == count) return values;
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    throw UsageError(option + " expects " + std::to_string(count) +
                     " comma-separated integers, got '" + text + "'");
}

std::pair<int32_t, int32_t> ParseSize(const std::string &text) {
    const size_t x = text.find_first_of("xX");
    int32_t width = 0, height = 0;
    // The missing-separator test comes first because x + 1 would wrap to 0 on npos. A second
    // separator, as in "1x2x3", fails since "2x3" is no integer.
    if (x == std::string::npos || !ParseInt(std::string_view(text).substr(0, x), width) ||
        !ParseInt(std::string_view(text).substr(x + 1), height) || width < 1 || height < 1 ||
        width > 32767 || height > 32767)
        throw UsageError("--size expects WxH with both sides 1..32767, got '" + text + "'");
    return {width, height};
}

FrameSelection ParseFrames(const std::string &text) {
    FrameSelection frames;
    if (text == "all") {
        frames.all = frames.many = true;
        return frames;
    }
    // The form decides many, not the number of frames: "3-3" sets it, "3" does not. A leading dash
    // leaves an empty left side, so "-5" is rejected.
    const size_t dash = text.find('-');
    const std::string_view view(text);
    if (dash == std::string::npos) {
        if (ParseInt(view, frames.first) && frames.first >= 1) {
            frames.last = frames.first;
            return frames;
        }
    } else if (ParseInt(view.substr(0, dash), frames.first) &&
               ParseInt(view.substr(dash + 1), frames.last) && frames.first >= 1 &&
               frames.first <= frames.last) {
        frames.many = true;
        return frames;
    }
    throw UsageError("--frame expects N, all or A-B with 1 <= A <= B, got '" + text + "'");
}

uint64_t ParseByteSize(const std::string &text, const std::string &option) {
    double value = 0;
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(begin, end, value);
    uint64_t unit = 1;
    const std::string suffix(rest, end);
    if (suffix == "K" || suffix == "k") unit = uint64_t{1} << 10;
    if (suffix == "M" || suffix == "m") unit = uint64_t{1} << 20;
    if (suffix == "G" || suffix == "g") unit = uint64_t{1} << 30;
    if (suffix == "T" || suffix == "t") unit = uint64_t{1} << 40;
    // A unit still at 1 after a non-empty suffix means the suffix was not recognised, so "2GB" is
    // refused.
    const bool suffix_ok = suffix.empty() || unit > 1;
    // "1.5G" gives 1.5 * 2^30 = 1610612736. The check below needs isfinite because from_chars also
    // reads "inf" and "nan", and NaN passes both range comparisons; the upper bound keeps the cast
    // to uint64_t defined. A remaining fraction of a byte is cut off.
    const double bytes = value * static_cast<double>(unit);
    if (ec != std::errc() || rest == begin || !suffix_ok || !std::isfinite(bytes) || bytes < 1 ||
        bytes >= 0x1p63)
        throw UsageError(option + " expects a size such as 512M, 2G or a byte count, got '" + text +
                         "'");
    return static_cast<uint64_t>(bytes);
}

BarOptions ParseBar(const std::string &text) {
    BarOptions bar;
    bar.enabled = true;
    const size_t comma = text.find(',');
    const std::string kind = text.substr(0, comma);
    const std::string variant = comma == std::string::npos ? "" : text.substr(comma + 1);
    if ((kind != "stepped" && kind != "smooth") || (!variant.empty() && variant != "double"))
        throw UsageError("--bar expects stepped, smooth, stepped,double or smooth,double, got '" +
                         text + "'");
    // Only two kinds get this far, so not stepped means smooth; "smooth,double" gives stepped
    // false and single false.
    bar.stepped = kind == "stepped";
    bar.single = variant.empty();
    return bar;
}

}  // namespace quelix
