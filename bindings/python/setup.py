"""Builds quelixman._quelixman with the repository's CMake build.

The library's sources are listed once, in CMake: build_ext configures the
repository root (../..), builds only the extension's target and copies the
extension, libquelixman.so.1 and the decoder worker quelix-decoder, which it
finds beside itself, into the package.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(QuelixMan VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release",
             "-DQX_BUILD_TESTS=OFF", "-DQX_BUILD_BENCH=OFF",
             # The renderer's part of the package links the tool's display core.
             "-DQX_BUILD_TOOLS=ON", "-DQX_BUILD_PYTHON=ON",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "quelixman_python",
             "-j", str(os.cpu_count() or 1)],
            check=True)
        staged = build_dir / "bindings" / "python" / "quelixman"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        extension = next(staged.glob("_quelixman*.so"))
        shutil.copy2(extension, target)
        shutil.copy2(staged / "libquelixman.so.1", target.parent / "libquelixman.so.1")
        # The decoder worker that untrusted frames are decoded in.
        shutil.copy2(staged / "quelix-decoder", target.parent / "quelix-decoder")


setup(
    version=project_version(),
    packages=["quelixman"],
    package_data={"quelixman": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("quelixman._quelixman", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
