"""Fixtures of the Python suite: the shared data of the examples, and the builds of the C++ and
Octave suites that some tests compare with (TRIPLETMEX_BUILD_DIR, the CMake build folder, which
make test-python sets; without it those tests are skipped)."""
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"


def read_data(name):
    """X (N, d) and y (N,) of examples/data/NAME.csv: one sample per line, the label last."""
    data = np.loadtxt(EXAMPLES / "data" / f"{name}.csv", delimiter=",", ndmin=2)
    return np.ascontiguousarray(data[:, :-1]), data[:, -1]


def lcg_stream(seed, n):
    """examples/lcg_stream.m: n numbers in (0, 1) of the Park-Miller generator."""
    r = np.empty(n)
    state = seed
    for i in range(n):
        state = (16807 * state) % 2147483647
        r[i] = state / 2147483647
    return r


def split_two_to_one(y, seed):
    """examples/split_two_to_one.m, 0-based: every third point of each class by a key order is
    a test point."""
    key = lcg_stream(seed, y.size)
    is_test = np.zeros(y.size, dtype=bool)
    for c in np.unique(y):
        members = np.flatnonzero(y == c)
        order = np.argsort(key[members], kind="stable")
        is_test[members[order[2::3]]] = True
    return np.flatnonzero(~is_test), np.flatnonzero(is_test)


@pytest.fixture(scope="session")
def wine():
    X, y = read_data("wine")
    train, test = split_two_to_one(y, 20240917)
    return X, y, train, test


@pytest.fixture(scope="session")
def digits():
    return read_data("digits")


@pytest.fixture(scope="session")
def build_dir():
    path = os.environ.get("TRIPLETMEX_BUILD_DIR")
    if not path:
        pytest.skip("TRIPLETMEX_BUILD_DIR (the CMake build) is not set")
    return pathlib.Path(path)


class Octave:
    """octave-cli with the Octave builds of the plug-ins and the examples on its path."""

    def __init__(self, plugin_dir):
        self.plugin_dir = plugin_dir

    def run(self, code, cwd):
        script = f"addpath('{self.plugin_dir}'); addpath('{EXAMPLES}'); {code}"
        env = dict(os.environ, OCTAVE_HISTFILE="/dev/null")
        done = subprocess.run(
            ["octave-cli", "--norc", "--no-history", "--quiet", "--eval", script],
            cwd=cwd, env=env, capture_output=True, text=True, timeout=240,
        )
        assert done.returncode == 0, done.stderr + done.stdout
        return done.stdout


@pytest.fixture(scope="session")
def octave(build_dir):
    plugin_dir = build_dir / "octave"
    # With the build named, its Octave builds must be there: a missing one is a failure.
    assert shutil.which("octave-cli") is not None, "octave-cli is not installed"
    assert (plugin_dir / "learnmetric.m").exists(), f"no Octave builds in {plugin_dir}"
    return Octave(plugin_dir)
