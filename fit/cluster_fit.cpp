// Several metrics, one per cluster of the training points: the single metric, the clusters in
// its coordinates, and per cluster a fit on the triplets anchored in it.
#include "cluster_fit.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "fit_memory.h"
#include "neighbour_tables.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

// Frees its blocks however the fit ends.
struct scratch {
    // Null until allocated, and fit_free skips null, so a return part-way through, such as the one
    // for K = 1 before anchors, table and start exist, frees just what was obtained.
    double* Z = nullptr;
    double* sums = nullptr;
    int32_t* counts = nullptr;
    double* nearest = nullptr;
    int32_t* anchors = nullptr;
    double* table = nullptr;
    double* start = nullptr;
    ~scratch()
    {
        fit_free(Z);
        fit_free(sums);
        fit_free(counts);
        fit_free(nearest);
        fit_free(anchors);
        fit_free(table);
        fit_free(start);
    }
};

// A count of 0 still asks for one element, so null from here means that memory could not be had,
// not that there was nothing to store. The block is not initialised.
template <typename T>
T* allocate(int64_t count)
{
    return static_cast<T*>(fit_allocate(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

// Z = L X, r x N: every entry one sum over the features in index order.
void map_points(const double* L, int32_t r, int32_t d, const double* X, int32_t N, double* Z)
{
    for (int64_t i = 0; i < N; ++i) {
        const double* x = X + i * d;
        for (int32_t j = 0; j < r; ++j) {
            double sum = 0.0;
            for (int32_t s = 0; s < d; ++s) sum += L[j + static_cast<int64_t>(s) * r] * x[s];
            Z[j + i * r] = sum;
        }
    }
}

double squared_distance(const double* a, const double* b, int32_t r)
{
    double sum = 0.0;
    for (int32_t j = 0; j < r; ++j) {
        const double e = a[j] - b[j];
        sum += e * e;
    }
    return sum;
}

// The nearest of K centres (r x K) to z, ties to the lower cluster.
int32_t nearest_centre(const double* z, const double* centres, int32_t r, int32_t K)
{
    int32_t best = 0;
    double best_distance = squared_distance(z, centres, r);
    for (int32_t c = 1; c < K; ++c) {
        const double e = squared_distance(z, centres + static_cast<int64_t>(c) * r, r);
        // Strictly less, so an equal distance leaves the lower cluster in place: distances 4, 1, 1
        // give cluster 1. A NaN compares false and cannot replace the best so far.
        if (e < best_distance) {
            best = c;
            best_distance = e;
        }
    }
    return best;
}

// The farthest-point start: the point nearest the mean, then each time the point farthest from
// the centres chosen; ties to the lower point number.
void farthest_point_start(const double* Z, int32_t r, int32_t N, int32_t K, double* centres, double* mean,
                          double* nearest)
{
    // For points 0, 1, 10 on a line the mean is 3.67, so 1 is the first centre; the nearest
    // distances are then 1, 0, 81, which makes 10 the second; after it they are 1, 0, 0, which
    // makes 0 the third.
    for (int32_t j = 0; j < r; ++j) mean[j] = 0.0;
    for (int64_t i = 0; i < N; ++i)
        for (int32_t j = 0; j < r; ++j) mean[j] += Z[j + i * r];
    for (int32_t j = 0; j < r; ++j) mean[j] /= N;
    int32_t chosen = 0;
    double best = HUGE_VAL;
    for (int32_t i = 0; i < N; ++i) {
        const double e = squared_distance(Z + static_cast<int64_t>(i) * r, mean, r);
        if (e < best) {
            best = e;
            chosen = i;
        }
    }
    for (int32_t c = 0; c < K; ++c) {
        const double* z = Z + static_cast<int64_t>(chosen) * r;
        std::memcpy(centres + static_cast<int64_t>(c) * r, z, sizeof(double) * r);
        // Where K exceeds the number of distinct points, the nearest distances are all 0 and next
        // stays at point 0. That repeats a centre, and the tie rule of nearest_centre gives the
        // copy no points at first.
        int32_t next = 0;
        double farthest = -1.0;
        for (int32_t i = 0; i < N; ++i) {
            const double e = squared_distance(Z + static_cast<int64_t>(i) * r, z, r);
            // The first centre fills nearest, which arrives uninitialised; later centres can only
            // lower it, so it holds the squared distance to the closest centre chosen so far.
            if (c == 0 || e < nearest[i]) nearest[i] = e;
            if (nearest[i] > farthest) {
                farthest = nearest[i];
                next = i;
            }
        }
        chosen = next;
    }
}

// Lloyd's iterations from the centres given: at most CLUSTER_ITERATIONS, to the first in which
// no point changes its cluster.
void lloyd(const double* Z, int32_t r, int32_t N, int32_t K, double* centres, int32_t* cluster_of, double* sums,
           int32_t* counts)
{
    for (int32_t i = 0; i < N; ++i) cluster_of[i] = nearest_centre(Z + static_cast<int64_t>(i) * r, centres, r, K);
    for (int32_t iteration = 0; iteration < CLUSTER_ITERATIONS; ++iteration) {
        for (int64_t e = 0; e < int64_t{r} * K; ++e) sums[e] = 0.0;
        for (int32_t c = 0; c < K; ++c) counts[c] = 0;
        for (int64_t i = 0; i < N; ++i) {
            double* sum = sums + static_cast<int64_t>(cluster_of[i]) * r;
            for (int32_t j = 0; j < r; ++j) sum[j] += Z[j + i * r];
            ++counts[cluster_of[i]];
        }
        // Skipping an empty cluster avoids 0 / 0, and its old centre can still win points in the
        // reassignment.
        for (int32_t c = 0; c < K; ++c)
            if (counts[c] > 0)
                for (int32_t j = 0; j < r; ++j)
                    centres[j + static_cast<int64_t>(c) * r] = sums[j + static_cast<int64_t>(c) * r] / counts[c];
        bool moved = false;
        for (int32_t i = 0; i < N; ++i) {
            const int32_t c = nearest_centre(Z + static_cast<int64_t>(i) * r, centres, r, K);
            moved |= c != cluster_of[i];
            cluster_of[i] = c;
        }
        // The assignment comes after the update, so on both ways out cluster_of matches the final
        // centres. With nothing moved, another pass would compute the same sums and centres.
        if (!moved) return;
    }
}

bool keep_going()
{
    return pause_point();
}

}  // namespace

// fit_free takes null, so a result whose fit stopped early is freed too. The blocks go back
// through the calling thread's current allocator, which must still be the one they came from.
cluster_fit_result::~cluster_fit_result()
{
    fit_free(centres);
    fit_free(cluster_of);
    fit_free(metrics);
    fit_free(iterations);
}

fit_status nearest_clusters(const double* L, int32_t r, int32_t d, const double* centres, int32_t K, const double* Q,
                            int32_t m, int32_t* cluster_of)
{
    // One query's coordinates at a time, on the stack where they are few.
    const int32_t STACK = 256;
    double small[STACK];
    double* z = r <= STACK ? small : allocate<double>(r);
    if (z == nullptr) return fit_status::no_memory;
    for (int64_t q = 0; q < m; ++q) {
        // A query goes through the same map_points as the training points did, as a batch of one,
        // so its coordinates are comparable with the centres.
        map_points(L, r, d, Q + q * d, 1, z);
        cluster_of[q] = nearest_centre(z, centres, r, K);
    }
    if (z != small) fit_free(z);
    return fit_status::done;
}

fit_status fit_cluster_metrics(const fit_data& data, const fit_options& options, const cluster_options& clusters,
                               fit_observer observer, void* context, cluster_fit_result& out)
{
    const int32_t d = data.d, N = data.N, K = clusters.clusters;
    fit_status status = fit_metric(data, options, observer, context, out.global);
    if (status != fit_status::done) return status;
    const int32_t r = options.rank < d ? options.rank : d;
    const int64_t dd = int64_t{d} * d;
    out.clusters = K;
    out.rank = r;
    out.centres = allocate<double>(int64_t{r} * K);
    out.cluster_of = allocate<int32_t>(N);
    out.metrics = allocate<double>(dd * K);
    out.iterations = allocate<int32_t>(K);
    scratch s;
    s.Z = allocate<double>(int64_t{r} * N);
    // farthest_point_start borrows sums for its mean before lloyd uses it for the cluster sums, so
    // it must hold at least r doubles.
    s.sums = allocate<double>(int64_t{r} * (K > 1 ? K : 1));
    s.counts = allocate<int32_t>(K);
    s.nearest = allocate<double>(N);
    if (out.centres == nullptr || out.cluster_of == nullptr || out.metrics == nullptr || out.iterations == nullptr ||
        s.Z == nullptr || s.sums == nullptr || s.counts == nullptr || s.nearest == nullptr)
        return fit_status::no_memory;
    // Each cluster starts from M_g with 0 iterations. This is the metric that round 0 searches
    // under, and what a cluster without points is left with.
    for (int32_t c = 0; c < K; ++c) {
        std::memcpy(out.metrics + c * dd, out.global.M, sizeof(double) * static_cast<size_t>(dd));
        out.iterations[c] = 0;
    }
    map_points(out.global.L, r, d, data.X, N, s.Z);
    farthest_point_start(s.Z, r, N, K, out.centres, s.sums, s.nearest);
    lloyd(s.Z, r, N, K, out.centres, out.cluster_of, s.sums, s.counts);
    // With one cluster, lloyd has already set the centre to the mean of the points and cluster_of
    // to 0, so the result is complete.
    if (K == 1) return fit_status::done;
    if (!keep_going()) return fit_status::interrupted;

    // Sized for N anchors, the case of one cluster holding every point, so the same blocks serve
    // each cluster in turn.
    s.anchors = allocate<int32_t>(N);
    s.table = allocate<double>(int64_t{TABLE_DOUBLES_PER_POINT} * N);
    s.start = allocate<double>(dd);
    if (s.anchors == nullptr || s.table == nullptr || s.start == nullptr) return fit_status::no_memory;
    const labelled_points points{data.X, d, N, data.class_of};
    for (int32_t c = 0; c < K; ++c) {
        double* M_c = out.metrics + c * dd;
        int32_t members = 0;
        for (int32_t i = 0; i < N; ++i) members += out.cluster_of[i] == c;
        if (members == 0) continue;
        for (int32_t round = 0; round < clusters.rounds; ++round) {
            // The triplets anchored in the cluster, their targets and impostors among all points
            // under the metric of the round before: the block table's columns of its points,
            // from a search of those points alone.
            int32_t count = 0;
            for (int32_t i = 0; i < N; ++i)
                if (out.cluster_of[i] == c) s.anchors[count++] = i;
            // M_c is still the metric of the round before here; it is replaced only after the fit
            // below returns done.
            status = block_table_rows(points, M_c, s.anchors, count, s.table);
            if (status != fit_status::done) return status;
            const int64_t columns = int64_t{TRIPLETS_PER_POINT} * count;
            status = project_psd_rank(M_c, d, options.rank, s.start);
            if (status != fit_status::done) return status;
            fit_options from = options;
            from.M0 = s.start;
            fit_result fit;
            // The null takes the place of the labels, since the triplets are given. X keeps all N
            // points because targets and impostors may lie outside the cluster.
            const fit_data triplets{data.X, d, N, nullptr, s.table, static_cast<int32_t>(columns)};
            status = fit_metric(triplets, from, nullptr, nullptr, fit);
            // fit is destroyed when the round ends, so what went wrong is copied to where the
            // caller looks for it.
            if (status == fit_status::non_finite) out.global.trouble = fit.trouble;
            if (status != fit_status::done) return status;
            std::memcpy(M_c, fit.M, sizeof(double) * static_cast<size_t>(dd));
            out.iterations[c] = fit.iteration_count;
            if (!keep_going()) return fit_status::interrupted;
        }
    }
    return fit_status::done;
}
