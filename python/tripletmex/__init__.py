"""tripletmex: Mahalanobis metric learning from relative comparisons.

The nine functions of the MATLAB and Octave toolbox on NumPy arrays, with the same bits, and
scikit-learn estimators on the same C++ fit:

- ``MetricLearner``: learns M (and a factor L, ``components_``) from labels or triplets.
- ``MetricKNeighborsClassifier``: k-nearest-neighbour classification under M.
- ``tripletloss``, ``tripletderiv``, ``tripletderivloss`` (general triplet tables),
  ``blockloss``, ``blockderivloss`` (block tables under M), ``euclidloss``,
  ``euclidweightsloss``, ``euclidlossslopes`` (block tables, squared Euclidean distance) and
  ``colsmallest``.
- ``TripletTable`` holds a table checked and converted once, for calls in a loop.
- ``save_metric`` writes a fitted metric to a ``.mat`` file that MATLAB and Octave read.

Points are rows: X has shape (n_samples, n_features). Triplet and block tables are (K, 3) arrays
of 0-based row numbers of X (anchor, target, impostor). Every result is the same, bit for bit,
on every machine and at every thread count (TRIPLETMEX_NUM_THREADS); nothing is random.
"""
from ._functions import (
    TripletTable,
    blockderivloss,
    blockloss,
    colsmallest,
    euclidloss,
    euclidlossslopes,
    euclidweightsloss,
    tripletderiv,
    tripletderivloss,
    tripletloss,
)
from ._estimators import MetricKNeighborsClassifier, MetricLearner
from .matfile import load_metric, save_metric

try:
    from importlib.metadata import version as _version

    __version__ = _version("tripletmex")
except Exception:  # not installed as a distribution (a build tree on sys.path)
    __version__ = "unknown"

__all__ = [
    "MetricLearner",
    "MetricKNeighborsClassifier",
    "TripletTable",
    "blockderivloss",
    "blockloss",
    "colsmallest",
    "euclidloss",
    "euclidlossslopes",
    "euclidweightsloss",
    "load_metric",
    "save_metric",
    "tripletderiv",
    "tripletderivloss",
    "tripletloss",
]
