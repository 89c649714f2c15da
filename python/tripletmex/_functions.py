"""The nine functions of the toolbox on NumPy arrays, with the plug-ins' bits.

Conventions: X is (n_samples, n_features) float64, read in place when C-contiguous; a triplet
table T is (K, 3) of 0-based row numbers of X (anchor, target, impostor), integer or floating
with whole values; a block table holds 30 rows per point (3 targets x 10 impostors, point i's
rows 30 i ... 30 i + 29); M is (n_features, n_features) float64, read in place when
F-contiguous. Distances are squared: D(a, b) = (a - b)' M (a - b). The margin of a triplet
(i, j, l) is v = D(x_i, x_l) - D(x_i, x_j), and its loss the smoothed hinge h(v) = 0.5 - v for
v <= 0, 0.5 (1 - v)^2 for 0 < v < 1, and 0 for v >= 1 or NaN; a mean over K = 0 triplets is NaN.
Bad input raises TypeError or ValueError with the plug-ins' messages; the GIL is released while
the core runs, on TRIPLETMEX_NUM_THREADS threads (unset: as many as the call is worth), with the
same bits on any number.
"""
from . import _core

TripletTable = _core.TripletTable
TripletTable.__doc__ = """A table checked and converted once, for a loop that calls the functions on it again and again.

    TripletTable(T, n_points, block=False) takes a (K, 3) table of 0-based point numbers of
    n_points points (a block table with block=True), checks it as the functions check it, and
    holds it in the layout their C++ code reads: passed for T, it is read in place, with no pass
    over its numbers, by any call on n_points points (X of n_points rows). Immutable; len() is
    K.
    """


def tripletloss(X, T, M):
    """Mean smoothed-hinge loss over the triplets of T under M.

    L = tripletloss(X, T, M) with X (N, d), T (K, 3) and M (d, d); NaN for K = 0.
    """
    return _core.tripletloss(X, T, M)


def tripletderiv(X, T, M):
    """Gradient of tripletloss with respect to M, a (d, d) array."""
    return _core.tripletderiv(X, T, M)


def tripletderivloss(X, T, M):
    """(G, L): the gradient of tripletloss with respect to M, (d, d), and the mean loss."""
    return _core.tripletderivloss(X, T, M)


def blockloss(X, T, M):
    """Mean smoothed-hinge loss over a block table T (at least 30 N rows) under M."""
    return _core.blockloss(X, T, M)


def blockderivloss(X, T, M):
    """(G, L): the gradient of blockloss with respect to M, (d, d), and the mean loss."""
    return _core.blockderivloss(X, T, M)


def euclidloss(X, T):
    """Mean smoothed-hinge loss over a block table under the squared Euclidean distance."""
    return _core.euclidloss(X, T)


def euclidweightsloss(X, T):
    """(W, L): per-triplet weights (twice the hinge slope, one per row of T) and the mean loss
    under the squared Euclidean distance."""
    return _core.euclidweightsloss(X, T)


def euclidlossslopes(X, T):
    """(L, S): the mean loss under the squared Euclidean distance and the per-triplet slopes
    divided by K, one per row of T."""
    return _core.euclidlossslopes(X, T)


def colsmallest(A, k):
    """(B, I): the k smallest entries of every column of A (m, n), ascending, as B (k, n), and
    their 0-based row numbers I (k, n), so that B[s, c] == A[I[s, c], c] wherever
    I[s, c] >= 0. NaN and +inf are never selected; -inf is. A column with fewer than k such
    entries is filled up with inf, with I = -1 there. Among equal selected values the later
    row comes first. k is read as the plug-in reads it: its first element, truncated toward
    zero, from 0 to 2^31 - 1.
    """
    return _core.colsmallest(A, k)
