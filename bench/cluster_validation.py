"""Validation 3-NN error of one metric against one metric per cluster (MetricLearner(n_clusters=K))
on the Fashion-MNIST training images, in a PCA cache (a .mat file of Xtrain (d x 60000) and
ytrain). Only Xtrain and ytrain are read: every figure is of a fold of the training images.

Folds: '60k' fits on the first 50 000 training images and validates on the last 10 000; '10k'
fits on the first 8 000 and validates on images 8 001 to 10 000. For each fold and each model
(the default single metric; n_clusters=K with cluster_rounds 2 and 1) it prints the validation
3-NN error, the fit time and the predict time (MetricKNeighborsClassifier on the fitted
learner, all the fitted images as references). Not run by make test.

usage: cluster_validation.py CACHE.mat [--folds 10k,60k] [--clusters 8] [--rounds 2,1]
"""
import argparse
import time

import numpy as np
from scipy.io import loadmat

from tripletmex import MetricKNeighborsClassifier, MetricLearner

FOLDS = {"10k": (slice(0, 8000), slice(8000, 10000)), "60k": (slice(0, 50000), slice(50000, 60000))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cache")
    parser.add_argument("--folds", default="10k,60k")
    parser.add_argument("--clusters", type=int, default=8)
    parser.add_argument("--rounds", default="2,1")
    args = parser.parse_args()
    data = loadmat(args.cache, variable_names=["Xtrain", "ytrain"])
    X = np.ascontiguousarray(data["Xtrain"].T)
    y = data["ytrain"].ravel()
    models = [("single", {})] + [(f"K={args.clusters} rounds={r}", {"n_clusters": args.clusters,
                                                                     "cluster_rounds": int(r)})
                                 for r in args.rounds.split(",")]
    print(f"{args.cache}: d = {X.shape[1]}")
    print(f"{'fold':5s} {'model':18s} {'error %':>8s} {'fit s':>8s} {'predict s':>10s}  single metric's error % (same fit)")
    for fold in args.folds.split(","):
        fit_rows, validation_rows = FOLDS[fold]
        Xf, yf, Xv, yv = X[fit_rows], y[fit_rows], X[validation_rows], y[validation_rows]
        for name, parameters in models:
            started = time.perf_counter()
            learner = MetricLearner(**parameters).fit(Xf, yf)
            fitted = time.perf_counter()
            knn = MetricKNeighborsClassifier(n_neighbors=3, metric=learner).fit(Xf, yf)
            error = np.mean(knn.predict(Xv) != yv)
            predicted = time.perf_counter()
            extra = ""
            if parameters:
                single = MetricKNeighborsClassifier(n_neighbors=3, metric=learner.metric_).fit(Xf, yf)
                extra = f"{100 * np.mean(single.predict(Xv) != yv):.2f}; sizes {np.bincount(learner.clusters_).tolist()}"
            print(f"{fold:5s} {name:18s} {100 * error:8.2f} {fitted - started:8.1f} {predicted - fitted:10.2f}  {extra}",
                  flush=True)


if __name__ == "__main__":
    main()
