// Nearest neighbours under a Mahalanobis matrix: for every query column, the nearest reference
// columns, in one fixed order of operations on any number of threads and any target.
//
// The distance from query q to reference r is the difference form D = sum_i e_i (Se)_i with
// e = q - r, S = (M + M')/2 (S_ij = (M_ij + M_ji) / 2) and (Se)_i = sum_j S_ij e_j, every sum
// in index order, on the points and M scaled by powers of two (which changes no bit where
// nothing overflows or underflows) and scaled back; its rounding error is relative to |e|^2, so
// neither the order of the columns nor a common offset changes a list. A query equal to a
// reference is at 0 exactly. Among equal distances the lower reference number comes first.
//
// The candidates come from the expanded form (q'Sq + r'Sr) - (c + c), c = sum_i q_i (Sr)_i, on
// the columns less the first reference column, taken in blocks of queries against blocks of
// references that stay in the cache (no matrix of all distances is formed): the k + 8 nearest
// by it. Where its error bound cannot rule out every other reference, the query's references
// are all weighed again, each by the difference form unless the bound rules it out.
#pragma once

#include <cstdint>

#include "fit_status.h"

struct neighbour_search {
    const double* R;  // d x n_ref references
    int32_t n_ref;
    const double* Q;  // d x n_query queries; Q == R with n_query == n_ref: the references themselves
    int32_t n_query;
    int32_t d;
    const double* M;  // d x d
    // With the queries the references: the class of every point (0 ...), which sorts the
    // neighbours into the two lists below; null puts every reference in the first.
    const int32_t* class_of;
    // With the queries the references: whether a point's own column is left out of its lists.
    bool leave_own_out;
    // Queries that are some of the references, Q holding copies of their columns: the
    // reference number of each query, whose class sorts its neighbours and whose column is left
    // out with leave_own_out, as if the queries were the references; null otherwise. A query's
    // lists are then those of its reference in a search of the references themselves.
    const int32_t* query_point = nullptr;
};

// k nearest per query, nearest first: index (0-based reference numbers, -1 past those found)
// and distance (+Inf there), both k x n_query. k may be 0.
struct neighbour_list {
    int32_t k;
    int32_t* index;
    double* distance;
};

// `same`: the nearest references of the query's class (all references without classes);
// `other`: those of other classes (k = 0 without classes). A distance beyond the largest double
// is +Inf (-Inf for an M that is not positive semidefinite), its place in the list still right.
// non_finite when a point or M is not finite (the lists then mean nothing); no_memory when the
// packed references (about d + 1 doubles per reference and query) cannot be had; interrupted
// when a pause point between its pieces (or an earlier one of the same fit) abandoned the fit
// (fit_memory.h): the remaining pieces are skipped and the lists mean nothing.
[[nodiscard]] fit_status find_neighbours(const neighbour_search& s, neighbour_list same, neighbour_list other);
