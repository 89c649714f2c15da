"""The estimators as scikit-learn uses them: its own checks, a Pipeline in GridSearchCV,
pickling, and a fitted metric that MATLAB and Octave read and use with the same predictions."""
import inspect
import pickle
import re

import joblib
import numpy as np
import pytest
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.utils.estimator_checks import parametrize_with_checks

import tripletmex
from tripletmex import MetricKNeighborsClassifier, MetricLearner


ESTIMATORS = [MetricLearner(max_iter=5), MetricKNeighborsClassifier(),
              MetricKNeighborsClassifier(n_neighbors=1, metric=MetricLearner(max_iter=3)),
              MetricLearner(n_clusters=2, max_iter=3),
              MetricKNeighborsClassifier(n_neighbors=1, metric=MetricLearner(n_clusters=2, max_iter=3))]
# scikit-learn 1.6 and later take the expected failures as an argument; earlier ones read them
# from the estimators' tags.
if "expected_failed_checks" in inspect.signature(parametrize_with_checks).parameters:
    checks = parametrize_with_checks(ESTIMATORS, expected_failed_checks=lambda e: e._more_tags()["_xfail_checks"])
else:
    checks = parametrize_with_checks(ESTIMATORS)


@checks
def test_scikit_learn_checks(estimator, check):
    check(estimator)


def test_a_pipeline_in_grid_search_on_the_digits(digits):
    X, y = digits
    X, y = X[::3], y[::3]
    pipeline = Pipeline([("metric", MetricLearner(max_iter=5)), ("knn", MetricKNeighborsClassifier())])
    search = GridSearchCV(pipeline, {"metric__n_components": [2, 16], "knn__n_neighbors": [1, 3]}, cv=3)
    search.fit(X, y)
    assert search.best_params_["metric__n_components"] == 16
    assert search.best_score_ > 0.9


def test_the_classifier_predicts_what_the_vote_of_its_neighbours_gives(wine):
    X, y, train, test = wine
    learner = MetricLearner().fit(X[train], y[train])
    knn = MetricKNeighborsClassifier(metric=learner).fit(X[train], y[train])
    distance, index = knn.kneighbors(X[test])
    # The distances under M, nearest first; the vote by hand, ties to the nearest voter.
    e = X[test][:, None, :] - X[train][index]
    np.testing.assert_allclose(distance, np.sqrt(np.einsum("qki,ij,qkj->qk", e, learner.metric_, e)), rtol=1e-10)
    assert np.all(np.diff(distance, axis=1) >= 0)
    votes = y[train][index]
    expected = [max(row, key=lambda c: (np.sum(row == c), -np.flatnonzero(row == c)[0])) for row in votes]
    np.testing.assert_array_equal(knn.predict(X[test]), expected)
    proba = knn.predict_proba(X[test])
    np.testing.assert_array_equal(proba * 3, [[np.sum(row == c) for c in knn.classes_] for row in votes])
    # Learned through the pipeline's transform, the Euclidean neighbours are the same.
    Z = learner.transform(X)
    plain = MetricKNeighborsClassifier().fit(Z[train], y[train])
    assert np.mean(plain.predict(Z[test]) == knn.predict(X[test])) > 0.95


def test_text_labels_give_the_fit_of_the_numbers_they_name(wine):
    X, y, train, _ = wine
    names = np.array(["barolo", "grignolino", "barbera"])[y[train].astype(int)]
    by_number = MetricLearner(max_iter=5).fit(X[train], y[train])
    by_name = MetricLearner(max_iter=5).fit(X[train], names)
    assert by_name.metric_.tobytes() == by_number.metric_.tobytes()
    knn = MetricKNeighborsClassifier(metric=by_name).fit(X[train], names)
    assert set(knn.predict(X[:5])) <= set(names)


def test_fitted_estimators_pickle_and_dump_to_the_same_predictions(wine, tmp_path):
    X, y, train, test = wine
    knn = MetricKNeighborsClassifier(metric=MetricLearner(max_iter=5)).fit(X[train], y[train])
    again = pickle.loads(pickle.dumps(knn))
    joblib.dump(knn, tmp_path / "knn.joblib")
    loaded = joblib.load(tmp_path / "knn.joblib")
    expected = knn.predict_proba(X[test]).tobytes()
    assert again.predict_proba(X[test]).tobytes() == expected == loaded.predict_proba(X[test]).tobytes()
    assert pickle.loads(pickle.dumps(knn.metric_learner_)).transform(X).tobytes() == \
        knn.metric_learner_.transform(X).tobytes()


def test_bad_labels_and_parameters_raise_value_error(wine):
    X, y, train, _ = wine
    cases = [
        (dict(), dict(y=np.zeros(len(train))), "at least two distinct labels"),
        (dict(), dict(y=np.r_[np.zeros(len(train) - 3), [1, 1, 1]]), "every label needs at least 4"),
        (dict(max_iter=-1), dict(y=y[train]), "max_iter must be a whole number"),
        (dict(holdout=0.5), dict(y=y[train]), "holdout must be"),
        (dict(objective="nca"), dict(y=y[train]), "objective must be 'auto', 'triplets' or 'neighbourhood'"),
        (dict(init=np.eye(3)), dict(y=y[train]), "init must be a finite real 13 x 13 matrix"),
        (dict(init=-np.eye(13)), dict(y=y[train]), "no positive semidefinite part"),
        (dict(), dict(triplets=np.array([[0, 1, len(train)]])), "point numbers from 0"),
        (dict(), dict(), "labels y or to triplets"),
    ]
    for parameters, data, message in cases:
        with pytest.raises(ValueError, match=message):
            MetricLearner(**parameters).fit(X[train], **data)


def test_a_saved_metric_predicts_the_same_in_octave(wine, octave, tmp_path):
    X, y, train, test = wine
    knn = MetricKNeighborsClassifier(metric=MetricLearner()).fit(X[train], y[train])
    tripletmex.save_metric(tmp_path / "metric.mat", knn.metric_learner_)
    assert tripletmex.load_metric(tmp_path / "metric.mat").tobytes() == knn.metric_.tobytes(order="C")
    np.savetxt(tmp_path / "train.csv", np.column_stack([X[train], y[train]]), delimiter=",", fmt="%.17g")
    np.savetxt(tmp_path / "test.csv", X[test], delimiter=",", fmt="%.17g")
    out = octave.run(
        "load('metric.mat'); R = dlmread('train.csv', ','); Q = dlmread('test.csv', ',');"
        " labels = knnclassify(R(:, 1:end-1)', R(:, end)', Q', M, 3); printf('%d ', labels);"
        " printf('\\n%d\\n', isequal(L' * L, L' * L) && size(L, 2) == 13);",
        cwd=tmp_path)
    lines = out.strip().splitlines()
    np.testing.assert_array_equal(np.array(lines[0].split(), dtype=float), knn.predict(X[test]))
    assert lines[1] == "1"


def test_a_fitted_classifier_saves_its_metric(wine, tmp_path):
    X, y, train, _ = wine
    for metric in (None, MetricLearner(max_iter=3)):
        knn = MetricKNeighborsClassifier(metric=metric).fit(X[train], y[train])
        tripletmex.save_metric(tmp_path / "knn.mat", knn)
        assert tripletmex.load_metric(tmp_path / "knn.mat").tobytes() == np.ascontiguousarray(knn.metric_).tobytes()


@pytest.mark.parametrize("objective, says", [("triplets", "margin of 1"), ("neighbourhood", "between neighbouring")])
def test_a_start_too_small_for_any_step_says_what_was_too_small(objective, says):
    P = 1e-10 * np.array([[0, 1, 2, 3, 10, 11, 12, 13], [0, 0, 1, 1, 0, 0, 1, 1]], dtype=float).T
    learner = MetricLearner(init=np.eye(2), holdout=0, max_iter=50, objective=objective)
    with pytest.raises(ValueError, match=f"No step changed the objective.*{says}"):
        learner.fit(P, [1, 1, 1, 1, 2, 2, 2, 2])


@pytest.mark.parametrize("objective, header", [("triplets", r"\d+ triplets, d = 13"),
                                               ("neighbourhood", r"by their neighbourhoods, d = 13")])
def test_verbose_names_what_the_fit_minimises_and_prints_a_line_per_iteration(wine, capsys, objective, header):
    X, y, train, _ = wine
    MetricLearner(max_iter=3, verbose=2, objective=objective).fit(X[train], y[train])
    lines = capsys.readouterr().out.splitlines()
    assert re.search(r"^MetricLearner: \d+ points \(0 held out\), " + header, lines[0])
    assert [line.split()[0] for line in lines[2:6]] == ["0", "1", "2", "3"]
