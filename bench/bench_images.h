// The benchmarks' test images, n x n samples: a CT-like phantom and uniform
// random int16. Shared by the Google Benchmark programs and the DLL's timing
// host so that both time the same samples.
#ifndef QUELIXMAN_BENCH_IMAGES_H
#define QUELIXMAN_BENCH_IMAGES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace qxbench {

enum Kind { kPhantom = 0, kUniform = 1 };

// Air -1000 around an elliptic body of soft tissue 40 (noise sigma 20) with
// a bone rim 1000.
inline std::vector<int16_t> Phantom(int n) {
    std::vector<int16_t> img(static_cast<std::size_t>(n) * n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 20.0);
    const double c = (n - 1) / 2.0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = (x - c) / (0.45 * n);
            const double dy = (y - c) / (0.35 * n);
            const double r = std::sqrt(dx * dx + dy * dy);
            double v = -1000.0;
            if (r < 0.93)
                v = 40.0 + noise(rng);
            else if (r < 1.0)
                v = 1000.0 + noise(rng);
            img[static_cast<std::size_t>(y) * n + x] = static_cast<int16_t>(std::lround(v));
        }
    }
    return img;
}

inline std::vector<int16_t> Uniform(int n) {
    std::vector<int16_t> img(static_cast<std::size_t>(n) * n);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> dist(INT16_MIN, INT16_MAX);
    for (auto &v : img) v = static_cast<int16_t>(dist(rng));
    return img;
}

inline std::vector<int16_t> MakeImage(int kind, int n) {
    return kind == kPhantom ? Phantom(n) : Uniform(n);
}

}  // namespace qxbench

#endif  // QUELIXMAN_BENCH_IMAGES_H
