// Several metrics: one per cluster of the training points, each query classified under the
// metric of its nearest cluster. One call makes the whole fit, for every front:
//   1. the single metric M_g (fit_metric on the labels, with the caller's options);
//   2. the clusters: the points mapped by its factor, Z = L_g X (every sum in index order),
//      clustered by Lloyd's iterations from a farthest-point start (the first centre the point
//      nearest the mean of Z, each next one the point farthest from the centres chosen; ties to
//      the lower point number), at most CLUSTER_ITERATIONS of them, a point to its
//      nearest centre by squared Euclidean distance in Z (ties to the lower cluster), a centre
//      the mean of its points (sums in point order; a cluster left empty keeps its centre);
//   3. per cluster c, `rounds` times: the columns of the block table of all the points under the
//      metric of the round before (M_g first) anchored at the points of c (30 each; from a
//      search of those points alone, block_table_rows) as a general table; fit_metric on that table over all the points, from that metric, with the
//      caller's options (its hold-out, its iterations) -> M_c. A cluster without points keeps
//      M_g.
// Every step is the project's own code in a fixed order, so the result has the same bits on
// every machine, target and thread count.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "metric_fit.h"

const int32_t CLUSTER_ITERATIONS = 20;
const int32_t MAX_CLUSTER_ROUNDS = 4;

struct cluster_options {
    int32_t clusters;  // K >= 1; 1 gives the single metric alone (rounds are not run)
    int32_t rounds;    // 1 .. MAX_CLUSTER_ROUNDS
};

// What a fit of several metrics returns; fit_cluster_metrics fills it, and its arrays are
// freed with it (fit_free).
class cluster_fit_result {
public:
    cluster_fit_result() = default;
    ~cluster_fit_result();
    cluster_fit_result(const cluster_fit_result&) = delete;
    cluster_fit_result& operator=(const cluster_fit_result&) = delete;

    fit_result global;          // step 1: M_g, its factor L_g (r x d), the start, the records
    int32_t clusters = 0;       // K
    int32_t rank = 0;           // r, the rows of global.L
    double* centres = nullptr;  // r x K, in the coordinates Z = L_g X
    int32_t* cluster_of = nullptr;  // N: the cluster of every training point, 0 .. K - 1
    double* metrics = nullptr;      // d x d x K: M_c, column-major, one after another
    int32_t* iterations = nullptr;  // K: the iterations of each cluster's last fit (0 for an empty one)
};

// The fit of `data` (labels only: data.class_of not null) with `options` and `clusters`.
// The observer sees the single metric's fit (step 1) alone. done; non_finite where a step
// overflows (out then means nothing, out.global.trouble says what); no_memory; interrupted
// where the front's pause asked to stop.
[[nodiscard]] fit_status fit_cluster_metrics(const fit_data& data, const fit_options& options,
                                             const cluster_options& clusters, fit_observer observer, void* context,
                                             cluster_fit_result& out);

// The cluster of each of m queries Q (d x m): the nearest centre of L q (L r x d, centres r x K)
// by squared Euclidean distance, every sum in index order, ties to the lower cluster. done, or
// no_memory where a query's r coordinates cannot be had (beyond 256 of them).
[[nodiscard]] fit_status nearest_clusters(const double* L, int32_t r, int32_t d, const double* centres, int32_t K, const double* Q,
                      int32_t m, int32_t* cluster_of);
