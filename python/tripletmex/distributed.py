"""Queries past one machine: a fitted estimator's predictions, probabilities, neighbours or
transform of a query set, cut into blocks of rows and computed on the workers of a Dask
distributed cluster. Every row's result depends on that row and the fitted estimator alone, so
the blocks give the bits of one call, in any number and on any workers.

    from dask.distributed import Client
    from tripletmex.distributed import map_rows

    client = Client("tcp://scheduler:8786")      # a real cluster; Client(LocalCluster()) on one machine
    labels = map_rows(client, knn, "predict", X)  # X: a NumPy or a Dask array, rows as queries

The estimator goes to every worker once (scattered); a Dask array's blocks are read where they
are, so a query set held on the workers, or read from storage by them, never passes through the
client. Needs Dask's distributed scheduler (Debian: python3-distributed)."""
import numpy as np

METHODS = ("predict", "predict_proba", "kneighbors", "transform")


def _block_result(estimator, method, block, options):
    return getattr(estimator, method)(np.ascontiguousarray(block, dtype=np.float64), **options)


def map_rows(client, estimator, method, X, *, rows_per_task=10000, **options):
    """`method` of the fitted `estimator` on the rows of X, computed by the workers of `client`.

    X is a NumPy array (cut into blocks of `rows_per_task` rows) or a Dask array (its own blocks
    of rows; it must have a single block of columns). Returns a NumPy array with the rows of X in
    order, as one call of ``estimator.method(X, **options)`` returns them; for ``kneighbors`` the
    pair (distances, indices).
    """
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method!r}.")
    if not isinstance(rows_per_task, (int, np.integer)) or rows_per_task < 1:
        raise ValueError("rows_per_task must be a whole number of at least 1.")
    shared = client.scatter(estimator, broadcast=True)
    if hasattr(X, "to_delayed") and hasattr(X, "chunks"):
        if len(X.chunks) != 2 or len(X.chunks[1]) != 1:
            raise ValueError("X must be a 2-D Dask array with one block of columns: rechunk it with {1: -1}.")
        import dask

        blocks = [dask.delayed(_block_result)(shared, method, block, options) for block in X.to_delayed().ravel()]
        futures = client.compute(blocks)
    else:
        X = np.asarray(X)
        if X.ndim != 2:
            raise ValueError("X must be a 2-D array, one query per row.")
        starts = range(0, X.shape[0], rows_per_task)
        pieces = [X[s : s + rows_per_task] for s in starts] or [X]
        futures = client.map(_block_result, [shared] * len(pieces), [method] * len(pieces), pieces,
                             [options] * len(pieces), pure=False)
    results = client.gather(futures)
    if method == "kneighbors" and options.get("return_distance", True):
        return np.concatenate([r[0] for r in results]), np.concatenate([r[1] for r in results])
    return np.concatenate(results)
