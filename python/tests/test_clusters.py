"""Several metrics, one per cluster of the training points (MetricLearner(n_clusters=K)): on two
groups that need different metrics the clusters are the groups, each metric weights its group's
informative feature, and the classifier under them errs less than under the single metric. The
classifier is the replay by hand (nearest centre, then the plain classifier under that cluster's
metric), bit for bit; one metric gives the bits it always gave; the thread count changes none."""
import hashlib
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy.io import loadmat

import tripletmex
from tripletmex import MetricKNeighborsClassifier, MetricLearner, _core
from conftest import EXAMPLES


def two_groups(n, seed):
    """Two groups of 2n points of classes 0 and 1 (n each): group A parts its classes along
    feature 0, with wide noise on feature 1; group B the other way round; the groups 30 apart on
    feature 2. Returns X (4n, 3), the classes and the group of every point."""
    rng = np.random.default_rng(seed)
    count = 4 * n
    classes = np.tile(np.repeat([0, 1], n), 2)
    group = np.repeat([0, 1], 2 * n)
    a = group == 0
    X = np.empty((count, 3))
    X[:, 0] = np.where(a, classes + rng.normal(0, 0.15, count), rng.normal(0, 4.0, count))
    X[:, 1] = np.where(a, rng.normal(0, 4.0, count), classes + rng.normal(0, 0.15, count))
    X[:, 2] = 30.0 * group + rng.normal(0, 0.3, count)
    return X, classes, group


@pytest.fixture(scope="module")
def groups():
    X, y, group = two_groups(40, 1)
    fresh = two_groups(100, 2)
    return X, y, group, fresh


def test_two_clusters_are_the_groups_and_weight_their_own_feature(groups):
    X, y, group, (Xf, yf, group_f) = groups
    single = MetricLearner().fit(X, y)
    model = MetricLearner(n_clusters=2).fit(X, y)
    assert model.metrics_.shape == (2, 3, 3)
    assert model.cluster_centers_.shape == (2, 3)
    assert model.clusters_.dtype == np.int64 and model.clusters_.shape == (160,)
    assert model.cluster_iterations_.shape == (2,) and np.all(model.cluster_iterations_ > 0)
    # The clusters are the groups (in either numbering), for the training points and fresh ones.
    of_a = model.clusters_[0]
    np.testing.assert_array_equal(model.clusters_ == of_a, group == 0)
    np.testing.assert_array_equal(model.predict_cluster(Xf) == of_a, group_f == 0)
    # Group A's metric weights feature 0 over feature 1, group B's the other way round.
    M_a, M_b = model.metrics_[of_a], model.metrics_[1 - of_a]
    assert M_a[0, 0] > 20 * M_a[1, 1]
    assert M_b[1, 1] > 20 * M_b[0, 0]
    for M in model.metrics_:
        np.testing.assert_array_equal(M, M.T)
        assert np.linalg.eigvalsh(M).min() > -1e-12 * np.abs(M).max()
    # On fresh points the metrics of the clusters err less than the single one.
    single_error = np.mean(MetricKNeighborsClassifier(metric=single).fit(X, y).predict(Xf) != yf)
    model_error = np.mean(MetricKNeighborsClassifier(metric=model).fit(X, y).predict(Xf) != yf)
    assert model_error < single_error
    assert model_error <= 0.02 < 0.08 <= single_error


def test_one_cluster_gives_the_single_metric_and_several_keep_its_bits(groups, wine):
    X, y, _, (Xf, _, _) = groups
    Xw, yw, train, _ = wine
    for points, labels in ((X, y), (Xw[train], yw[train])):
        plain = MetricLearner(max_iter=8).fit(points, labels)
        one = MetricLearner(max_iter=8, n_clusters=1).fit(points, labels)
        several = MetricLearner(max_iter=8, n_clusters=3, cluster_rounds=1).fit(points, labels)
        for learner in (one, several):
            for name in ("metric_", "components_", "init_metric_", "targets_", "holdout_mask_"):
                assert getattr(learner, name).tobytes() == getattr(plain, name).tobytes(), name
            for name, values in plain.history_.items():
                assert learner.history_[name].tobytes() == values.tobytes(), name
            assert (learner.n_iter_, learner.best_iteration_, learner.stop_) == \
                (plain.n_iter_, plain.best_iteration_, plain.stop_)
        assert not any(hasattr(one, name) for name in ("metrics_", "cluster_centers_", "clusters_",
                                                       "cluster_iterations_"))
    # A refit with one cluster leaves nothing of the fit of several; its clusters are all 0.
    several.set_params(n_clusters=1).fit(X, y)
    assert not hasattr(several, "metrics_")
    np.testing.assert_array_equal(several.predict_cluster(Xf), np.zeros(len(Xf), dtype=np.int64))
    # The classifier on a learner of one metric is the classifier on its matrix.
    on_learner = MetricKNeighborsClassifier(metric=several).fit(X, y)
    on_matrix = MetricKNeighborsClassifier(metric=several.metric_).fit(X, y)
    assert on_learner.predict_proba(Xf).tobytes() == on_matrix.predict_proba(Xf).tobytes()
    assert on_learner.kneighbors(None)[0].tobytes() == on_matrix.kneighbors(None)[0].tobytes()


def clusters_by_hand(L, centres, Q):
    """The nearest centre of every row's Q L' in the fit's order of operations: each coordinate a
    sum over the features in index order, each squared distance a sum in index order, ties to
    the lower cluster."""
    Z = np.zeros((Q.shape[0], L.shape[0]))
    for s in range(L.shape[1]):
        Z += Q[:, s:s + 1] * L[:, s]
    distance = np.zeros((Q.shape[0], centres.shape[0]))
    for j in range(L.shape[0]):
        e = Z[:, j:j + 1] - centres[:, j]
        distance += e * e
    return np.argmin(distance, axis=1)


def replay_cases(groups, wine, digits):
    X, y, _, (Xf, _, _) = groups
    Xw, yw, train, test = wine
    Xd, yd = digits
    return {
        "groups_K2": (X, y, Xf, dict(n_clusters=2), 3),
        "wine_K3_one_round": (Xw[train], yw[train], Xw[test], dict(n_clusters=3, cluster_rounds=1, max_iter=10), 3),
        "wine_K4_rank_2": (Xw[train], yw[train], Xw[test], dict(n_clusters=4, n_components=2, max_iter=10), 1),
        "digits_K3": (Xd[:900], yd[:900], Xd[900:], dict(n_clusters=3, max_iter=5), 5),
    }


@pytest.mark.parametrize("case", ["groups_K2", "wine_K3_one_round", "wine_K4_rank_2", "digits_K3"])
def test_the_classifier_is_the_replay_by_hand_bit_for_bit(case, groups, wine, digits):
    X, y, Q, parameters, k = replay_cases(groups, wine, digits)[case]
    learner = MetricLearner(**parameters).fit(X, y)
    model = MetricKNeighborsClassifier(n_neighbors=k, metric=learner).fit(X, y)
    query_clusters = clusters_by_hand(learner.components_, learner.cluster_centers_, Q)
    np.testing.assert_array_equal(learner.predict_cluster(Q), query_clusters)
    own_clusters = clusters_by_hand(learner.components_, learner.cluster_centers_, X)
    np.testing.assert_array_equal(learner.predict_cluster(X), own_clusters)
    predicted, proba = model.predict(Q), model.predict_proba(Q)
    distance, index = model.kneighbors(Q)
    own_distance, own_index = model.kneighbors(None)
    used = set()
    for c in range(learner.metrics_.shape[0]):
        plain = MetricKNeighborsClassifier(n_neighbors=k, metric=learner.metrics_[c]).fit(X, y)
        rows = np.flatnonzero(query_clusters == c)
        if rows.size:
            used.add(c)
            assert predicted[rows].tobytes() == plain.predict(Q[rows]).tobytes()
            assert proba[rows].tobytes() == plain.predict_proba(Q[rows]).tobytes()
            d_c, i_c = plain.kneighbors(Q[rows])
            assert distance[rows].tobytes() == d_c.tobytes() and index[rows].tobytes() == i_c.tobytes()
        # The references as queries leave themselves out, as the plain search of all of them does.
        mine = np.flatnonzero(own_clusters == c)
        d_all, i_all = plain.kneighbors(None)
        assert own_distance[mine].tobytes() == d_all[mine].tobytes()
        assert own_index[mine].tobytes() == i_all[mine].tobytes()
    assert len(used) >= 2  # the case exercises more than one metric


def test_the_references_as_queries_leave_themselves_out_among_duplicates():
    # Points that repeat: a point's duplicates are at 0 too and may come before it.
    X, y, _ = two_groups(10, 5)
    X = np.repeat(X, 3, axis=0)
    y = np.repeat(y, 3)
    learner = MetricLearner(n_clusters=2, max_iter=4).fit(X, y)
    model = MetricKNeighborsClassifier(n_neighbors=4, metric=learner).fit(X, y)
    distance, index = model.kneighbors(None)
    cluster_of = learner.predict_cluster(X)
    assert not np.any(index == np.arange(len(X))[:, None])
    for c in range(2):
        plain = MetricKNeighborsClassifier(n_neighbors=4, metric=learner.metrics_[c]).fit(X, y)
        d_all, i_all = plain.kneighbors(None)
        rows = cluster_of == c
        assert distance[rows].tobytes() == d_all[rows].tobytes() and index[rows].tobytes() == i_all[rows].tobytes()


THREADS_RUN = """
import hashlib, sys
import numpy as np
sys.path.insert(0, {tests!r})
from conftest import read_data
from tripletmex import MetricKNeighborsClassifier, MetricLearner
X, y = read_data("digits")
learner = MetricLearner(n_clusters=4, max_iter=6).fit(X[:1200], y[:1200])
knn = MetricKNeighborsClassifier(metric=learner).fit(X[:1200], y[:1200])
parts = [learner.metric_, learner.metrics_, learner.cluster_centers_, learner.clusters_, learner.cluster_iterations_,
         knn.predict_proba(X[1200:]), knn.kneighbors(X[1200:])[0], knn.kneighbors(None)[0]]
print(hashlib.sha256(b"".join(np.ascontiguousarray(p).tobytes() for p in parts)).hexdigest())
"""


def test_the_thread_count_changes_no_bit():
    script = THREADS_RUN.format(tests=os.path.dirname(__file__))
    digests = []
    for threads in (None, "1", "3"):
        env = dict(os.environ)
        env.pop("TRIPLETMEX_NUM_THREADS", None)
        if threads is not None:
            env["TRIPLETMEX_NUM_THREADS"] = threads
        done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        digests.append(done.stdout.strip())
    assert len(digests[0]) == 64 and digests == [digests[0]] * 3


def test_bad_cluster_parameters_raise_value_error(groups):
    X, y, _, _ = groups
    cases = [
        (dict(n_clusters=0), dict(y=y), "n_clusters must be a whole number of at least 1"),
        (dict(n_clusters=2.0), dict(y=y), "n_clusters must be a whole number"),
        (dict(n_clusters=True), dict(y=y), "n_clusters must be a whole number"),
        (dict(n_clusters=161), dict(y=y), "n_clusters must be at most the 160 points"),
        (dict(cluster_rounds=0), dict(y=y), "cluster_rounds must be a whole number of at least 1"),
        (dict(cluster_rounds=5), dict(y=y), "cluster_rounds must be from 1 to 4"),
        (dict(n_clusters=2), dict(triplets=np.array([[0, 1, 2]])), "needs labels y, not triplets"),
    ]
    for parameters, data, message in cases:
        with pytest.raises(ValueError, match=message):
            MetricLearner(**parameters).fit(X, **data)
    # 160 clusters of 160 points is allowed: every point its own cluster.
    assert MetricLearner(n_clusters=160, cluster_rounds=1, max_iter=1).fit(X, y).metrics_.shape == (160, 3, 3)


def test_the_core_checks_its_cluster_inputs(groups):
    X, y, _, _ = groups
    classes = y.astype(np.int32)
    fit_cases = [
        (dict(clusters=0), "clusters must be a whole number from 1"),
        (dict(clusters=161), "clusters must be a whole number from 1"),
        (dict(clusters=2, cluster_rounds=0), "cluster_rounds must be a whole number from 1 to 4"),
        (dict(clusters=2, cluster_rounds=5), "cluster_rounds must be a whole number from 1 to 4"),
    ]
    for options, message in fit_cases:
        with pytest.raises(ValueError, match=message):
            _core.fit(X, classes, None, None, 2, 5, -1.0, 1e-3, 3, None, **options)
    with pytest.raises(ValueError, match="fitted to labels, not to a triplet table"):
        _core.fit(X, None, np.array([[0, 1, 2]]), None, 2, 5, -1.0, 1e-3, 3, None, clusters=2)
    L, centres = np.ones((2, 3)), np.zeros((4, 2))
    search_cases = [
        (np.ones((2, 4)), centres, X, "The factor must be an \\(r, d\\) float64 array"),
        (np.ones((2, 3), dtype=np.float32), centres, X, "The factor must be"),
        (np.ones(3), centres, X, "The factor must be"),
        (L, np.zeros((4, 3)), X, "The centres must be a \\(K, r\\) float64 array"),
        (L, np.zeros((0, 2)), X, "The centres must be"),
        (L, np.zeros((4, 2), dtype=np.int64), X, "The centres must be"),
    ]
    for factor, centre, Q, message in search_cases:
        with pytest.raises(ValueError, match=message):
            _core.nearest_clusters(factor, centre, Q)
    with pytest.raises((TypeError, ValueError)):
        _core.nearest_clusters(L, centres, X.astype(np.float32))
    # Any layout of the inputs gives the bits of the C-ordered ones; no queries, no clusters.
    learner = MetricLearner(n_clusters=2, max_iter=3).fit(X, y)
    L, centres = learner.components_, learner.cluster_centers_
    expected = _core.nearest_clusters(L, centres, X)
    assert expected.dtype == np.int64
    np.testing.assert_array_equal(_core.nearest_clusters(np.asfortranarray(L), np.asfortranarray(centres), X),
                                  expected)
    assert _core.nearest_clusters(L, centres, X[:0]).shape == (0,)


def test_a_model_of_several_metrics_saves_as_the_struct_model(groups, tmp_path, octave):
    X, y, _, _ = groups
    learner = MetricLearner(n_clusters=2, n_components=2, max_iter=6).fit(X, y)
    knn = MetricKNeighborsClassifier(metric=learner).fit(X, y)
    for saved in (learner, knn):
        tripletmex.save_metric(tmp_path / "model.mat", saved)
        contents = loadmat(tmp_path / "model.mat")
        assert [k for k in contents if not k.startswith("__")] == ["model"]
        model = contents["model"][0, 0]
        assert set(model.dtype.names) == {"M", "L", "centres", "global"}
        assert model["M"].shape == (3, 3, 2) and model["centres"].shape == (2, 2)
        for c in range(2):
            assert np.ascontiguousarray(model["M"][:, :, c]).tobytes() == np.ascontiguousarray(learner.metrics_[c]).tobytes()
        assert model["centres"].T.tobytes() == learner.cluster_centers_.tobytes()
        assert np.ascontiguousarray(model["L"]).tobytes() == learner.components_.tobytes()
        assert np.ascontiguousarray(model["global"]).tobytes() == np.ascontiguousarray(learner.metric_).tobytes()
    with pytest.raises(ValueError, match="a model of several metrics"):
        tripletmex.load_metric(tmp_path / "model.mat")
    # Octave reads the struct with MATLAB's shapes: M d x d x K, L r x d, centres r x K.
    out = octave.run(
        "load('model.mat'); printf('%d ', size(model.M), size(model.L), size(model.centres), size(model.global));"
        " printf('\\n'); printf('%.17g ', model.M(:, :, 2), model.centres(:, 2)); printf('\\n');",
        cwd=tmp_path)
    sizes, values = out.strip().splitlines()
    assert sizes.split() == ["3", "3", "2", "2", "3", "2", "2", "3", "3"]
    expected = np.r_[learner.metrics_[1].ravel(order="F"), learner.cluster_centers_[1]]
    assert np.array(values.split(), dtype=np.float64).tobytes() == expected.tobytes()


def test_both_fronts_fit_and_classify_with_the_same_bits(wine, octave, tmp_path):
    """learnmetric(..., 'Clusters', 3) in Octave and MetricLearner(n_clusters=3) give the same
    model, and Octave's knnclassify under the model Python saved predicts what Python does."""
    X, y, train, test = wine
    learner = MetricLearner(n_clusters=3).fit(X[train], y[train])
    knn = MetricKNeighborsClassifier(metric=learner).fit(X[train], y[train])
    tripletmex.save_metric(tmp_path / "python.mat", learner)
    np.savetxt(tmp_path / "test.csv", X[test], delimiter=",", fmt="%.17g")
    out = octave.run(
        f"[W, yw] = read_data('{EXAMPLES}', 'wine'); [train, ~] = split_two_to_one(yw, 20240917);"
        " [model, info] = learnmetric(W(:, train), yw(train), 'Clusters', 3);"
        " hex = @(v) sprintf('%02x', typecast(double(v(:))', 'uint8'));"
        " printf('%s\\n', hex(model.M), hex(model.centres), hex(model.L), hex(model.global), hex(info.clusters));"
        " saved = load('python.mat'); Q = dlmread('test.csv', ',')';"
        " printf('%d ', knnclassify(W(:, train), yw(train), Q, saved.model, 3)); printf('\\n');",
        cwd=tmp_path)
    lines = out.strip().splitlines()
    mine = [np.concatenate([m.ravel(order="F") for m in learner.metrics_]), learner.cluster_centers_,
            learner.components_.ravel(order="F"), learner.metric_.ravel(order="F"), learner.clusters_ + 1.0]
    assert lines[:5] == [np.asarray(v, dtype=np.float64).tobytes().hex() for v in mine]
    np.testing.assert_array_equal(np.array(lines[5].split(), dtype=float), knn.predict(X[test]))
