"""Fixtures of the Python suite: the shared data of the examples, and the builds of the C++ and
Octave suites that some tests compare with (TRIPLETMEX_BUILD_DIR, the CMake build folder, which
make test-python sets; without it those tests are skipped)."""
import os
import pathlib
import runpy
import shutil
import subprocess
import sys
import types

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"


def load_example(name):
    """examples/NAME.py as a namespace of its globals; examples/ goes on the path, since the
    examples import each other."""
    if str(EXAMPLES) not in sys.path:
        sys.path.insert(0, str(EXAMPLES))
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLES / f"{name}.py"), run_name=f"{name}_example"))


# examples/learn_metric.py, whose data readers and split the tests share.
EXAMPLE = load_example("learn_metric")
read_data = EXAMPLE.read_data
split_two_to_one = EXAMPLE.split_two_to_one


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
