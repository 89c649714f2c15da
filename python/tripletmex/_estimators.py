"""scikit-learn estimators on the C++ fit and neighbour search: the same fit as learnmetric in
MATLAB and Octave, with the same bits."""
import numbers
import sys
import time

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, TransformerMixin, clone
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _core

try:  # scikit-learn 1.6 and later
    from sklearn.utils.validation import validate_data as _validate_data
except ImportError:  # earlier releases: the estimator's own method

    def _validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)


_STARTS = ("identity", "standardised", "given")
# In the extension's order: 0 triplets, 1 neighbourhood, 2 automatic.
_OBJECTIVES = ("triplets", "neighbourhood", "auto")
_STOPS = ("max_iter", "tol", "callback", "stationary")
_TROUBLE = {
    1: "The distances under M overflow to Inf or NaN.",
    2: "The learned M (or the start) overflows or underflows for points of this scale: M scales as "
    "1/c^2 with the points c * X; scale X toward 1.",
    3: "No step changed the objective: under the start the distances from the points to their "
    "targets are too small next to the margin of 1 for a step to show; start from a larger init.",
}
_FLAT_NEIGHBOURHOOD = ("No step changed the objective: under the start the distances between neighbouring "
                       "points are too small for a step to show; start from a larger init.")
_TARGETS_PER_POINT = 3
_CLUSTER_ATTRIBUTES = ("metrics_", "cluster_centers_", "clusters_", "cluster_iterations_")
# scikit-learn's checks that fit classes of fewer than 4 points, which a fit with 3 targets per
# point refuses.
_SMALL_CLASSES = {
    "check_fit2d_1feature": "every class needs 4 points (a point and its 3 targets); the check's have fewer",
}


def _whole(value, name, least):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral) or value < least:
        raise ValueError(f"{name} must be a whole number of at least {least}, not {value!r}.")
    if value > 2**31 - 1:
        raise ValueError(f"{name} must be at most 2^31 - 1, not {value!r}.")
    return int(value)


def _points(estimator, X, reset):
    return _validate_data(estimator, X, reset=reset, dtype=np.float64, order="C", ensure_min_samples=1)


def _checked_metric(metric, d, name):
    M = np.asarray(metric, dtype=np.float64)
    if M.shape != (d, d) or not np.all(np.isfinite(M)):
        raise ValueError(f"{name} must be a finite real {d} x {d} matrix.")
    return M


class MetricLearner(TransformerMixin, BaseEstimator):
    """Learns a Mahalanobis matrix M from labels or from triplets, as ``learnmetric`` does in
    MATLAB and Octave, with the same bits.

    The fit minimises, over the positive semidefinite matrices of rank at most
    ``n_components``, by projected gradient steps, either the mean smoothed-hinge loss of the
    triplets (anchor, target, impostor) under M plus a pull of every point toward its 3 target
    neighbours (with labels the triplets are each point's 3 nearest points of its class and
    its 10 nearest of other classes, refreshed as M moves), or, for labels (``objective``), the
    mean of -log P over the points, P being the share of a point's 50 nearest neighbours under
    M, each weighed by exp(-D), in its class. The same data and options give the same M on every
    machine, at every thread count: there is no ``random_state``, since nothing is random.

    Parameters
    ----------
    n_components : int or None
        The largest rank of M (the rows of ``components_``); None for any rank.
    init : 'auto', 'identity' or array of shape (n_features, n_features)
        The start: 'auto' takes the identity or the standardising diagonal, whichever makes
        fewer leave-one-out 3-NN errors (with triplets: the lower loss); an array is projected
        onto the positive semidefinite matrices (of rank ``n_components``).
    max_iter : int, default 20
        The largest number of iterations (0: M is the start).
    tol : float, default 1e-3
        The relative change of M below which the fit stops.
    refresh : int, default 5
        Iterations between recomputing the impostors (the neighbours, by 'neighbourhood') under
        the current M.
    holdout : 'auto' or float from 0 to 0.2, default 'auto'
        The share of the points (triplets) held out to choose the iterate: every
        round(1 / holdout)-th point of each class in the order of X. 'auto' holds out 0.2 from
        2000 points (triplets) on and none below.
    callback : callable or None
        Called after the start and after every iteration with a dict (iteration, metric,
        objective, loss, step, accepted, refreshed, holdout_error, ...); returning a true value
        (True, np.True_, 1) stops the fit. An error it raises stops the fit and is raised by
        ``fit``.
    verbose : int, default 0
        1 prints a line when the fit ends, 2 a line per iteration too.
    objective : 'auto', 'triplets' or 'neighbourhood', default 'auto'
        What a fit of labels minimises: 'auto' takes 'neighbourhood' from 2000 points on and
        'triplets' below (``learnmetric``'s 'Objective'). A fit of triplets fits them.
    n_clusters : int, default 1
        With more than 1 (labels only), one metric per cluster of the training points besides
        the single metric: the points are clustered in the single metric's coordinates (X L',
        Lloyd's iterations from a farthest-point start), and each cluster's metric is fitted to
        the triplets anchored at its points, from the single metric. A query is then classified
        (MetricKNeighborsClassifier) under the metric of its nearest centre.
    cluster_rounds : int from 1 to 4, default 2
        The fits of each cluster's metric, each on the triplets under the metric of the one
        before.

    Attributes
    ----------
    metric_ : ndarray of shape (n_features, n_features)
        The learned M.
    components_ : ndarray of shape (rank, n_features)
        L with L' L = M up to rounding; ``transform`` maps X to X L'.
    n_iter_ : int
        The iterations run.
    history_ : dict of ndarrays
        Per iteration (index 0: the start): objective, loss, holdout_error; per step: step,
        accepted, refreshed.
    best_iteration_, stop_, start_, init_metric_, holdout_mask_, targets_ : the iteration M
        comes from, why the fit stopped, the start's kind and matrix, which points (triplets)
        were held out, and the 3 targets of every point (labels only; -1 for held-out points).
    minimised_ : str
        'triplets' or 'neighbourhood', the objective the fit minimised.
    n_features_in_ : int
    metrics_ : ndarray of shape (n_clusters, n_features, n_features)
        With n_clusters > 1: the metric of each cluster (``metric_`` stays the single one, and
        ``transform`` maps with it).
    cluster_centers_ : ndarray of shape (n_clusters, rank)
        With n_clusters > 1: the centres, in the coordinates of ``transform``.
    clusters_ : ndarray of shape (n_samples,)
        With n_clusters > 1: the cluster of every training point, from 0.
    cluster_iterations_ : ndarray of shape (n_clusters,)
        With n_clusters > 1: the iterations of each cluster's last fit (0 for an empty cluster).
    """

    def __init__(
        self,
        n_components=None,
        *,
        init="auto",
        max_iter=20,
        tol=1e-3,
        refresh=5,
        holdout="auto",
        callback=None,
        verbose=0,
        objective="auto",
        n_clusters=1,
        cluster_rounds=2,
    ):
        self.n_components = n_components
        self.init = init
        self.max_iter = max_iter
        self.tol = tol
        self.refresh = refresh
        self.holdout = holdout
        self.callback = callback
        self.verbose = verbose
        self.objective = objective
        self.n_clusters = n_clusters
        self.cluster_rounds = cluster_rounds

    def fit(self, X, y=None, *, triplets=None):
        """Learns M from labels y (any labels scikit-learn takes, every class of at least 4
        points, at least two classes) or from triplets, a (K, 3) array of 0-based row numbers of
        X (anchor, target, impostor: the target should come nearer than the impostor), or a
        TripletTable of them."""
        started = time.perf_counter()
        if (y is None) == (triplets is None):
            raise ValueError("Fit to labels y or to triplets, one of them.")
        if y is not None:
            X, y = _validate_data(self, X, y, dtype=np.float64, order="C", ensure_min_samples=1, y_numeric=False)
            check_classification_targets(y)
            classes, class_of = np.unique(y, return_inverse=True)
            class_of = class_of.reshape(-1)
            if classes.size < 2:
                raise ValueError("y must hold at least two distinct labels, not one class.")
            counts = np.bincount(class_of)
            small = np.flatnonzero(counts < _TARGETS_PER_POINT + 1)
            if small.size:
                c = small[0]
                raise ValueError(
                    f"Label {classes[c]!r} is carried by {counts[c]} points; every label needs at least "
                    f"{_TARGETS_PER_POINT + 1} ({_TARGETS_PER_POINT} targets)."
                )
            class_of = class_of.astype(np.int32)
            table = None
        else:
            X = _points(self, X, reset=True)
            table = triplets if isinstance(triplets, _core.TripletTable) else np.asarray(triplets)
            if isinstance(table, _core.TripletTable):
                if table.block or len(table) < 1:
                    raise ValueError("triplets must be a general table of at least one triplet.")
            elif table.ndim != 2 or table.shape[1] != 3 or table.shape[0] < 1 or table.dtype.kind not in "iuf":
                raise ValueError("triplets must be a (K, 3) array of row numbers of X, K >= 1.")
            class_of = None
        if not np.all(np.isfinite(X)):
            raise ValueError("X must not hold NaN or Inf.")
        d = X.shape[1]
        rank = d if self.n_components is None else min(_whole(self.n_components, "n_components", 1), d)
        max_iter = _whole(self.max_iter, "max_iter", 0)
        refresh = _whole(self.refresh, "refresh", 1)
        if isinstance(self.tol, (bool, np.bool_)) or not isinstance(self.tol, numbers.Real) or \
                not 0 <= self.tol < np.inf:
            raise ValueError(f"tol must be a finite number of at least 0, not {self.tol!r}.")
        if isinstance(self.holdout, str) and self.holdout == "auto":
            holdout = _core.AUTOMATIC_HOLDOUT
        elif isinstance(self.holdout, numbers.Real) and 0 <= self.holdout <= 0.2:
            holdout = float(self.holdout)
        else:
            raise ValueError(f"holdout must be 'auto' or a number from 0 to 0.2, not {self.holdout!r}.")
        clusters = _whole(self.n_clusters, "n_clusters", 1)
        if clusters > X.shape[0]:
            raise ValueError(f"n_clusters must be at most the {X.shape[0]} points, not {clusters}.")
        if clusters > 1 and table is not None:
            raise ValueError("n_clusters > 1 needs labels y, not triplets.")
        rounds = _whole(self.cluster_rounds, "cluster_rounds", 1)
        if rounds > _core.MAX_CLUSTER_ROUNDS:
            raise ValueError(f"cluster_rounds must be from 1 to {_core.MAX_CLUSTER_ROUNDS}, not {rounds}.")
        if not isinstance(self.objective, str) or self.objective not in _OBJECTIVES:
            raise ValueError(f"objective must be 'auto', 'triplets' or 'neighbourhood', not {self.objective!r}.")
        objective = _OBJECTIVES.index(self.objective)
        M0 = self._start(d, rank)
        callback = self._observer(d, rank, X.shape[0], None if table is None else len(table), started)
        fit = _core.fit(X, class_of, table, M0, max_iter, refresh, holdout, float(self.tol), rank, callback,
                        clusters=clusters, cluster_rounds=rounds, objective=objective)
        if fit["trouble"] == 3 and fit["objective_kind"] == 1:
            raise ValueError(_FLAT_NEIGHBOURHOOD)
        if fit["trouble"]:
            raise ValueError(_TROUBLE[fit["trouble"]])
        self.metric_ = fit["metric"]
        self.components_ = np.ascontiguousarray(fit["components"])
        self.init_metric_ = fit["init_metric"]
        self.start_ = _STARTS[fit["start"]]
        self.targets_ = fit["targets"]
        self.holdout_mask_ = fit["holdout"]
        self.n_iter_ = fit["iterations"]
        self.stop_ = _STOPS[fit["stop"]]
        self.best_iteration_ = fit["best"]
        self.minimised_ = _OBJECTIVES[fit["objective_kind"]]
        self.history_ = {name: fit[name] for name in ("objective", "loss", "step", "accepted", "refreshed")}
        self.history_["holdout_error"] = fit["holdout_error"] if fit["holdout_count"] > 0 else np.empty(0)
        for name in _CLUSTER_ATTRIBUTES:  # none left from an earlier fit of several metrics
            self.__dict__.pop(name, None)
        if clusters > 1:
            self.metrics_ = fit["metrics"]
            self.cluster_centers_ = fit["centres"]
            self.clusters_ = fit["clusters"]
            self.cluster_iterations_ = fit["cluster_iterations"]
        if self.verbose:
            self._print_summary(time.perf_counter() - started)
        return self

    def _start(self, d, rank):
        if isinstance(self.init, str):
            if self.init == "auto":
                return None
            if self.init == "identity":
                M0 = np.eye(d)
            else:
                raise ValueError(f"init must be 'auto', 'identity' or a {d} x {d} matrix, not {self.init!r}.")
        else:
            M0 = _checked_metric(self.init, d, "init")
        M0, _ = _core.psd_part(np.asfortranarray(M0), max(d, 1))
        if not M0.any():
            raise ValueError("init has no positive semidefinite part.")
        if rank < d:
            M0, _ = _core.psd_part(M0, rank)
            if not M0.any():
                raise ValueError(f"init has no positive semidefinite part of rank {rank}.")
        return M0

    def _observer(self, d, rank, N, K, started):
        show = self.verbose >= 2
        if self.callback is None and not show:
            return None
        callback = self.callback

        def observe(progress):
            if show:
                self._print_progress(progress, d, rank, N, K, started)
            if callback is not None:
                return callback(progress)
            return None

        return observe

    @staticmethod
    def _print_progress(p, d, rank, N, K, started):
        elapsed = time.perf_counter() - started
        if p["iteration"] == 0:
            if K is not None:
                what = f"{K} triplets ({p['holdout_count']} held out)"
            elif p["objective_kind"] == 1:
                what = f"{N} points ({p['holdout_count']} held out), by their neighbourhoods"
            else:
                what = f"{N} points ({p['holdout_count']} held out), {p['fitted_triplets']} triplets"
            print(f"MetricLearner: {what}, d = {d}, rank {rank}, start: {_STARTS[p['start']]}")
            print(" iter   objective        loss      step  result                 time")
            print(f"{0:5d}  {p['objective']:10.6f}  {p['loss']:10.6f}                    {elapsed:7.3f} s")
        else:
            result = ("accepted" if p["accepted"] else "rejected") + (", refreshed" if p["refreshed"] else "")
            print(
                f"{p['iteration']:5d}  {p['objective']:10.6f}  {p['loss']:10.6f}  {p['step']:8.2e}  "
                f"{result:<20s} {elapsed:7.3f} s"
            )
        sys.stdout.flush()

    def _print_summary(self, seconds):
        h = self.history_
        line = (
            f"MetricLearner: {self.n_iter_} iterations ({self.stop_}), {int(h['accepted'].sum())} steps accepted, "
            f"objective {h['objective'][-1]:.6f}, loss {h['loss'][-1]:.6f}, {seconds:.3f} s"
        )
        if h["holdout_error"].size:
            line += f"; M from iteration {self.best_iteration_}"
        print(line)

    def transform(self, X):
        """X (n_samples, n_features) mapped to X L' (n_samples, rank): the Euclidean distances
        between its rows are the learned distances. The same bits on every machine."""
        check_is_fitted(self)
        X = _points(self, X, reset=False)
        return _core.transform(X, self.components_)

    def predict_cluster(self, X):
        """The cluster of every row of X, from 0: the nearest of cluster_centers_ to x L' (ties to
        the lower cluster), the same bits as the fit's assignment; 0 for every row with
        n_clusters = 1."""
        check_is_fitted(self)
        X = _points(self, X, reset=False)
        if not hasattr(self, "metrics_"):
            return np.zeros(X.shape[0], dtype=np.int64)
        return _core.nearest_clusters(self.components_, self.cluster_centers_, X)

    def get_mahalanobis_matrix(self):
        """The learned M, (n_features, n_features)."""
        check_is_fitted(self)
        return self.metric_.copy()

    def _more_tags(self):
        return {"requires_y": False, "_xfail_checks": _SMALL_CLASSES}

    def __sklearn_tags__(self):  # scikit-learn 1.6 and later read the tags here
        tags = super().__sklearn_tags__()
        tags.target_tags.required = False
        return tags


class MetricKNeighborsClassifier(ClassifierMixin, BaseEstimator):
    """k-nearest-neighbour classification under a Mahalanobis matrix M, as ``knnclassify`` in
    MATLAB and Octave, with the same predictions and distances.

    Parameters
    ----------
    n_neighbors : int, default 3
    metric : None, array of shape (n_features, n_features), or MetricLearner
        M: None for the Euclidean distance; a fitted MetricLearner lends its metric_, an unfitted
        one is fitted (a clone) on the data given to ``fit``. A learner of several metrics
        (n_clusters > 1) lends them all: each query is classified under the metric of its
        cluster (MetricLearner.predict_cluster), its neighbours sought among all the references
        under that metric; ``kneighbors`` gives the distances under it.

    The vote: the class most of the k nearest carry; on a tie, the tied class whose nearest voter
    is nearest. Among equally distant references the lower row comes first. Deterministic.

    Attributes
    ----------
    classes_, metric_ (the M used; with several metrics the learner's single metric),
    metric_learner_ (the MetricLearner lent or fitted here, if any), n_features_in_.
    """

    def __init__(self, n_neighbors=3, *, metric=None):
        self.n_neighbors = n_neighbors
        self.metric = metric

    def fit(self, X, y):
        X, y = _validate_data(self, X, y, dtype=np.float64, order="C", ensure_min_samples=1)
        check_classification_targets(y)
        if not np.all(np.isfinite(X)):
            raise ValueError("X must not hold NaN or Inf.")
        d = X.shape[1]
        self.classes_, self._class_of = np.unique(y, return_inverse=True)
        self._class_of = self._class_of.reshape(-1)
        self.metric_learner_ = None
        if self.metric is None:
            M = np.eye(d)
        elif isinstance(self.metric, MetricLearner):
            learner = self.metric
            if not hasattr(learner, "metric_"):
                learner = clone(learner).fit(X, y)
            if learner.metric_.shape != (d, d):
                raise ValueError(f"The metric learner was fitted on {learner.metric_.shape[0]} features, not {d}.")
            self.metric_learner_ = learner
            M = learner.metric_
        else:
            M = _checked_metric(self.metric, d, "metric")
        self.metric_ = np.asfortranarray(M, dtype=np.float64)
        self._fit_X = X
        self._clusters = None
        if self.metric_learner_ is not None and hasattr(self.metric_learner_, "metrics_"):
            learner = self.metric_learner_
            self._clusters = (learner.components_, learner.cluster_centers_, learner.metrics_)
        return self

    def _k(self, n_neighbors, most):
        k = self.n_neighbors if n_neighbors is None else n_neighbors
        k = _whole(k, "n_neighbors", 1)
        if k > most:
            raise ValueError(f"n_neighbors must be from 1 to {most}, the reference points, not {k}.")
        return k

    def _search(self, X, k):
        if getattr(self, "_clusters", None) is None:
            index, distance, overflow = _core.nearest(self._fit_X, X, self.metric_, k)
        else:
            index, distance, overflow = self._search_by_cluster(X, k)
        if overflow:
            raise ValueError("The distances under M overflow to Inf or NaN.")
        return index, distance

    def _search_by_cluster(self, X, k):
        """Each query's k nearest references under the metric of its cluster, one search per
        cluster. The references as queries (X None) leave themselves out."""
        L, centres, metrics = self._clusters
        own = X is None
        Q = self._fit_X if own else X
        m = Q.shape[0]
        cluster_of = _core.nearest_clusters(L, centres, Q)
        index = np.empty((m, k), dtype=np.int64)
        distance = np.empty((m, k), dtype=np.float64)
        overflow = False
        for c in np.unique(cluster_of):
            rows = np.flatnonzero(cluster_of == c)
            found, far, over = _core.nearest(self._fit_X, Q[rows], metrics[c], k, rows if own else None)
            overflow |= bool(over)
            index[rows] = found
            distance[rows] = far
        return index, distance, overflow

    def kneighbors(self, X=None, n_neighbors=None, return_distance=True):
        """The n_neighbors nearest reference rows of every row of X (None: of the references,
        each leaving itself out), nearest first: distances sqrt((x - r)' M (x - r)) and row
        numbers, each (n_queries, n_neighbors)."""
        check_is_fitted(self)
        n_ref = self._fit_X.shape[0]
        if X is None:
            k = self._k(n_neighbors, n_ref - 1)
            index, distance = self._search(None, k)
        else:
            X = _points(self, X, reset=False)
            k = self._k(n_neighbors, n_ref)
            index, distance = self._search(X, k)
        return (np.sqrt(distance), index) if return_distance else index

    def _votes(self, X):
        check_is_fitted(self)
        X = _points(self, X, reset=False)
        if not np.all(np.isfinite(X)):
            raise ValueError("X must not hold NaN or Inf.")
        k = self._k(None, self._fit_X.shape[0])
        index, _ = self._search(X, k)
        return self._class_of[index]

    def predict(self, X):
        """The voted class of every row of X."""
        neighbours = self._votes(X)
        support = (neighbours[:, :, None] == neighbours[:, None, :]).sum(axis=1)
        winner = np.argmax(support, axis=1)
        return self.classes_[neighbours[np.arange(neighbours.shape[0]), winner]]

    def predict_proba(self, X):
        """The share of the k nearest in each class of classes_, (n_queries, n_classes)."""
        neighbours = self._votes(X)
        counts = np.zeros((neighbours.shape[0], self.classes_.size))
        np.add.at(counts, (np.arange(neighbours.shape[0])[:, None], neighbours), 1.0)
        return counts / neighbours.shape[1]

    def _more_tags(self):
        checks = {
            "check_classifiers_train": "predict breaks a tied vote by the nearest voter, as knnclassify does; the "
            "shares of predict_proba tie there, and their argmax takes the first class",
        }
        if isinstance(self.metric, MetricLearner):
            checks.update(_SMALL_CLASSES)
        return {"_xfail_checks": checks}
