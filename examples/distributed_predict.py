"""Predictions past one machine: a metric learnt on the digits, then the 3-NN predictions of a
large query set (the digits' test images, each shifted by every one-pixel move) computed by the
workers of a Dask cluster, with the bits of one call.

    /usr/bin/python3 examples/distributed_predict.py [SCHEDULER_ADDRESS]

Without an address the cluster is a LocalCluster of 2 worker processes on this machine; with
one (tcp://host:8786, from `dask scheduler`, with `dask worker tcp://host:8786` on each machine,
every one with tripletmex installed) it is that cluster.
"""
import sys
import time

import numpy as np
from distributed import Client, LocalCluster

from learn_metric import read_data, split_two_to_one
from tripletmex import MetricKNeighborsClassifier, MetricLearner
from tripletmex.distributed import map_rows


def shifted(images):
    """Every image as it is, then moved by one pixel (wrapping round) in each of the 8 directions."""
    square = images.reshape(-1, 8, 8)
    moves = [np.roll(square, (dy - 1, dx - 1), axis=(1, 2)) for dy, dx in sorted(np.ndindex(3, 3),
                                                                                  key=lambda m: m != (1, 1))]
    return np.ascontiguousarray(np.concatenate(moves).reshape(-1, 64))


def main(address=None):
    D, labels = read_data("digits")
    train, test = split_two_to_one(labels, 20240917)
    knn = MetricKNeighborsClassifier(metric=MetricLearner()).fit(D[train], labels[train])
    queries, truth = shifted(D[test]), np.tile(labels[test], 9)
    print(f"digits: M learnt on {train.size} images; {queries.shape[0]} queries "
          f"(the {test.size} test images and their one-pixel shifts)")
    with (Client(address) if address else Client(LocalCluster(n_workers=2, threads_per_worker=1,
                                                              dashboard_address=":0"))) as client:
        workers = len(client.scheduler_info()["workers"])
        started = time.perf_counter()
        spread = map_rows(client, knn, "predict", queries, rows_per_task=1000)
        seconds = time.perf_counter() - started
    wrong = spread != truth
    print(f"  {workers} workers: {seconds:.2f} s; 3-NN error {100 * np.mean(wrong[: test.size]):.1f} % on the "
          f"test images, {100 * np.mean(wrong[test.size:]):.1f} % on their shifts")
    started = time.perf_counter()
    alone = knn.predict(queries)
    print(f"  one call here: {time.perf_counter() - started:.2f} s; "
          f"the same predictions, bit for bit: {spread.tobytes() == alone.tobytes()}")
    return spread, alone


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
