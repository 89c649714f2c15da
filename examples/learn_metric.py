"""The worked example in Python: learn a metric on the wine data and on the digits, compare the
3-NN test errors with the Euclidean ones, draw the wine data's learned 2-D map to a PNG and
predict. The figures are those of examples/learn_metric.m (make demo), bit for bit: the same
split, the same fits, the same votes.

    /usr/bin/python3 examples/learn_metric.py [FIGURE_DIR]
"""
import pathlib
import sys

import numpy as np

from tripletmex import MetricKNeighborsClassifier, MetricLearner

HERE = pathlib.Path(__file__).resolve().parent


def read_data(name):
    """X (N, d) and y (N,) of data/NAME.csv: one sample per line, the label last."""
    data = np.loadtxt(HERE / "data" / f"{name}.csv", delimiter=",", ndmin=2)
    return np.ascontiguousarray(data[:, :-1]), data[:, -1]


def lcg_stream(seed, n):
    """lcg_stream.m: n numbers in (0, 1) of the Park-Miller generator."""
    r = np.empty(n)
    state = seed
    for i in range(n):
        state = (16807 * state) % 2147483647
        r[i] = state / 2147483647
    return r


def split_two_to_one(y, seed):
    """split_two_to_one.m with row numbers from 0: every third point of each class, in the order
    of a key from lcg_stream, is a test point."""
    key = lcg_stream(seed, y.size)
    is_test = np.zeros(y.size, dtype=bool)
    for c in np.unique(y):
        members = np.flatnonzero(y == c)
        is_test[members[np.argsort(key[members], kind="stable")[2::3]]] = True
    return np.flatnonzero(~is_test), np.flatnonzero(is_test)


def test_error(X, y, train, test, metric):
    knn = MetricKNeighborsClassifier(n_neighbors=3, metric=metric).fit(X[train], y[train])
    return np.mean(knn.predict(X[test]) != y[test])


def compare_metrics(X, y, train, test, learner):
    """The 3-NN test errors under the Euclidean distance, on standardised features and under M."""
    variances = X[train].var(axis=0, ddof=1)
    standardised = np.diag(np.where(variances > 0, 1 / np.where(variances > 0, variances, 1), 0))
    errors = [test_error(X, y, train, test, M) for M in (None, standardised, learner)]
    print(f"test-set 3-NN error ({test.size} samples)")
    for name, e in zip(("Euclidean, raw features", "Euclidean, standardised", "learned M"), errors):
        print(f"  {name:<28s} {100 * e:5.1f} %")
    return errors


def main(figure_dir="."):
    X, y = read_data("wine")
    train, test = split_two_to_one(y, 20240917)
    print(f"wine: {X.shape[0]} samples, {X.shape[1]} features, {np.unique(y).size} classes; "
          f"{train.size} for training, {test.size} for testing")
    print("\nMetricLearner().fit(X, y) on the raw training features")
    learner = MetricLearner(verbose=1).fit(X[train], y[train])
    wine_errors = compare_metrics(X, y, train, test, learner)

    D, labels = read_data("digits")
    digit_train, digit_test = split_two_to_one(labels, 20240917)
    print(f"\ndigits: {D.shape[0]} images, {D.shape[1]} pixels, {np.unique(labels).size} classes; "
          f"{digit_train.size} for training, {digit_test.size} for testing")
    digits = MetricLearner(verbose=1).fit(D[digit_train], labels[digit_train])
    print(f"  start: {digits.start_}")
    digit_errors = compare_metrics(D, labels, digit_train, digit_test, digits)

    plane = MetricLearner(n_components=2).fit(X[train], y[train])
    Z = plane.transform(X)
    plane_error = test_error(Z, y, train, test, None)
    print("\n2-D embedding by MetricLearner(n_components=2), Z = X L' (transform)")
    print(f"  test-set 3-NN error {100 * plane_error:5.1f} % in its plane")

    knn = MetricKNeighborsClassifier(metric=learner).fit(X[train], y[train])
    predicted = knn.predict(X[test])
    print(f"\npredictions under M of every sixth test sample: {predicted[::6].astype(int).tolist()}")
    print(f"                                 their labels: {y[test][::6].astype(int).tolist()}")

    figure = None
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\nno figure: matplotlib is not installed")
    else:
        figure = pathlib.Path(figure_dir) / "wine_map_python.png"
        fig, ax = plt.subplots(figsize=(5, 4))
        for c, marker in zip(np.unique(y), "o^s"):
            shown = test[y[test] == c]
            ax.scatter(Z[shown, 0], Z[shown, 1], s=18, marker=marker, label=f"class {int(c)}")
        ax.set_title(f"wine test samples in the learned plane\n3-NN error {100 * plane_error:.1f} %", fontsize=10)
        ax.set_xlabel("z1")
        ax.set_ylabel("z2")
        ax.legend()
        fig.tight_layout()
        fig.savefig(figure, dpi=100)
        plt.close(fig)
        print(f"\nfigure:\n  {figure}")
    return {"wine": wine_errors, "digits": digit_errors, "plane": plane_error, "figure": figure}


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
