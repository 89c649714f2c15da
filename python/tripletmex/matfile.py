"""A fitted metric in a MATLAB .mat file (version 5), which MATLAB and Octave load as the
matrices the toolbox's functions take: ``M`` (d x d) and its factor ``L`` (r x d); for a
learner of several metrics, a struct ``model`` of them."""
import numpy as np


def _learner_of(metric):
    """The MetricLearner behind a fitted learner or classifier, where it fitted several metrics."""
    learner = getattr(metric, "metric_learner_", metric)
    return learner if hasattr(learner, "metrics_") else None


def _metric_of(metric):
    """M, and L where the metric has one (a fitted MetricLearner)."""
    if hasattr(metric, "metric_"):
        L = getattr(metric, "components_", None)
        return np.asarray(metric.metric_), None if L is None else np.asarray(L)
    return np.asarray(metric, dtype=np.float64), None


def save_metric(path, metric):
    """Writes M (and L, for a fitted MetricLearner) to the .mat file `path`.

    `metric` is a fitted MetricLearner, a fitted MetricKNeighborsClassifier or a (d, d) array.
    In MATLAB or Octave, ``load(path)`` then gives M such that ``knnclassify(Xref, yref, Xq, M, k)``
    predicts what the Python estimators predict on the same points (given as columns there).

    For a learner of several metrics (n_clusters > 1), or a classifier on one, the file holds
    one variable instead, the struct ``model`` with the fields M (d x d x K: M(:, :, c) the
    metric of cluster c), L (r x d, the single metric's factor, in whose coordinates the
    centres lie), centres (r x K: column c the centre of cluster c) and global (d x d, the
    single metric), which ``knnclassify(Xref, yref, Xq, model, k)`` takes.
    Needs SciPy.
    """
    from scipy.io import savemat

    learner = _learner_of(metric)
    if learner is not None:
        model = {
            "M": np.asfortranarray(np.moveaxis(np.asarray(learner.metrics_, dtype=np.float64), 0, 2)),
            "L": np.asfortranarray(learner.components_, dtype=np.float64),
            "centres": np.asfortranarray(np.asarray(learner.cluster_centers_, dtype=np.float64).T),
            "global": np.asfortranarray(learner.metric_, dtype=np.float64),
        }
        savemat(path, {"model": model}, format="5", do_compression=False)
        return
    M, L = _metric_of(metric)
    if M.ndim != 2 or M.shape[0] != M.shape[1]:
        raise ValueError("The metric must be a square matrix.")
    contents = {"M": np.asfortranarray(M, dtype=np.float64)}
    if L is not None:
        contents["L"] = np.asfortranarray(L, dtype=np.float64)
    savemat(path, contents, format="5", do_compression=False)


def load_metric(path):
    """M from a .mat file holding a d x d matrix named M (as save_metric or MATLAB's save write)."""
    from scipy.io import loadmat

    contents = loadmat(path)
    if "M" not in contents:
        if "model" in contents:
            raise ValueError(f"{path} holds a model of several metrics (a struct named model), not one M.")
        raise ValueError(f"{path} holds no matrix named M.")
    M = np.asarray(contents["M"], dtype=np.float64)
    if M.ndim != 2 or M.shape[0] != M.shape[1]:
        raise ValueError(f"M in {path} is not a square matrix.")
    return np.ascontiguousarray(M)
