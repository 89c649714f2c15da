"""The README's Python quick start runs as written and learns: the error under M is well below
the Euclidean one."""
import re

import numpy as np

from conftest import SOURCE


def test_the_quick_start_runs_as_written(capsys):
    text = (SOURCE / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks, "no python block in the README"
    exec(compile(blocks[0], "README.md", "exec"), {})
    euclidean, learned = (float(v) for v in capsys.readouterr().out.split())
    assert learned < euclidean / 5
