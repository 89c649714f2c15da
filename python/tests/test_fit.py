"""MetricLearner is learnmetric: the same fit entry, the same bits. Held to the wine fit's
recorded digest (the Octave suite's), and to Octave's learnmetric on fits of every form; the
callback sees and stops a fit; Ctrl-C stops one and leaves the process usable."""
import hashlib
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from conftest import SOURCE
from tripletmex import MetricKNeighborsClassifier, MetricLearner


def matlab_bytes(a):
    """The bytes of an array as MATLAB stores it (column-major, doubles)."""
    return np.asarray(a, dtype=np.float64).tobytes(order="F")


def matlab_targets(learner):
    """info.targets: 3 x N point numbers from 1, 0 for a held-out point."""
    return (learner.targets_ + 1).astype(np.float64).T


def test_the_wine_fit_digests_to_the_recorded_bits(wine):
    X, y, train, _ = wine
    learner = MetricLearner(max_iter=15, refresh=3).fit(X[train], y[train])
    h = learner.history_
    parts = [learner.metric_, learner.init_metric_, matlab_targets(learner), h["objective"], h["loss"], h["step"],
             h["accepted"], h["refreshed"], h["holdout_error"], learner.best_iteration_]
    digest = hashlib.md5("".join(matlab_bytes(p).hex() for p in parts).encode()).hexdigest()
    expected = (SOURCE / "tests" / "octave" / "toolbox" / "fit_bits.txt").read_text().strip()
    assert digest == expected


def line_triplets():
    """Ten points of a line and a second coordinate, with every triplet the line orders."""
    x = np.arange(10)
    P = np.column_stack([x, (7 * x + 3) % 11]).astype(np.float64)
    a, j, l = np.meshgrid(x, x, x, indexing="ij")
    keep = (np.abs(a - j) < np.abs(a - l)) & (a != j)
    # Octave's ndgrid order: the first index varies fastest.
    order = np.argsort(np.ravel_multi_index((l[keep], j[keep], a[keep]), (10, 10, 10)), kind="stable")
    T = np.column_stack([a[keep], j[keep], l[keep]])[order]
    return P, T


# name: (points, Octave's call of learnmetric, MetricLearner's parameters)
CASES = {
    "wine_default": ("wine", "", {}),
    "wine_no_holdout": ("wine", ", 'Holdout', 0, 'MaxIter', 12", {"holdout": 0, "max_iter": 12}),
    "wine_holdout_0.1": ("wine", ", 'Holdout', 0.1, 'MaxIter', 12", {"holdout": 0.1, "max_iter": 12}),
    "wine_rank_2": ("wine", ", 'Rank', 2, 'MaxIter', 10", {"n_components": 2, "max_iter": 10}),
    "wine_given_M0_rank_3": ("wine", ", 'M0', M0, 'Rank', 3, 'MaxIter', 8", {"init": "M0", "n_components": 3,
                                                                            "max_iter": 8}),
    "wine_tolerance": ("wine", ", 'Tolerance', 0.05, 'MaxIter', 200, 'Holdout', 0",
                       {"tol": 0.05, "max_iter": 200, "holdout": 0}),
    "digits_default": ("digits", "", {}),
    "line_triplets": ("line", ", 'MaxIter', 30", {"max_iter": 30}),
    "line_triplets_rank_1": ("line", ", 'MaxIter', 20, 'Rank', 1", {"max_iter": 20, "n_components": 1}),
    "wine_neighbourhood": ("wine", ", 'Objective', 'neighbourhood', 'Holdout', 0.2, 'MaxIter', 12",
                           {"objective": "neighbourhood", "holdout": 0.2, "max_iter": 12}),
    "digits_neighbourhood_rank_2": ("digits", ", 'Objective', 'neighbourhood', 'Rank', 2, 'MaxIter', 6",
                                    {"objective": "neighbourhood", "n_components": 2, "max_iter": 6}),
}
FIELDS = ("M", "L", "M0", "objective", "loss", "holdout_error", "best")


@pytest.fixture(scope="module")
def octave_fits(octave, tmp_path_factory):
    """Every case fitted by learnmetric in Octave: the bytes of M and of info's fields."""
    lines = []
    for name, (data, options, _) in CASES.items():
        second = "T" if data == "line" else "y"
        points = {"wine": "W", "digits": "D", "line": "P"}[data]
        lines.append(f"[M, info] = learnmetric({points}, {second}{options}); show('{name}', M, info);")
    script = textwrap.dedent("""\
        [W, yw] = read_data('{examples}', 'wine');
        [train, ~] = split_two_to_one(yw, 20240917);
        W = W(:, train); y = yw(train);
        M0 = diag(1 ./ (1:size(W, 1))) + 0.01 * ones(size(W, 1));
        [D, yd] = read_data('{examples}', 'digits');
        D = D(:, 1:3:600);
        x = 0:9; P = [x; mod(7 * x + 3, 11)]; [a, j, l] = ndgrid(1:10);
        keep = abs(x(a) - x(j)) < abs(x(a) - x(l)) & a ~= j;
        T = [a(keep), j(keep), l(keep)]';
        hex = @(v) sprintf('%02x', typecast(double(v(:))', 'uint8'));
        show = @(name, M, info) printf('%s M %s\\n%s L %s\\n%s M0 %s\\n%s objective %s\\n%s loss %s\\n%s holdout_error %s\\n%s best %s\\n', ...
            name, hex(M), name, hex(info.L), name, hex(info.M0), name, hex(info.objective), name, hex(info.loss), ...
            name, hex(info.holdout_error), name, hex(info.best));
        """).format(examples=SOURCE / "examples")
    # The digits case fits the even... every third of the first 600 samples, as the Octave suite's.
    script = script.replace("D = D(:, 1:3:600);", "D = D(:, 1:3:600); yd = yd(1:3:600);")
    script = script.replace("learnmetric(D, y", "learnmetric(D, yd")
    code = script + "\n".join(lines).replace("learnmetric(D, y", "learnmetric(D, yd")
    out = octave.run(code, cwd=tmp_path_factory.mktemp("octave"))
    fits = {}
    for line in out.splitlines():
        parts = line.split(" ")
        if len(parts) in (2, 3) and parts[0] in CASES:
            fits[(parts[0], parts[1])] = parts[2] if len(parts) == 3 else ""
    return fits


@pytest.mark.parametrize("name", CASES)
def test_metric_learner_fits_what_learnmetric_fits(name, octave_fits, wine, digits):
    data, _, parameters = CASES[name]
    X, y, train, _ = wine
    parameters = dict(parameters)
    if data == "wine":
        points, labels = X[train], y[train]
        if parameters.get("init") == "M0":
            d = points.shape[1]
            parameters["init"] = np.diag(1.0 / np.arange(1, d + 1)) + 0.01 * np.ones((d, d))
        learner = MetricLearner(**parameters).fit(points, labels)
    elif data == "digits":
        D, yd = digits
        learner = MetricLearner(**parameters).fit(D[0:600:3], yd[0:600:3])
    else:
        P, T = line_triplets()
        learner = MetricLearner(**parameters).fit(P, triplets=T)
    assert learner.minimised_ == ("neighbourhood" if "objective" in parameters else "triplets")
    h = learner.history_
    mine = {"M": learner.metric_, "L": learner.components_, "M0": learner.init_metric_,
            "objective": h["objective"], "loss": h["loss"], "holdout_error": h["holdout_error"],
            "best": learner.best_iteration_}
    for field in FIELDS:
        assert matlab_bytes(mine[field]).hex() == octave_fits[(name, field)], f"{name}: {field} differs"


def test_the_callback_sees_every_iteration_and_may_stop_the_fit(wine):
    X, y, train, _ = wine
    seen = []

    def callback(progress):
        seen.append((progress["iteration"], progress["metric"].copy(), progress["objective"]))
        return progress["iteration"] == 4

    learner = MetricLearner(max_iter=20, holdout=0, callback=callback).fit(X[train], y[train])
    assert [s[0] for s in seen] == [0, 1, 2, 3, 4]
    assert learner.stop_ == "callback" and learner.n_iter_ == 4
    assert matlab_bytes(seen[-1][1]) == matlab_bytes(learner.metric_)
    assert [s[2] for s in seen] == list(learner.history_["objective"])
    # The same fit run to 4 iterations gives the same bits.
    same = MetricLearner(max_iter=4, holdout=0).fit(X[train], y[train])
    assert matlab_bytes(same.metric_) == matlab_bytes(learner.metric_)


def test_an_error_in_the_callback_stops_the_fit_and_is_raised(wine):
    X, y, train, _ = wine

    def callback(progress):
        if progress["iteration"] == 2:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        MetricLearner(callback=callback).fit(X[train], y[train])


CTRL_C = textwrap.dedent("""\
    import os, signal, threading, time
    import numpy as np
    from tripletmex import MetricLearner
    rng = np.random.default_rng(1)
    X = rng.normal(size=(30000, 40)); y = rng.integers(0, 10, size=30000)
    started = []
    def callback(progress):
        if not started:
            started.append(1)
            threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        MetricLearner(max_iter=10000, tol=0, callback=callback).fit(X, y)
        print("not interrupted")
    except KeyboardInterrupt:
        print("interrupted")
    small = MetricLearner(max_iter=3).fit(X[:200], y[:200])
    print("usable", small.n_iter_)
    """)


def test_ctrl_c_stops_a_fit_with_keyboard_interrupt_and_leaves_python_usable(tmp_path):
    done = subprocess.run([sys.executable, "-c", CTRL_C], capture_output=True, text=True, timeout=240,
                          cwd=tmp_path)
    assert done.stdout.split() == ["interrupted", "usable", "3"], done.stderr


@pytest.mark.parametrize("classes", [
    [0] * 12,                      # one class
    [0] * 8 + [1] * 3 + [2],       # classes of fewer than 4 points
    [-1] + [0] * 5 + [1] * 6,      # a negative number
    [0] * 6 + [12] * 6,            # a number past the points
], ids=["one class", "small classes", "negative", "too large"])
def test_the_extension_checks_the_class_numbers_it_is_given(classes):
    from tripletmex import _core

    X = np.arange(24.0).reshape(12, 2)
    assert _core.fit(X, np.array([0] * 6 + [1] * 6, np.int32), None, None, 1, 1, 0.0, 0.0, 2, None)["iterations"] == 1
    with pytest.raises(ValueError):
        _core.fit(X, np.array(classes, np.int32), None, None, 1, 1, 0.0, 0.0, 2, None)


def test_a_true_value_stops_the_fit_and_a_search_inside_the_callback_leaves_it_alone(wine):
    X, y, train, _ = wine
    knn = MetricKNeighborsClassifier().fit(X[train], y[train])
    seen = []

    def callback(progress):
        seen.append(knn.kneighbors(X[:5])[1].copy())  # a search inside the fit's report
        return np.bool_(progress["iteration"] == 3)

    learner = MetricLearner(holdout=0, callback=callback).fit(X[train], y[train])
    assert learner.stop_ == "callback" and learner.n_iter_ == 3 and len(seen) == 4
    plain = MetricLearner(holdout=0, max_iter=3).fit(X[train], y[train])
    assert matlab_bytes(plain.metric_) == matlab_bytes(learner.metric_)


def test_the_extension_refuses_class_numbers_that_would_wrap_and_starts_it_cannot_take():
    from tripletmex import _core

    X = np.arange(24.0).reshape(12, 2)
    fine = np.array([0] * 6 + [1] * 6)
    with pytest.raises(ValueError):
        _core.fit(X, np.where(fine == 1, 2**32 + 1, 0), None, None, 1, 1, 0.0, 0.0, 2, None)
    with pytest.raises(TypeError):
        _core.fit(X, fine + 0.5, None, None, 1, 1, 0.0, 0.0, 2, None)
    for start in (np.zeros((2, 2)), np.array([[1.0, 0.5], [0.0, 1.0]]), np.array([[np.nan, 0], [0, 1]])):
        with pytest.raises(ValueError, match="M0 must be"):
            _core.fit(X, fine, None, np.asfortranarray(start), 1, 1, 0.0, 0.0, 2, None)
    with pytest.raises(ValueError, match="tol must be a finite number"):
        MetricLearner(tol=np.inf).fit(X, fine)
