"""quelixman.kernel_row() names the library's row; QUELIXMAN_ROW forces one.

The library reads QUELIXMAN_ROW once, when it loads, so each forced row runs
in a fresh interpreter; all of them give the same bytes.
"""

import os
import subprocess
import sys

import quelixman

ROWS = ("portable", "sse2", "avx2", "avx512", "neon")

# Windows on a CT-like image large enough for every row's kernel, on both
# paths; prints the row and a digest of every output.
PROGRAM = """
import hashlib
import numpy as np
import quelixman
rng = np.random.default_rng(7)
samples = rng.integers(-1100, 3000, size=(512, 512), dtype=np.int16)
samples[::97, ::13] = rng.integers(-32768, 32767, size=samples[::97, ::13].shape)
digest = hashlib.sha256()
for level, width, bits in ((40, 400, 16), (0, 32767, 16), (40, 400, 12), (1000, 6000, 12)):
    digest.update(quelixman.window(samples, level, width, bits=bits).tobytes())
digest.update(quelixman.double_window(samples, 1500, 1000, 40, 400).tobytes())
print(quelixman.kernel_row(), digest.hexdigest())
"""


def run_with_row(row):
    env = dict(os.environ)
    env.pop("QUELIXMAN_ROW", None)
    if row is not None:
        env["QUELIXMAN_ROW"] = row
    done = subprocess.run([sys.executable, "-c", PROGRAM], env=env, capture_output=True,
                          text=True, check=True)
    name, digest = done.stdout.split()
    return name, digest


def test_kernel_row_names_a_row():
    assert quelixman.kernel_row() in ROWS


def test_every_forced_row_gives_the_same_bytes():
    best, expected = run_with_row(None)
    assert best in ROWS
    taken = set()
    for row in ROWS:
        name, digest = run_with_row(row)
        # A row this processor or build lacks is refused: the best one runs.
        assert name in (row, best), row
        assert digest == expected, f"QUELIXMAN_ROW={row} ran {name}"
        taken.add(name)
    assert "portable" in taken and best in taken


def test_a_name_that_is_no_row_leaves_the_best():
    assert run_with_row("no_such_row")[0] == run_with_row(None)[0]
