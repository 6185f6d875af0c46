// bench_dll: QuelixMan.dll timed the way a 32-bit Windows host calls it.
//
// The DLL is loaded with LoadLibrary and every export resolved with
// GetProcAddress. Google Benchmark does not run under Wine, so this host
// times by itself: in one process, in interleaved rounds (each round runs
// every contender once, in an order that rotates from round to round), and
// reports per contender the median and the minimum over the rounds in ns per
// sample, with the median of the per-round ratios to the floor (a vectorised
// narrowing copy of the same samples) and to the textbook lookup loop.
// Before timing, every contender's output is checked against the lookup
// through its own table.
//
//   bench_dll [--smoke] [--rounds N]
//
// --smoke: tiny images and one round, to show that everything runs.
#include <cpuid.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "quelixman.h"

namespace {

// ---- The DLL ---------------------------------------------------------------

using ConvertFn = QxBool(QX_CALL *)(const DisplayRecord *, uint8_t *);
using ChangeFn = QxBool(QX_CALL *)(DisplayRecord *, uint8_t *);
using TableFn = QxBool(QX_CALL *)(DisplayRecord *);
using VersionFn = void(QX_CALL *)(char *);
using RowFn = const char *(QX_CALL *)();

struct Exports {
    ConvertFn Make8bitImage16 = nullptr;
    ConvertFn Make8bitImage = nullptr;
    ChangeFn ChangeQuelixValue = nullptr;
    TableFn SetSingleLut16 = nullptr;
    TableFn SetSingleLut = nullptr;
    VersionFn GetVersionNo = nullptr;
    RowFn GetKernelRow = nullptr;
};

template <class Fn>
bool Resolve(HMODULE dll, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
    if (fn == nullptr) std::printf("QuelixMan.dll has no export %s\n", name);
    return fn != nullptr;
}

bool ResolveAll(HMODULE dll, Exports &x) {
    bool ok = Resolve(dll, "Make8bitImage16", x.Make8bitImage16);
    ok &= Resolve(dll, "Make8bitImage", x.Make8bitImage);
    ok &= Resolve(dll, "ChangeQuelixValue", x.ChangeQuelixValue);
    ok &= Resolve(dll, "SetSingleLut16", x.SetSingleLut16);
    ok &= Resolve(dll, "SetSingleLut", x.SetSingleLut);
    ok &= Resolve(dll, "GetVersionNo", x.GetVersionNo);
    ok &= Resolve(dll, "GetKernelRow", x.GetKernelRow);
    return ok;
}

// ---- The host's own loops ----------------------------------------------------

// The floor: out[i] = low byte of in[i], vectorised by the compiler.
__attribute__((target("sse2"), noinline)) void NarrowSse2(const int16_t *__restrict in,
                                                          std::size_t n, uint8_t *__restrict out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);
}

__attribute__((target("avx2"), noinline)) void NarrowAvx2(const int16_t *__restrict in,
                                                          std::size_t n, uint8_t *__restrict out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);
}

// The loop a host writes first.
__attribute__((noinline)) void Textbook(const int16_t *in, std::size_t n, const uint8_t *lut,
                                        uint8_t *out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = lut[in[i] + 32768];
}

// ---- The machine -------------------------------------------------------------

std::string CpuModel() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return "unknown CPU";
    char brand[49] = {0};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
        const unsigned regs[4] = {a, b, c, d};
        std::memcpy(brand + 16 * leaf, regs, 16);
    }
    std::string model(brand);
    model.erase(0, model.find_first_not_of(' '));
    return model;
}

// ---- Contenders and cases ----------------------------------------------------

struct Image {
    std::vector<int16_t> samples;
    int n;
    std::size_t size() const { return samples.size(); }
};

// A zeroed record over the image, its table built by `build`.
std::unique_ptr<DisplayRecord> Record(const Image &image, bool twelveBit, int32_t level,
                                      int32_t width, const Exports &x) {
    auto r = std::make_unique<DisplayRecord>();
    std::memset(r.get(), 0, sizeof(DisplayRecord));
    r->PixelData = image.samples.data();
    r->RowPitch = r->ColumnLimit = r->ImageWidth = image.n;
    r->RowLimit = r->ImageHeight = image.n;
    r->NewWl = level;
    r->NewWw = width;
    if (twelveBit) {
        r->LutOffset = 2000;
        r->RangeLow = -2000;
        r->RangeHigh = 4000;
        x.SetSingleLut(r.get());
    } else {
        x.SetSingleLut16(r.get());
    }
    return r;
}

// What a record's entries past a 12-bit table may hold.
enum class Tail { Table16, Full, Random };

// A 12-bit table of L 40 W 400 built over the 16-bit table of another
// window (a record that alternates the paths), over 255s, or over random
// bytes (memory the host never cleared).
std::unique_ptr<DisplayRecord> TwelveBitOver(const Image &image, Tail tail, const Exports &x) {
    auto r = Record(image, false, 300, 20000, x);
    if (tail == Tail::Full) std::memset(r->Lut, 255, sizeof r->Lut);
    uint32_t bits = 1;
    if (tail == Tail::Random)
        for (auto &e : r->Lut)
            e = static_cast<uint8_t>((bits = bits * 1664525u + 1013904223u) >> 24);
    r->NewWl = 40;
    r->NewWw = 400;
    r->LutOffset = 2000;
    r->RangeLow = -2000;
    r->RangeHigh = 4000;
    x.SetSingleLut(r.get());
    return r;
}

// One entry of the built table changed, so that the library must look up.
std::unique_ptr<DisplayRecord> Edited(std::unique_ptr<DisplayRecord> r, int32_t entry) {
    r->Lut[entry] ^= 0x5A;
    return r;
}

struct Contender {
    std::string name;
    std::function<void(uint8_t *)> run;
    // The bytes it must write, byte i from sample i; empty: no check.
    std::function<uint8_t(int16_t)> expected;
};

std::function<uint8_t(int16_t)> LookupThrough(const DisplayRecord *r, int32_t offset) {
    return [r, offset](int16_t s) {
        const int32_t index = std::clamp(s + offset, 0, 65535);
        return r->Lut[index];
    };
}

struct Case {
    std::vector<std::unique_ptr<DisplayRecord>> records;
    std::vector<Contender> contenders;  // [0] floor, [1] textbook
};

Case MakeCase(const Image &image, const Exports &x) {
    Case c;
    auto keep = [&c](std::unique_ptr<DisplayRecord> r) {
        c.records.push_back(std::move(r));
        return c.records.back().get();
    };
    const int16_t *in = image.samples.data();
    const std::size_t n = image.size();
    const bool avx2 = __builtin_cpu_supports("avx2");
    c.contenders.push_back({avx2 ? "floor (AVX2 narrowing copy)" : "floor (SSE2 narrowing copy)",
                            [in, n, avx2](uint8_t *out) {
                                if (avx2)
                                    NarrowAvx2(in, n, out);
                                else
                                    NarrowSse2(in, n, out);
                            },
                            [](int16_t s) { return static_cast<uint8_t>(s); }});

    const DisplayRecord *soft16 = keep(Record(image, false, 40, 400, x));
    c.contenders.push_back({"textbook lut[s + 32768]",
                            [in, n, soft16](uint8_t *out) { Textbook(in, n, soft16->Lut, out); },
                            LookupThrough(soft16, 32768)});

    auto convert = [&](std::string name, ConvertFn fn, const DisplayRecord *r, int32_t offset) {
        c.contenders.push_back(
            {std::move(name), [fn, r](uint8_t *out) { fn(r, out); }, LookupThrough(r, offset)});
    };
    convert("Make8bitImage16 L 40 W 400", x.Make8bitImage16, soft16, 32768);
    convert("Make8bitImage16 L 0 W 32767", x.Make8bitImage16,
            keep(Record(image, false, 0, 32767, x)), 32768);
    convert("Make8bitImage16 edited table", x.Make8bitImage16,
            keep(Edited(Record(image, false, 40, 400, x), 32768 + 40)), 32768);
    convert("Make8bitImage L 40 W 400", x.Make8bitImage, keep(Record(image, true, 40, 400, x)),
            2000);
    convert("Make8bitImage L 40 W 400 over a 16-bit table", x.Make8bitImage,
            keep(TwelveBitOver(image, Tail::Table16, x)), 2000);
    convert("Make8bitImage L 40 W 400 over 255s", x.Make8bitImage,
            keep(TwelveBitOver(image, Tail::Full, x)), 2000);
    convert("Make8bitImage L 40 W 400 over random bytes", x.Make8bitImage,
            keep(TwelveBitOver(image, Tail::Random, x)), 2000);
    convert("Make8bitImage L 1000 W 6000", x.Make8bitImage,
            keep(Record(image, true, 1000, 6000, x)), 2000);
    convert("Make8bitImage edited table", x.Make8bitImage,
            keep(Edited(Record(image, true, 40, 400, x), 2000 + 40)), 2000);

    // Every call changes the level, so every call rebuilds the table.
    DisplayRecord *change = keep(Record(image, true, 40, 400, x));
    c.contenders.push_back({"ChangeQuelixValue L 40/41 W 400",
                            [fn = x.ChangeQuelixValue, change](uint8_t *out) {
                                change->NewWl = change->CurWl == 40 ? 41 : 40;
                                fn(change, out);
                            },
                            LookupThrough(change, 2000)});
    return c;
}

// ---- Timing ------------------------------------------------------------------

double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Nanoseconds per sample over `reps` calls.
double Time(const Contender &c, int reps, uint8_t *out, std::size_t samples) {
    const double start = Seconds();
    for (int i = 0; i < reps; ++i) c.run(out);
    return (Seconds() - start) * 1e9 / (static_cast<double>(reps) * static_cast<double>(samples));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs each contender once and compares its bytes with what it must write.
bool Verify(const Case &c, const Image &image, std::vector<uint8_t> &out, const char *label) {
    bool ok = true;
    for (const Contender &k : c.contenders) {
        std::fill(out.begin(), out.end(), 0xEE);
        k.run(out.data());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < image.size(); ++i)
            differing += out[i] != k.expected(image.samples[i]);
        if (differing != 0) {
            std::printf("%s, %s: %zu of %zu bytes differ from its table\n", label, k.name.c_str(),
                        differing, image.size());
            ok = false;
        }
    }
    return ok;
}

struct Options {
    bool smoke = false;
    int rounds = 15;
};

bool RunCase(const Exports &x, int kind, int n, const Options &options) {
    const Image image{qxbench::MakeImage(kind, n), n};
    char label[64];
    std::snprintf(label, sizeof label, "%dx%d %s", n, n,
                  kind == qxbench::kPhantom ? "phantom" : "uniform");
    std::vector<uint8_t> out(image.size());
    const Case c = MakeCase(image, x);
    if (!Verify(c, image, out, label)) return false;

    // Enough calls per measurement for about 5 ms.
    const std::size_t count = c.contenders.size();
    std::vector<int> reps(count, 1);
    if (!options.smoke)
        for (std::size_t k = 0; k < count; ++k) {
            const double once = Time(c.contenders[k], 1, out.data(), image.size());
            reps[k] = std::clamp(static_cast<int>(5e6 / (once * image.size())), 1, 10000);
        }

    std::vector<std::vector<double>> ns(count);
    for (int round = 0; round < options.rounds; ++round)
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = (i + round) % count;
            ns[k].push_back(Time(c.contenders[k], reps[k], out.data(), image.size()));
        }

    for (std::size_t k = 0; k < count; ++k) {
        std::vector<double> toFloor, toTextbook;
        for (int round = 0; round < options.rounds; ++round) {
            toFloor.push_back(ns[k][round] / ns[0][round]);
            toTextbook.push_back(ns[k][round] / ns[1][round]);
        }
        std::printf("| %s | %s | %.3f | %.3f | %.2f | %.2f |\n", label,
                    c.contenders[k].name.c_str(), Median(ns[k]),
                    *std::min_element(ns[k].begin(), ns[k].end()), Median(toFloor),
                    Median(toTextbook));
    }
    std::fflush(stdout);
    return true;
}

bool ParseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            options.smoke = true;
            options.rounds = 1;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::atoi(argv[++i]);
            if (options.rounds < 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::printf("usage: bench_dll [--smoke] [--rounds N]\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("QuelixMan.dll");
    if (dll == nullptr) {
        std::printf("cannot load QuelixMan.dll (error %lu)\n",
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    Exports x;
    if (!ResolveAll(dll, x)) return 1;
    char version[8] = {0};
    x.GetVersionNo(version);

    __builtin_cpu_init();
    std::printf("CPU: %s; AVX2: %s; AVX-512BW: %s\n", CpuModel().c_str(),
                __builtin_cpu_supports("avx2") ? "yes" : "no",
                __builtin_cpu_supports("avx512bw") ? "yes" : "no");
    std::printf(
        "QuelixMan.dll %s, kernel row %s; %d rounds; ns per sample (median, min over rounds); "
        "x floor, x textbook: medians of the per-round ratios\n\n",
        version, x.GetKernelRow(), options.rounds);
    std::printf("| image | contender | ns/sample | min | x floor | x textbook |\n");
    std::printf("|---|---|---|---|---|---|\n");

    const std::vector<int> sizes =
        options.smoke ? std::vector<int>{48, 96} : std::vector<int>{512, 2048, 4096};
    bool ok = true;
    for (int n : sizes)
        for (int kind : {qxbench::kPhantom, qxbench::kUniform}) ok &= RunCase(x, kind, n, options);
    FreeLibrary(dll);
    return ok ? 0 : 1;
}
