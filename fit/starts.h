// The starts of a fit: the default start (one rule for labelled points and for a table of
// triplets) and the start of low rank along the leading principal axes.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "problems.h"

enum class start_kind { identity = 0, standardised = 1, given = 2 };

// What a default start is judged and scaled by: the comparisons a diagonal M gets wrong (fewer
// is better), and the pairs of points whose mean distance the start makes 1.
class start_rule {
public:
    virtual ~start_rule() = default;
    // How many of the comparisons M gets wrong; non_finite where M's distances overflow, which
    // rules M out.
    [[nodiscard]] virtual fit_status misses(const double* M, int32_t* count) = 0;
    // Settles on the chosen M (the block table of labelled points is built under it).
    [[nodiscard]] virtual fit_status settle(const double* M) = 0;
    // The pairs to scale by, in their order: pair t is (first, second), columns from 0.
    [[nodiscard]] virtual int64_t pair_count() const = 0;
    virtual void pair(int64_t t, int32_t* first, int32_t* second) const = 0;
};

// Labelled points: the leave-one-out 3-NN errors, and each point with each of its targets
// (found under the chosen M and written, with the block table, to targets and T).
class labelled_start_rule final : public start_rule {
public:
    labelled_start_rule(const labelled_points& p, double* targets, double* T) : p_(p), targets_(targets), T_(T) {}
    fit_status misses(const double* M, int32_t* count) override;
    fit_status settle(const double* M) override;
    int64_t pair_count() const override;
    void pair(int64_t t, int32_t* first, int32_t* second) const override;

private:
    labelled_points p_;
    double* targets_;
    double* T_;
};

// A general table T (3 x K, point numbers from 1) of the points X (d x N): the misordered
// triplets (triplet_objective), and each triplet's anchor with its target, in table order.
class triplet_start_rule final : public start_rule {
public:
    triplet_start_rule(const double* X, int32_t d, int32_t N, const double* T, int32_t K)
        : X_(X), d_(d), N_(N), T_(T), K_(K)
    {}
    fit_status misses(const double* M, int32_t* count) override;
    fit_status settle(const double*) override { return fit_status::done; }
    int64_t pair_count() const override { return K_; }
    void pair(int64_t t, int32_t* first, int32_t* second) const override;

private:
    const double* X_;
    int32_t d_;
    int32_t N_;
    const double* T_;
    int32_t K_;
};

// The default start M0 (d x d, diagonal) of the points X (d x N): the identity, or the inverse
// variances of the features (0 where a variance is 0 or its inverse overflows, as for a
// constant feature) when the rule's misses under them are fewer, scaled so that the mean over
// the rule's pairs, in their order, of sum_i w_i (x_a,i - x_b,i)^2 is 1 (left as it is where
// that mean is not a positive finite number).
[[nodiscard]] fit_status default_start(const double* X, int32_t d, int32_t N, start_rule& rule, double* M0,
                                       start_kind* kind);

// The start of rank r < d along the r leading principal axes of the points Z (d x N, in the
// solver's coordinates): the sum over the r largest eigenvalues' eigenvectors v (ascending) of
// v v' of their covariance (about the mean, each sum in point order), scaled so that the mean
// distance to a target under it is 1 (that of the problem's pull; left as it is when that is
// not a positive finite number).
[[nodiscard]] fit_status principal_start(fit_problem& problem, const double* Z, int32_t N, int32_t r, double* Mz);
