// Shared definitions of the triplet objective: block layout constants, point-number
// conversion, and the distance and margin kernels. The smoothed hinge and the per-triplet
// steps are in triplet_steps_tpl.h.
#pragma once

#include <cstdint>

const int32_t TARGETS_PER_POINT = 3;
const int32_t IMPOSTORS_PER_TARGET = 10;
const int32_t TRIPLETS_PER_POINT = TARGETS_PER_POINT * IMPOSTORS_PER_TARGET;
// Doubles of the table per point (30 columns of 3 rows) and per target group.
const int32_t TABLE_DOUBLES_PER_POINT = 3 * TRIPLETS_PER_POINT;
const int32_t TABLE_DOUBLES_PER_GROUP = 3 * IMPOSTORS_PER_TARGET;

// Column offset of a stored 1-based point number: truncate, subtract one, scale by d.
inline int32_t point_offset(double stored, int32_t d)
{
    return (static_cast<int32_t>(stored) - 1) * d;
}

// The general-table form: one is subtracted before truncation. Equal to point_offset for
// every stored number of at least 1.
inline int32_t general_point_offset(double stored, int32_t d)
{
    return static_cast<int32_t>(stored - 1.0) * d;
}

// u'Mu - w'Mw as one combined sum over M in storage order (outer s, inner r).
double quad_form_margin(const double* u, const double* w, const double* M, int32_t d);

// (a - b)' M (a - b) with one accumulator in the storage order of M: outer r, inner s,
// entry M[s + r*d]; 0 for d <= 0.
double quad_form_distance(const double* a, const double* b, int32_t d, const double* M);

// Squared Euclidean distance in four lane sums; the tail goes into lane 2.
double sq_euclidean_4lane(const double* a, const double* b, int32_t d);

// Squared Euclidean distance by blocks of four; returns the partial sum at the first block
// boundary where it exceeds bound (strictly). No test in the tail.
double sq_euclidean_bounded(const double* a, const double* b, int32_t d, double bound);

// Whether the stored numbers that the loops read name points 1 ... N (they truncate to it;
// NaN does not, nor does anything in (0, 1), which the general conversion maps to point 1): numbers begin .. end - 1 of
// a general table, or the target and impostor numbers of points begin .. end - 1 of a block table. Without a branch per
// number, so that the test keeps up with the memory it reads.
bool general_numbers_in_range(const double* T, int32_t begin, int32_t end, int32_t N);
bool block_numbers_in_range(const double* T, int32_t begin, int32_t end, int32_t N);
