"""The nine functions in Python's conventions: the same results as the plug-ins' layout (the
golden file holds the bits), checked inputs with the plug-ins' messages, and arrays read in
place or converted without changing a bit."""
import subprocess
import sys
import threading

import numpy as np
import pytest

import tripletmex as tm

RNG = np.random.default_rng(7)
X = RNG.normal(size=(40, 5))
M = np.eye(5) + 0.1 * np.ones((5, 5))
T = np.array([[0, 1, 2], [3, 4, 5], [6, 7, 39], [10, 11, 12]])
BLOCK = np.column_stack([np.repeat(np.arange(40), 30), np.tile(np.repeat(np.arange(1, 4), 10), 40) % 40,
                         np.tile(np.arange(5, 15), 120) % 40])


def bits(a):
    return np.asarray(a, dtype=np.float64).tobytes()


def hinge(z):
    return np.where(z <= 0, 0.0, np.where(z < 1, z * z / 2, z - 0.5))


def test_the_loss_and_gradient_are_the_hinge_over_the_rows_of_the_table():
    # Against the definition, in NumPy's own order of sums: equal up to rounding only.
    def dist(u, v):
        e = u - v
        return e @ M @ e

    z = np.array([1 + dist(X[a], X[j]) - dist(X[a], X[l]) for a, j, l in T])
    assert tm.tripletloss(X, T, M) == pytest.approx(hinge(z).mean(), rel=1e-12)
    slope = np.clip(z, 0, 1)
    G = sum(s * (np.outer(X[a] - X[j], X[a] - X[j]) - np.outer(X[a] - X[l], X[a] - X[l]))
            for s, (a, j, l) in zip(slope, T)) / len(T)
    G_core, L = tm.tripletderivloss(X, T, M)
    np.testing.assert_allclose(G_core, G, rtol=1e-12, atol=1e-15)
    assert bits(tm.tripletderiv(X, T, M)) == bits(G_core)
    assert bits(L) == bits(tm.tripletloss(X, T, M))


def test_the_block_family_and_the_euclidean_family_agree_under_the_identity():
    G, L = tm.blockderivloss(X, BLOCK, np.eye(5))
    assert bits(tm.blockloss(X, BLOCK, np.eye(5))) == bits(L)
    W, L_w = tm.euclidweightsloss(X, BLOCK)
    L_s, S = tm.euclidlossslopes(X, BLOCK)
    assert W.shape == S.shape == (len(BLOCK),)
    assert bits(L_w) == bits(L_s) == bits(tm.euclidloss(X, BLOCK))
    assert L_w == pytest.approx(L, rel=1e-12)
    np.testing.assert_allclose(W / 2 / len(BLOCK), S, rtol=1e-12)


@pytest.mark.parametrize("table", [
    T, T.astype(np.int32), T.astype(np.uint16), T.astype(np.float64), np.asfortranarray(T), T[::1, :].copy()[:, [0, 1, 2]],
], ids=["int64", "int32", "uint16", "float64", "fortran", "copy"])
def test_every_integer_layout_of_a_table_gives_the_same_bits(table):
    assert bits(tm.tripletderivloss(X, table, M)[0]) == bits(tm.tripletderivloss(X, T, M)[0])


def test_points_and_metric_in_any_layout_give_the_same_bits():
    reference = tm.tripletderivloss(X, T, M)
    wide = np.zeros((40, 10))
    wide[:, ::2] = X
    strided = wide[:, ::2]
    assert not strided.flags.c_contiguous
    Mc = np.ascontiguousarray(M + np.triu(np.ones((5, 5))))  # not symmetric: the layout shows
    assert bits(tm.tripletderivloss(strided, T, Mc)[0]) == bits(tm.tripletderivloss(X, T, np.asfortranarray(Mc))[0])
    assert bits(tm.tripletderivloss(strided, T, M)[0]) == bits(reference[0])


def test_a_mean_over_no_triplets_is_nan():
    assert np.isnan(tm.tripletloss(X, np.zeros((0, 3), dtype=int), M))
    assert np.isnan(tm.tripletderiv(X, np.zeros((0, 3), dtype=int), M)).all()
    assert np.isnan(tm.blockloss(np.zeros((0, 5)), np.zeros((0, 3), dtype=int), M))


BAD_CALLS = [
    (tm.tripletloss, (X.astype(np.float32), T, M), TypeError, "Input array must be of type double."),
    (tm.tripletloss, (X.astype(complex), T, M), TypeError, "Input 1 must be a full real matrix."),
    (tm.tripletloss, (X[0], T, M), ValueError, "Input 1 must be a 2-D array, one point per row."),
    (tm.tripletloss, (X, T.T, M), ValueError, "Input 2 must be a (K, 3) array, one triplet per row."),
    (tm.tripletloss, (X, T.astype(bool), M), TypeError, "Input 2 must be an integer array of point numbers."),
    (tm.tripletloss, (X, T + 1, M), ValueError,
     "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (tm.tripletloss, (X, T - 1, M), ValueError,
     "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (tm.tripletloss, (X, T + 0.5, M), ValueError,
     "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (tm.tripletloss, (X, np.array([[0, 1, np.nan]]), M), ValueError,
     "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (tm.tripletloss, (X, T, M.astype(np.float32)), TypeError, "Input 3 must be a full real matrix of type double."),
    (tm.tripletloss, (X, T, np.eye(4)), ValueError,
     "Input 3 must be a d x d matrix, where d is the column count of input 1."),
    (tm.blockloss, (X, BLOCK[:-1], M), ValueError, "Input 2 must have at least 30 rows per row of input 1."),
    (tm.euclidloss, (X, np.where(np.arange(BLOCK.size).reshape(BLOCK.shape) == 5, 40, BLOCK)), ValueError,
     "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (tm.colsmallest, (np.ones((3, 2), dtype=np.int64), 1), TypeError, "Input array must be of type double."),
    (tm.colsmallest, (np.ones((3, 2)), []), ValueError, "Input 2 must be a nonempty, full, real numeric array."),
    (tm.colsmallest, (np.ones((3, 2)), "a"), ValueError, "Input 2 must be a nonempty, full, real numeric array."),
    (tm.colsmallest, (np.ones((3, 2)), np.nan), ValueError, "Input 2 must truncate to a count from 0 to 2^31 - 1."),
    (tm.colsmallest, (np.ones((3, 2)), -1), ValueError, "Input 2 must truncate to a count from 0 to 2^31 - 1."),
]


@pytest.mark.parametrize("function, args, error, message", BAD_CALLS)
def test_bad_input_raises_the_message(function, args, error, message):
    with pytest.raises(error) as raised:
        function(*args)
    assert str(raised.value) == message


def test_a_block_table_is_read_only_where_the_loops_read_it():
    # The anchors and the targets past the first of each group of ten are not read.
    unread = BLOCK.copy()
    unread[:, 0] = 10**9
    unread[1::10, 1] = -5
    assert bits(tm.blockloss(X, unread, M)) == bits(tm.blockloss(X, BLOCK, M))


# The integer conversion runs in vector lanes for numbers within 2^51 of zero, and one by one
# when a number is farther: each way every number outside 0 .. N - 1 where it is read is refused.
@pytest.mark.parametrize("number", [-1, 40, 2**51 - 1, 2**51, -2**51 - 1, 2**62, -2**63])
def test_a_point_number_out_of_range_is_refused_however_far(number):
    general, block = T.copy(), BLOCK.copy()
    general[2, 1] = number
    block[35, 2] = number
    with pytest.raises(ValueError):
        tm.tripletloss(X, general, M)
    with pytest.raises(ValueError):
        tm.euclidloss(X, block)


def test_far_numbers_where_a_block_table_is_not_read_change_nothing():
    unread = BLOCK.copy()
    unread[7, 0] = 2**62
    G, L = tm.blockderivloss(X, unread, M)
    G0, L0 = tm.blockderivloss(X, BLOCK, M)
    assert bits(G) == bits(G0) and bits(L) == bits(L0)


def test_colsmallest_selects_per_column_with_row_numbers_from_zero():
    A = np.array([[5, -1, np.nan], [2, -np.inf, 7], [5, 0, np.inf], [1, 3, -0.0]])
    B, I = tm.colsmallest(A, 3)
    assert bits(B) == bits(np.array([[1, -np.inf, -0.0], [2, -1, 7], [5, 0, np.inf]]))
    np.testing.assert_array_equal(I, [[3, 1, 3], [1, 0, 1], [2, 2, -1]])
    B, I = tm.colsmallest(A, 2.7)
    assert B.shape == I.shape == (2, 3)
    assert tm.colsmallest(A, 0)[0].shape == (0, 3)


def test_calls_on_several_python_threads_give_the_bits_of_one():
    expected = bits(tm.tripletderivloss(X, T, M)[0])
    results = [None] * 8

    def call(i):
        results[i] = bits(tm.tripletderivloss(X, T, M)[0])

    threads = [threading.Thread(target=call, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 8


def test_the_package_has_the_projects_version():
    from conftest import SOURCE

    assert tm.__version__ == (SOURCE / "VERSION").read_text().splitlines()[0].strip()


def test_other_python_threads_run_while_the_core_computes(monkeypatch):
    # A call of a few tenths of a second on one thread: with the GIL held through it, a thread
    # that ticks every millisecond could tick at most once or twice while it runs.
    monkeypatch.setenv("TRIPLETMEX_NUM_THREADS", "1")
    rng = np.random.default_rng(3)
    points = rng.normal(size=(4000, 96))
    table = rng.integers(0, 4000, size=(200000, 3))
    ticks, stop = [], threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        before = len(ticks)
        tm.tripletderivloss(points, table, np.eye(96))
        during = len(ticks) - before
    finally:
        stop.set()
        thread.join()
    assert during >= 10


def test_a_prepared_table_gives_every_function_the_bits_of_the_array():
    general, block = tm.TripletTable(T, 40), tm.TripletTable(BLOCK, 40, block=True)
    assert (len(general), general.n_points, general.block, len(block), block.block) == (4, 40, False, 1200, True)
    for f, table, prepared, args in [(tm.tripletderivloss, T, general, (M,)), (tm.tripletloss, T, general, (M,)),
                                     (tm.blockderivloss, BLOCK, block, (M,)), (tm.euclidweightsloss, BLOCK, block, ()),
                                     (tm.euclidlossslopes, BLOCK, block, ())]:
        expected, got = f(X, table, *args), f(X, prepared, *args)
        expected, got = (expected, got) if isinstance(expected, tuple) else ((expected,), (got,))
        assert [bits(e) for e in expected] == [bits(g) for g in got], f.__name__
    fitted = tm.MetricLearner(max_iter=3, holdout=0).fit(X, triplets=general)
    assert bits(fitted.metric_) == bits(tm.MetricLearner(max_iter=3, holdout=0).fit(X, triplets=T).metric_)


@pytest.mark.parametrize("call, message", [
    (lambda: tm.TripletTable(T + 40, 40), "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1."),
    (lambda: tm.TripletTable(T, -1), "n_points must be from 0 to 2^31 - 1."),
    (lambda: tm.tripletloss(X[:39], tm.TripletTable(T, 40), M),
     "Input 2 was prepared for another count of points than the rows of input 1."),
    (lambda: tm.blockloss(X, tm.TripletTable(T, 40), M),
     "Input 2 was prepared as a table of the other kind (general or block)."),
    (lambda: tm.tripletloss(X, tm.TripletTable(BLOCK, 40, block=True), M),
     "Input 2 was prepared as a table of the other kind (general or block)."),
])
def test_a_prepared_table_is_checked_when_made_and_when_used(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_hostile_inputs_raise_instead_of_reading_out_of_bounds():
    wide = np.zeros((1, 46341))  # d * d is past 2^31 - 1: the loops' offsets would overflow
    huge_M = np.broadcast_to(np.zeros(1), (46341, 46341))
    with pytest.raises(ValueError, match="Input 1 must be small enough for 32-bit element offsets."):
        tm.tripletloss(wide, np.zeros((0, 3), dtype=int), huge_M)
    with pytest.raises(ValueError, match="Input 2 must be a nonempty, full, real numeric array."):
        tm.colsmallest(np.ones((3, 2)), True)


MEMORY_LIMIT = """
import resource, sys
import numpy as np
import tripletmex as tm
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
big = np.broadcast_to(np.zeros(1), (30000, 30000))  # no memory of its own; its copy needs 7 GB
calls = [lambda: tm.euclidloss(big, np.zeros((0, 3), dtype=int)), lambda: tm.colsmallest(big, 1),
         lambda: tm.tripletloss(np.zeros((2, 30000)), np.zeros((0, 3), dtype=int), big)]
for call in calls:
    try:
        call()
    except MemoryError:
        print("MemoryError")
"""


def test_an_input_that_cannot_be_copied_raises_memory_error(tmp_path):
    done = subprocess.run([sys.executable, "-c", MEMORY_LIMIT], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError"] * 3


DAEMON = """
import subprocess
import sys
import threading
import numpy as np
from tripletmex import MetricLearner
rng = np.random.default_rng(0)
X, y = rng.normal(size=(20000, 30)), rng.integers(0, 5, 20000)
threading.Thread(target=lambda: MetricLearner(max_iter=1000, tol=0, callback=lambda p: None).fit(X, y),
                 daemon=True).start()
threading.Event().wait(0.5)
print("exiting")
"""


def test_the_interpreter_exits_cleanly_while_a_daemon_thread_fits(tmp_path):
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", DAEMON], capture_output=True, text=True, cwd=tmp_path,
                              timeout=120)
        assert (done.returncode, done.stdout.strip()) == (0, "exiting"), done.stderr
