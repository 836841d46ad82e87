"""The native round(x, 2) of the core against the built-in."""

import math
import os
import pathlib
import shutil
import subprocess

import pytest
from hypothesis import example, given, settings, strategies as st

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.fixture(scope="module")
def native_round(tmp_path_factory):
    compiler = os.environ.get("CXX") or next(
        (c for c in ("c++", "g++", "clang++") if shutil.which(c)), None)
    if compiler is None:
        pytest.skip("needs a C++ compiler")
    program = tmp_path_factory.mktemp("round") / "round_check"
    subprocess.run([compiler, "-std=c++20", "-O2", f"-I{ROOT / 'core'}",
                    str(ROOT / "tests" / "round_check.cpp"), "-o", str(program)], check=True)
    with subprocess.Popen([str(program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True) as process:
        def rounded(x):
            process.stdin.write(x.hex() + "\n")
            process.stdin.flush()
            return float.fromhex(process.stdout.readline())
        yield rounded
        process.stdin.close()


def same(a, b):
    return ((math.isnan(a) and math.isnan(b))
            or (a == b and math.copysign(1, a) == math.copysign(1, b)))


@settings(max_examples=2000, deadline=None)
@given(st.one_of(st.floats(), st.floats(-1e6, 1e6), st.floats(-1, 1),
                 st.integers(-10**9, 10**9).map(lambda n: n / 200),   # every half hundredth
                 st.integers(-2**52, 2**52).map(lambda n: n * 2.0**-8)))
@example(0.125)
@example(2.675)
@example(1.005)
@example(-2.675)
@example(0.005)
@example(-0.004)
@example(-0.0)
@example(5e-324)
@example(2.0**52 - 0.5)
@example(2.0**51 + 0.015625)
@example(1e300)
def test_native_round_is_the_builtin(native_round, x):
    assert same(native_round(x), round(x, 2))
