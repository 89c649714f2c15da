// Tables built from the neighbour search: the block table of targets and impostors, and the
// k-NN votes with the errors they make, leave-one-out and on held-out points.
#pragma once

#include <cstdint>

#include "fit_status.h"

// d x N points, one per column, and the class of each (0 .. classes - 1; every class holds at
// least TARGETS_PER_POINT + 1 points, and there are at least two).
struct labelled_points {
    const double* X;
    int32_t d;
    int32_t N;
    const int32_t* class_of;
};

// Points held out of a fit (d x N, d that of the fitted points), with their classes.
struct held_out_points {
    const double* X;
    int32_t N;
    const int32_t* class_of;
};

// The block table under M (d x d): for every point its 3 nearest points of its class (its
// targets; given_targets when not null, 3 x N point numbers from 1) and its 10 nearest of
// other classes, nearest first (where only m < 10 exist, the m repeated in order to fill ten).
// targets (3 x N; may be null with given targets) and T (3 x 30N) take point numbers from 1,
// as the block loops read them.
[[nodiscard]] fit_status block_table(const labelled_points& p, const double* M, const double* given_targets,
                                     double* targets, double* T);

// The rows of that block table for some of the points, `anchors` (`count` point numbers from 0,
// ascending or not): T (3 x 30 count) holds the 30 columns of each anchor in the order given,
// the same bits as those columns of block_table's T, from a search of the anchors alone.
[[nodiscard]] fit_status block_table_rows(const labelled_points& p, const double* M, const int32_t* anchors,
                                          int32_t count, double* T);

// The class the votes of k neighbours (class numbers, nearest first) give: the most votes; on
// a tie of classes the one whose nearest voter is nearest.
int32_t vote_of_neighbours(const int32_t* classes_nearest_first, int32_t k);

// The leave-one-out k-NN errors of the points under M: how many points the vote of their k
// nearest other points gives another class.
[[nodiscard]] fit_status leave_one_out_errors(const labelled_points& p, const double* M, int32_t k, int32_t* errors);

// How many held-out points the vote of their k nearest fitted points gives another class under M.
[[nodiscard]] fit_status held_out_errors(const labelled_points& fitted, const held_out_points& held, const double* M,
                                         int32_t k, int32_t* errors);
