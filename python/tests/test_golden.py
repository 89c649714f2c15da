"""The golden file of the C++ and Octave suites holds the Python functions too: every golden
case, replayed through the Python front, digests to the recorded outputs, with the loops this
processor runs best, with each target forced, and on several thread counts. Each replay runs in
a process of its own, since the target is chosen once per process."""
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE

TARGETS = re.findall(r"^LOOP_TARGET\((\w+),", (SOURCE / "core" / "loop_target_table.h").read_text(), re.M)
VARIANTS = [{}, {"TRIPLETMEX_NUM_THREADS": "1"}, {"TRIPLETMEX_NUM_THREADS": "3"}, {"TRIPLETMEX_NUM_THREADS": "7"}]
VARIANTS += [{"TRIPLETMEX_TARGET": name} for name in ["reference"] + TARGETS]


@pytest.fixture(scope="module")
def golden_inputs(build_dir, tmp_path_factory):
    path = tmp_path_factory.mktemp("golden") / "inputs.bin"
    subprocess.run([str(build_dir / "tests" / "octave" / "write_golden_inputs"), str(path)], check=True,
                   capture_output=True)
    return path


def _name(environment):
    return ",".join(f"{k}={v}" for k, v in environment.items()) or "best"


@pytest.mark.parametrize("environment", VARIANTS, ids=_name)
def test_golden_cases_digest_to_the_golden_file(environment, golden_inputs, build_dir, tmp_path):
    outputs = tmp_path / "outputs.bin"
    replay = f"import golden_calls; print(golden_calls.replay({str(golden_inputs)!r}, {str(outputs)!r}))"
    env = dict(os.environ, **environment)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(__file__), env.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, "-c", replay], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) > 0
    checked = subprocess.run(
        [str(build_dir / "tests" / "octave" / "check_golden_outputs"),
         str(SOURCE / "tests" / "golden" / "digests.txt"), str(outputs)],
        capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
