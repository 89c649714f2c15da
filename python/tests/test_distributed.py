"""Queries split across the workers of a Dask cluster give the bits of one call."""
import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
import dask.array as da  # noqa: E402

from tripletmex import MetricKNeighborsClassifier, MetricLearner  # noqa: E402
from tripletmex.distributed import map_rows  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def knn(digits):
    X, y = digits
    return MetricKNeighborsClassifier(metric=MetricLearner(max_iter=5)).fit(X[::2], y[::2])


def test_blocks_on_two_workers_give_the_bits_of_one_call(client, knn, digits):
    X, _ = digits
    queries = X[1::2]
    assert len(client.scheduler_info()["workers"]) == 2
    assert map_rows(client, knn, "predict", queries, rows_per_task=97).tobytes() == knn.predict(queries).tobytes()
    proba = map_rows(client, knn, "predict_proba", queries, rows_per_task=250)
    assert proba.tobytes() == knn.predict_proba(queries).tobytes()
    distance, index = map_rows(client, knn, "kneighbors", queries, rows_per_task=128, n_neighbors=5)
    expected = knn.kneighbors(queries, n_neighbors=5)
    assert distance.tobytes() == expected[0].tobytes() and index.tobytes() == expected[1].tobytes()
    learner = knn.metric_learner_
    assert map_rows(client, learner, "transform", queries, rows_per_task=300).tobytes() == \
        learner.transform(queries).tobytes()


def test_a_dask_array_is_read_block_by_block(client, knn, digits):
    X, _ = digits
    queries = da.from_array(X, chunks=(200, -1))
    assert map_rows(client, knn, "predict", queries).tobytes() == knn.predict(X).tobytes()
    with pytest.raises(ValueError, match="one block of columns"):
        map_rows(client, knn, "predict", da.from_array(X, chunks=(200, 16)))


def test_the_example_predicts_on_two_workers_what_one_call_predicts(capsys):
    from conftest import load_example

    spread, alone = load_example("distributed_predict").main()
    assert spread.size == 9 * 596 and spread.tobytes() == alone.tobytes()
    assert "2 workers" in capsys.readouterr().out
