"""The ramp rule in plain NumPy integers, independent of the library."""

import numpy as np

DOMAIN_12 = (-2000, 4000)


def lower_edge(level, width):
    """lo = floor(level - width / 2), through integer floor division."""
    return (2 * level - width) // 2


def single(samples, level, width):
    """0 up to lo, floor(255 k / W + 1/2) for k = s - lo in 1..W, 255 above."""
    k = np.clip(np.asarray(samples, dtype=np.int64) - lower_edge(level, width), 0, width)
    return ((510 * k + width) // (2 * width)).astype(np.uint8)


def single12(samples, level, width):
    """The 12-bit path: samples clamped into its domain first."""
    return single(np.clip(samples, *DOMAIN_12), level, width)


def double12(samples, level1, width1, level2, width2):
    """The lower window (2) up to its top edge, the upper window (1) above;
    the gap between them is the upper ramp's black."""
    s = np.clip(samples, *DOMAIN_12)
    top_of_lower = lower_edge(level2, width2) + width2
    return np.where(s <= top_of_lower, single(s, level2, width2), single(s, level1, width1))


def samples(shape, seed=0):
    """Random samples over both paths' domains with the int16 extremes in."""
    rng = np.random.default_rng(seed)
    values = rng.integers(-2600, 4600, size=shape).astype(np.int16)
    flat = values.reshape(-1)
    flat[: min(flat.size, 4)] = [-32768, 32767, -2001, 4001][: min(flat.size, 4)]
    return values


def single_over_int16(level, width):
    """single() of every int16 value in order, built piecewise (black, the
    ramp, white): cheap enough to check thousands of windows."""
    first = -32768
    lo = lower_edge(level, width)
    inside = np.clip(lo + 1 - first, 0, 65536)      # index of the first sample inside
    above = np.clip(lo + width + 1 - first, 0, 65536)  # index of the first one above
    pixels = np.empty(65536, dtype=np.uint8)
    pixels[:inside] = 0
    pixels[above:] = 255
    k = np.arange(inside + first - lo, above + first - lo, dtype=np.int64)
    pixels[inside:above] = (510 * k + width) // (2 * width)
    return pixels
