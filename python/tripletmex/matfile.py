"""A fitted metric in a MATLAB .mat file (version 5), which MATLAB and Octave load as the
matrices the toolbox's functions take: ``M`` (d x d) and its factor ``L`` (r x d)."""
import numpy as np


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
    Needs SciPy.
    """
    from scipy.io import savemat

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
        raise ValueError(f"{path} holds no matrix named M.")
    M = np.asarray(contents["M"], dtype=np.float64)
    if M.ndim != 2 or M.shape[0] != M.shape[1]:
        raise ValueError(f"M in {path} is not a square matrix.")
    return np.ascontiguousarray(M)
