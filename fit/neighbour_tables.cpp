// The block table and the k-NN votes, from the neighbour search; each list in the search's
// order, so the same on any number of threads and any target.
#include "neighbour_tables.h"

#include "heap_block.h"
#include "neighbour_search.h"
#include "triplet_core.h"

namespace {

// The 30 columns of one anchor (point number from 1) in T: its targets t, each with the m
// impostors found repeated in order to fill ten.
void write_rows(double anchor, const double* t, const int32_t* found, double* column)
{
    // The search marks places past those found with -1, so m counts the impostors present. It must
    // be at least 1, as b % m below divides by it; a second class in the data ensures that.
    int32_t m = 0;
    while (m < IMPOSTORS_PER_TARGET && found[m] >= 0) ++m;
    for (int32_t a = 0; a < TARGETS_PER_POINT; ++a)
        for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b, column += 3) {
            column[0] = anchor;
            column[1] = t[a];
            // With m = 4 the ten places take found[0], 1, 2, 3, 0, 1, 2, 3, 0, 1; with m = 10 each
            // is used once. Search numbers start at 0, table numbers at 1.
            column[2] = found[b % m] + 1.0;
        }
}

}  // namespace

fit_status block_table(const labelled_points& p, const double* M, const double* given_targets, double* targets,
                       double* T)
{
    const int32_t N = p.N;
    // Given targets make the same-class list empty, so the search looks for impostors alone and
    // other_index starts at the front of its buffer.
    const int32_t k_same = given_targets != nullptr ? 0 : TARGETS_PER_POINT;
    // One buffer holds both lists, targets first: for N = 1000 without given targets, 13000
    // entries with the impostors from entry 3000.
    const size_t entries = static_cast<size_t>(N) * (k_same + IMPOSTORS_PER_TARGET);
    heap_block index(entries * sizeof(int32_t)), distance(entries * sizeof(double));
    if (!index.ok() || !distance.ok()) return fit_status::no_memory;
    int32_t* same_index = index.as<int32_t>();
    int32_t* other_index = same_index + static_cast<size_t>(N) * k_same;
    double* same_distance = distance.as<double>();
    double* other_distance = same_distance + static_cast<size_t>(N) * k_same;
    // Passing p.X and N as both references and queries marks a search of the points themselves,
    // which lets class_of sort the neighbours and keeps a point out of its own lists.
    const neighbour_search s{p.X, N, p.X, N, p.d, M, p.class_of, true};
    const fit_status status =
        find_neighbours(s, {k_same, same_index, same_distance}, {IMPOSTORS_PER_TARGET, other_index, other_distance});
    // Returns before targets or T is written, so an abandoned search leaves both untouched.
    if (status != fit_status::done) return status;
    for (int32_t q = 0; q < N; ++q) {
        double t[TARGETS_PER_POINT];
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            // Given targets already count from 1; only the search's numbers are shifted. A class
            // of at least TARGETS_PER_POINT + 1 points leaves no -1 here.
            t[a] = given_targets != nullptr ? given_targets[q * TARGETS_PER_POINT + a]
                                            : same_index[q * TARGETS_PER_POINT + a] + 1.0;
            if (targets != nullptr) targets[q * TARGETS_PER_POINT + a] = t[a];
        }
        write_rows(q + 1.0, t, other_index + static_cast<int64_t>(q) * IMPOSTORS_PER_TARGET,
                   T + static_cast<int64_t>(q) * TABLE_DOUBLES_PER_POINT);
    }
    return fit_status::done;
}

fit_status block_table_rows(const labelled_points& p, const double* M, const int32_t* anchors, int32_t count,
                            double* T)
{
    const size_t n = static_cast<size_t>(count), d = static_cast<size_t>(p.d);
    heap_block index(n * (TARGETS_PER_POINT + IMPOSTORS_PER_TARGET) * sizeof(int32_t)),
        distance(n * (TARGETS_PER_POINT + IMPOSTORS_PER_TARGET) * sizeof(double)), Q(n * d * sizeof(double) + 1);
    if (!index.ok() || !distance.ok() || !Q.ok()) return fit_status::no_memory;
    // The anchors' columns are gathered side by side, so query a is point anchors[a].
    for (size_t a = 0; a < n; ++a)
        for (size_t i = 0; i < d; ++i) Q.as<double>()[a * d + i] = p.X[static_cast<size_t>(anchors[a]) * d + i];
    int32_t* same_index = index.as<int32_t>();
    int32_t* other_index = same_index + n * TARGETS_PER_POINT;
    double* same_distance = distance.as<double>();
    double* other_distance = same_distance + n * TARGETS_PER_POINT;
    neighbour_search s{p.X, p.N, Q.as<double>(), count, p.d, M, p.class_of, true};
    // Q is a separate array, so the search needs these numbers to know each query's class and own
    // column; otherwise an anchor, at distance 0 from itself, could be its own first target.
    s.query_point = anchors;
    const fit_status status = find_neighbours(s, {TARGETS_PER_POINT, same_index, same_distance},
                                              {IMPOSTORS_PER_TARGET, other_index, other_distance});
    if (status != fit_status::done) return status;
    for (size_t a = 0; a < n; ++a) {
        double t[TARGETS_PER_POINT];
        for (int32_t k = 0; k < TARGETS_PER_POINT; ++k) t[k] = same_index[a * TARGETS_PER_POINT + k] + 1.0;
        // T is filled by position in anchors, not by point number: anchor 7 in position 0 fills
        // the first 30 columns, with 8 in their first row.
        write_rows(anchors[a] + 1.0, t, other_index + a * IMPOSTORS_PER_TARGET, T + a * TABLE_DOUBLES_PER_POINT);
    }
    return fit_status::done;
}

int32_t vote_of_neighbours(const int32_t* classes, int32_t k)
{
    // Reads classes[0] at once, so k must be at least 1.
    int32_t best = classes[0], best_support = 0;
    for (int32_t rank = 0; rank < k; ++rank) {
        int32_t support = 0;
        for (int32_t other = 0; other < k; ++other) support += classes[other] == classes[rank];
        // The strict comparison settles ties by rank: for classes 2, 1, 1, 2, 0 rank 0 sets best
        // to 2 with two votes, and class 1, also with two, does not replace it.
        if (support > best_support) {
            best = classes[rank];
            best_support = support;
        }
    }
    return best;
}

namespace {

// How many of the query points (d x n, with their classes) the vote of their k nearest
// reference points gives another class; leave_own_out when the queries are the references.
fit_status vote_errors(const labelled_points& reference, const double* Q, int32_t n, const int32_t* class_of,
                       const double* M, int32_t k, bool leave_own_out, int32_t* errors)
{
    const size_t entries = static_cast<size_t>(n) * k;
    heap_block index(entries * sizeof(int32_t)), distance(entries * sizeof(double)), votes(k * sizeof(int32_t));
    if (!index.ok() || !distance.ok() || !votes.ok()) return fit_status::no_memory;
    // Null classes put all references in one list, since neighbours of every class must vote.
    const neighbour_search s{reference.X, reference.N, Q, n, reference.d, M, nullptr, leave_own_out};
    const fit_status status =
        find_neighbours(s, {k, index.as<int32_t>(), distance.as<double>()}, {0, nullptr, nullptr});
    if (status != fit_status::done) return status;
    *errors = 0;
    for (int32_t q = 0; q < n; ++q) {
        // Each index is used unchecked, so k must not exceed the references a query can have: N -
        // 1 when its own column is left out.
        for (int32_t a = 0; a < k; ++a) votes.as<int32_t>()[a] = reference.class_of[index.as<int32_t>()[q * k + a]];
        *errors += vote_of_neighbours(votes.as<int32_t>(), k) != class_of[q];
    }
    return fit_status::done;
}

}  // namespace

fit_status leave_one_out_errors(const labelled_points& p, const double* M, int32_t k, int32_t* errors)
{
    // Leaving the own column out matters because each point would otherwise be at distance 0 from
    // itself and vote for its own class.
    return vote_errors(p, p.X, p.N, p.class_of, M, k, true, errors);
}

fit_status held_out_errors(const labelled_points& fitted, const held_out_points& held, const double* M, int32_t k,
                           int32_t* errors)
{
    // Held-out points have no column among the references, so nothing is left out; a fitted point
    // with equal coordinates still votes.
    return vote_errors(fitted, held.X, held.N, held.class_of, M, k, false, errors);
}
