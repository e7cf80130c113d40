"""Builds the jexo module: libjexo from the repository's own sources, through
its CMake build (so the library's file list and compile settings are the
ones of CMakeLists.txt), linked statically into one extension on the limited
API, which serves every CPython from 3.11 on."""
import os
import re
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
VERSION = re.search(r'#define JEXO_VERSION_STRING "([^"]+)"',
                    (ROOT / "include" / "jexo.h").read_text()).group(1)


class BuildWithLibjexo(build_ext):
    """Builds the static libjexo with CMake before the extension links it."""

    def run(self):
        cmake_dir = Path(self.build_temp).resolve() / "libjexo"
        # The project's own build type and flags: the vector kernels carry
        # their targets as function attributes, so they need none of their own.
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(cmake_dir), "-DJEXODEC_TESTS=OFF", "-DJEXODEC_BENCH=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(cmake_dir), "--target", "jexo", "-j",
                        str(os.cpu_count() or 2)], check=True)
        for ext in self.extensions:
            ext.extra_objects.append(str(cmake_dir / "libjexo.a"))
        self.force = True  # relink whenever the library may have changed
        super().run()


setup(
    name="jexo",
    version=VERSION,
    description="Python bindings of libjexo, the Jexo decoder and encoder",
    license="MIT",
    python_requires=">=3.11",
    packages=["jexo"],
    package_data={"jexo": ["py.typed", "*.pyi"]},
    ext_modules=[Extension(
        "jexo._jexo",
        sources=["src/jexomodule.c"],
        include_dirs=[str(ROOT / "include")],
        define_macros=[("Py_LIMITED_API", "0x030B0000")],
        py_limited_api=True,
        # The C++ runtime goes in too, so the module needs nothing beside
        # itself; the library's own symbols stay inside it.
        extra_link_args=["-static-libstdc++", "-static-libgcc", "-Wl,--exclude-libs,ALL"],
        language="c++",
    )],
    cmdclass={"build_ext": BuildWithLibjexo},
    options={"bdist_wheel": {"py_limited_api": "cp311"}},
)
