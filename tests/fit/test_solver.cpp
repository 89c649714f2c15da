// The solver and the whole fit. On a problem of our own (f(M) = |M - A|^2, its gradient
// 2 (M - A), a scripted held-out figure): a step is accepted when f falls (the step then grows
// by 1.2) and dropped otherwise (the step halves), the iterate of the lowest held-out figure
// is kept (the earliest of equals), and the solver stops by tolerance. Through fit_metric: the
// default start is one rule for labels and for a table, the observer sees every iteration and
// may stop the fit, M is the iterate the held-out points chose, and overflow is reported; a
// front's pause stops the fit at any of its pause points, on its own thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "bit_view.h"
#include "metric_fit.h"
#include "neighbour_tables.h"
#include "pause_fixture.h"
#include "solver.h"
#include "starts.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

// f(M) = sum (M - A)^2 over the entries, L = f / 2, G = 2 (M - A); the held-out figure after
// the k-th call is figures[k] (the last one once they run out).
class quadratic_problem final : public fit_problem {
public:
    quadratic_problem(std::vector<double> A, std::vector<double> figures)
        : A_(std::move(A)), figures_(std::move(figures))
    {
        d = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(A_.size()))));
    }
    fit_status objective(const double* M, double* G, double* L, double* f) override
    {
        double sum = 0.0;
        for (size_t e = 0; e < A_.size(); ++e) {
            sum += (M[e] - A_[e]) * (M[e] - A_[e]);
            if (G != nullptr) G[e] = 2.0 * (M[e] - A_[e]);
        }
        *f = sum;
        *L = sum / 2.0;
        ++objective_calls;
        return fit_status::done;
    }
    bool holds_out() const override { return !figures_.empty(); }
    fit_status held_out_figure(const double*, double* figure) override
    {
        *figure = figures_[next_figure_ < figures_.size() ? next_figure_ : figures_.size() - 1];
        ++next_figure_;
        return fit_status::done;
    }
    bool refreshes() const override { return true; }
    fit_status refresh(const double*) override
    {
        ++refreshes_done;
        return fit_status::done;
    }
    int refreshes_done = 0;
    int objective_calls = 0;

private:
    std::vector<double> A_;
    std::vector<double> figures_;
    size_t next_figure_ = 0;
};

struct solver_fixture {
    explicit solver_fixture(int32_t d, std::vector<double> start)
        : Mz(std::move(start)),
          G(static_cast<size_t>(d) * d),
          best(static_cast<size_t>(d) * d),
          scratch(2 * static_cast<size_t>(d) * d)
    {
        state.Mz = Mz.data();
        state.G = G.data();
        state.best_Mz = best.data();
        state.best_held_out = -1.0;
        state.start_held_out = -1.0;
    }
    std::vector<double> Mz, G, best, scratch;
    fit_state state{};
};

const std::vector<double> A2 = {2.0, 0.5, 0.5, 1.0};  // positive definite

TEST(Solver, StartsWithATenthOfTheIterateOverTheGradient)
{
    quadratic_problem problem(A2, {});
    solver_fixture s(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    // G = 2 (I - A) = [-2 -1; -1 0]: |G| = sqrt(6), |Mz| = sqrt(2).
    EXPECT_TRUE(same_bits(0.1 * std::sqrt(2.0) / std::sqrt(6.0), s.state.step));
    EXPECT_FALSE(s.state.converged);
    EXPECT_EQ(0, s.state.iterations);
}

TEST(Solver, AStationaryStartHasConverged)
{
    quadratic_problem problem(A2, {});
    solver_fixture s(2, A2);
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    EXPECT_TRUE(s.state.converged);
    EXPECT_EQ(0.0, s.state.step);
}

TEST(Solver, AcceptsAFallGrowingTheStepAndDropsARiseHalvingIt)
{
    quadratic_problem problem(A2, {});
    solver_fixture s(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    const fit_settings settings{100, 1000, 0.0, 2};
    const double step = s.state.step;
    const std::vector<double> before = s.Mz;
    fit_record r;
    ASSERT_EQ(fit_status::done, take_step(problem, s.state, settings, s.scratch.data(), &r));
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(same_bits(step, r.step));
    EXPECT_TRUE(same_bits(1.2 * step, s.state.step));
    // Mz - step G is positive definite here, so the projection leaves it (to rounding).
    for (size_t e = 0; e < 4; ++e) EXPECT_NEAR(before[e] - step * 2.0 * (before[e] - A2[e]), s.Mz[e], 1e-15);
    EXPECT_LT(r.objective, 2.0 * 2.0 + 0.5 * 0.5 * 2);

    // A step of 10 overshoots A by far: f rises, the step is dropped and halves.
    s.state.step = 10.0;
    const std::vector<double> kept = s.Mz;
    const double f = s.state.objective;
    ASSERT_EQ(fit_status::done, take_step(problem, s.state, settings, s.scratch.data(), &r));
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(5.0, s.state.step);
    EXPECT_EQ(0, std::memcmp(kept.data(), s.Mz.data(), sizeof(double) * 4));
    EXPECT_TRUE(same_bits(f, r.objective));
    EXPECT_EQ(-1.0, r.held_out);
}

TEST(Solver, KeepsTheEarliestIterateOfTheLowestHeldOutFigure)
{
    // The start counts 5, then the accepted steps 3, 4, 3, 6.
    quadratic_problem problem(A2, {5, 3, 4, 3, 6});
    solver_fixture s(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    ASSERT_EQ(fit_status::done, count_held_out_start(problem, s.state));
    EXPECT_EQ(5.0, s.state.start_held_out);
    const fit_settings settings{4, 1000, 0.0, 2};
    std::vector<std::vector<double>> iterates;
    while (s.state.iterations < settings.max_iterations) {
        fit_record r;
        ASSERT_EQ(fit_status::done, take_step(problem, s.state, settings, s.scratch.data(), &r));
        ASSERT_TRUE(r.accepted);  // small steps down a convex bowl
        iterates.push_back(s.Mz);
    }
    EXPECT_EQ(1, s.state.best_iteration);
    EXPECT_EQ(3.0, s.state.best_held_out);
    EXPECT_EQ(0, std::memcmp(iterates[0].data(), s.best.data(), sizeof(double) * 4));
}

TEST(Solver, StopsWhenAStepMovesLessThanTheTolerance)
{
    quadratic_problem problem(A2, {});
    solver_fixture s(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    // The first step moves Mz by a tenth of its norm: a tolerance of 0.1 stops there, 0.09 not.
    fit_record r;
    const fit_settings tight{100, 1000, 0.09, 2};
    ASSERT_EQ(fit_status::done, take_step(problem, s.state, tight, s.scratch.data(), &r));
    EXPECT_FALSE(s.state.converged);
    solver_fixture t(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, t.state));
    const fit_settings loose{100, 1000, 0.1000001, 2};
    ASSERT_EQ(fit_status::done, take_step(problem, t.state, loose, t.scratch.data(), &r));
    EXPECT_TRUE(t.state.converged);
    EXPECT_FALSE(r.refreshed);  // no refresh once converged
}

TEST(Solver, RefreshesEveryFewIterationsOnceTheIterateMoved)
{
    quadratic_problem problem(A2, {});
    solver_fixture s(2, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fit_status::done, start_fit(problem, s.state));
    const fit_settings settings{7, 3, 0.0, 2};
    std::vector<bool> refreshed;
    while (s.state.iterations < settings.max_iterations) {
        fit_record r;
        ASSERT_EQ(fit_status::done, take_step(problem, s.state, settings, s.scratch.data(), &r));
        refreshed.push_back(r.refreshed);
    }
    EXPECT_EQ((std::vector<bool>{false, false, true, false, false, true, false}), refreshed);
    EXPECT_EQ(2, problem.refreshes_done);
}

// Two labels of 20 points in 3 features: feature 0 tells them apart, features 1 and 2 are
// noise of a much larger scale, so the standardised start classifies better.
struct labelled_data {
    std::vector<double> X;
    std::vector<int32_t> class_of;
    int32_t d = 3, N = 40;
    labelled_data()
    {
        for (int32_t q = 0; q < N; ++q) {
            const int32_t c = q % 2;
            class_of.push_back(c);
            X.insert(X.end(),
                     {c * 1.0 + 0.05 * ((q * 7) % 5), 40.0 * (((q * 13) % 11) - 5), 30.0 * (((q * 5) % 7) - 3)});
        }
    }
};

// The observer records every report and stops once it has seen `stop_after` iterations.
struct recording_observer {
    int32_t stop_after = 1 << 30;
    std::vector<int32_t> iterations;
    std::vector<std::vector<double>> M;
    std::vector<double> held_out;
    static bool report(void* context, const fit_progress& p)
    {
        auto& self = *static_cast<recording_observer*>(context);
        self.iterations.push_back(p.iteration);
        self.M.emplace_back(p.M, p.M + 9);
        self.held_out.push_back(p.record != nullptr ? p.record->held_out_error : NAN);
        return p.iteration < self.stop_after;
    }
};

fit_options options(int32_t max_iterations, double holdout, double tolerance = 0.0)
{
    return {nullptr, 3, max_iterations, 5, holdout, tolerance};
}

TEST(MetricFit, OneDefaultStartRuleForLabelsAndForTheirTable)
{
    // The same points as a general table whose anchor-target pairs are the block table's
    // target pairs in its order: the scaling of the start is the same sum, so M0 is the same
    // bits where both forms pick the same kind of start.
    labelled_data p;
    const labelled_points points{p.X.data(), p.d, p.N, p.class_of.data()};
    std::vector<double> M_labels(9), M_table(9), targets(3 * p.N), T(3 * 30 * p.N);
    start_kind labels_kind, table_kind;
    labelled_start_rule labels_rule(points, targets.data(), T.data());
    ASSERT_EQ(fit_status::done, default_start(p.X.data(), p.d, p.N, labels_rule, M_labels.data(), &labels_kind));
    EXPECT_EQ(start_kind::standardised, labels_kind);
    std::vector<double> table;
    for (int32_t q = 0; q < p.N; ++q)
        for (int32_t a = 0; a < 3; ++a) {
            const double impostor = 1.0 + (q + 1) % p.N;  // the next point, of the other class
            table.insert(table.end(), {q + 1.0, targets[3 * q + a], impostor});
        }
    triplet_start_rule table_rule(p.X.data(), p.d, p.N, table.data(), 3 * p.N);
    ASSERT_EQ(fit_status::done, default_start(p.X.data(), p.d, p.N, table_rule, M_table.data(), &table_kind));
    EXPECT_EQ(start_kind::standardised, table_kind);
    EXPECT_EQ(0, std::memcmp(M_labels.data(), M_table.data(), sizeof(double) * 9)) << bit_difference(M_labels, M_table);
    // Diagonal, with a unit mean target distance.
    double total = 0.0;
    for (int32_t q = 0; q < p.N; ++q)
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t i = 0; i < 3; ++i) {
                const double e = p.X[3 * q + i] - p.X[3 * (static_cast<int32_t>(targets[3 * q + a]) - 1) + i];
                total += M_labels[4 * i] * e * e;
            }
    EXPECT_NEAR(1.0, total / (3 * p.N), 1e-12);
    EXPECT_EQ(0.0, M_labels[1]);
}

TEST(MetricFit, TheObserverSeesEveryIterationAndMayStopTheFit)
{
    labelled_data p;
    const fit_data data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
    recording_observer all;
    fit_result full;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(6, 0.0), recording_observer::report, &all, full));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}), all.iterations);
    EXPECT_EQ(fit_stop::max_iterations, full.stop);
    EXPECT_EQ(6, full.iteration_count);
    EXPECT_EQ(0, std::memcmp(full.M0, all.M[0].data(), sizeof(double) * 9));
    // Without held-out points M is the last iterate.
    EXPECT_EQ(0, std::memcmp(full.M, all.M.back().data(), sizeof(double) * 9));
    EXPECT_EQ(6, full.best);
    EXPECT_TRUE(std::isnan(full.start_held_out_error));

    recording_observer stopping;
    stopping.stop_after = 3;
    fit_result stopped;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(6, 0.0), recording_observer::report, &stopping, stopped));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), stopping.iterations);
    EXPECT_EQ(fit_stop::observer, stopped.stop);
    EXPECT_EQ(3, stopped.iteration_count);
    EXPECT_EQ(0, std::memcmp(stopped.M, all.M[3].data(), sizeof(double) * 9));
    // The same iterations, with or without an observer.
    fit_result unobserved;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(6, 0.0), nullptr, nullptr, unobserved));
    EXPECT_EQ(0, std::memcmp(full.M, unobserved.M, sizeof(double) * 9));
}

TEST(MetricFit, ReturnsTheIterateTheHeldOutPointsChose)
{
    labelled_data p;
    const fit_data data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
    recording_observer seen;
    fit_result fit;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(12, 0.2), recording_observer::report, &seen, fit));
    // Every 5th point of each label: 4 of each 20; their targets are 0, the others' are fitted
    // points.
    EXPECT_EQ(8, fit.held_count);
    EXPECT_EQ(30 * 32, fit.fitted_triplets);
    for (int32_t q = 0; q < p.N; ++q) {
        EXPECT_EQ((q / 2 + 1) % 5 == 0, fit.held[q]) << q;
        for (int32_t a = 0; a < 3; ++a) {
            const double t = fit.targets[3 * q + a];
            if (fit.held[q]) {
                EXPECT_EQ(0.0, t);
            } else {
                ASSERT_TRUE(t >= 1 && t <= p.N);
                EXPECT_FALSE(fit.held[static_cast<int32_t>(t) - 1]);
                EXPECT_EQ(p.class_of[q], p.class_of[static_cast<int32_t>(t) - 1]);
            }
        }
    }
    // The best iteration has the lowest held-out error, the earliest of equals, and M is its
    // iterate.
    std::vector<double> errors{fit.start_held_out_error};
    for (int32_t i = 0; i < fit.iteration_count; ++i) errors.push_back(fit.iterations[i].held_out_error);
    int32_t best = 0;
    for (size_t i = 1; i < errors.size(); ++i)
        if (errors[i] < errors[best]) best = static_cast<int32_t>(i);
    EXPECT_EQ(best, fit.best);
    EXPECT_EQ(0, std::memcmp(fit.M, seen.M[best].data(), sizeof(double) * 9));
    // Shares of the 8 held-out points.
    for (double e : errors) EXPECT_EQ(e * 8, std::round(e * 8)) << e;
}

TEST(MetricFit, StopsByToleranceAndReportsOverflow)
{
    labelled_data p;
    const fit_data data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
    fit_result fit;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(50, 0.0, 1.0), nullptr, nullptr, fit));
    EXPECT_EQ(fit_stop::tolerance, fit.stop);
    EXPECT_EQ(1, fit.iteration_count);

}

// The points scaled by a power of two: M scaled by its inverse square, to the bit, whether or
// not the fit scales the points itself (beyond 2^64 of spread it does); scaled so far that M
// overflows or underflows, the fit says so.
TEST(MetricFit, ScalingThePointsScalesM)
{
    labelled_data p;
    const fit_data data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
    fit_result plain;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(6, 0.2), nullptr, nullptr, plain));
    for (int32_t k : {-300, -40, 40, 300}) {
        std::vector<double> scaled = p.X;
        for (double& x : scaled) x = std::ldexp(x, k);
        const fit_data c_data{scaled.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
        fit_result fit;
        ASSERT_EQ(fit_status::done, fit_metric(c_data, options(6, 0.2), nullptr, nullptr, fit)) << k;
        for (int32_t e = 0; e < 9; ++e) {
            EXPECT_TRUE(same_bits(plain.M[e], std::ldexp(fit.M[e], 2 * k))) << "2^" << k << " entry " << e;
            EXPECT_TRUE(same_bits(plain.M0[e], std::ldexp(fit.M0[e], 2 * k))) << "2^" << k << " entry " << e;
        }
        EXPECT_EQ(plain.best, fit.best);
    }
    for (double c : {1e-200, 1e200}) {
        std::vector<double> scaled = p.X;
        for (double& x : scaled) x *= c;
        const fit_data c_data{scaled.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
        fit_result fit;
        EXPECT_EQ(fit_status::non_finite, fit_metric(c_data, options(5, 0.2), nullptr, nullptr, fit)) << c;
        EXPECT_EQ(fit_trouble::metric_overflow, fit.trouble) << c;
    }
}

// A given start so small next to the points that the objective cannot see a step: an error,
// not a fit that stopped, on the tolerance or the count, without moving.
TEST(MetricFit, AnObjectiveNoStepChangesIsNoConvergence)
{
    labelled_data p;
    const fit_data data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0};
    std::vector<double> M0(9, 0.0);
    for (int32_t i = 0; i < 3; ++i) M0[4 * i] = 1e-30;
    fit_options o = options(50, 0.0);
    o.M0 = M0.data();
    fit_result fit;
    EXPECT_EQ(fit_status::non_finite, fit_metric(data, o, nullptr, nullptr, fit));
    EXPECT_EQ(fit_trouble::flat_objective, fit.trouble);
}

TEST(MetricFit, HoldsOutEveryFifthTripletOfATable)
{
    labelled_data p;
    std::vector<double> T;
    for (int32_t q = 0; q < p.N; ++q) T.insert(T.end(), {q + 1.0, 1.0 + (q + 2) % p.N, 1.0 + (q + 1) % p.N});
    const fit_data data{p.X.data(), p.d, p.N, nullptr, T.data(), p.N};
    fit_result fit;
    ASSERT_EQ(fit_status::done, fit_metric(data, options(8, 0.2), nullptr, nullptr, fit));
    EXPECT_EQ(8, fit.held_count);
    EXPECT_EQ(32, fit.fitted_triplets);
    for (int32_t t = 0; t < p.N; ++t) EXPECT_EQ((t + 1) % 5 == 0, fit.held[t]) << t;
    EXPECT_EQ(nullptr, fit.targets);
    // The held-out figure is the held-out triplets' mean loss: a share of 1.
    EXPECT_FALSE(std::isnan(fit.start_held_out_error));
}

// The fits a pause is tried on: labels with held-out points (searches in the start, for the
// held-out figure and the refresh), labels of a lower rank (the principal start's
// eigensolver), labels by their neighbourhoods (the search of the lists), and a table.
struct paused_fit {
    const char* name;
    bool labels;
    int32_t rank;
    fit_objective_kind objective = fit_objective_kind::automatic;
};
const paused_fit PAUSED_FITS[] = {{"labels", true, 3},
                                  {"labels of rank 2", true, 2},
                                  {"neighbourhoods", true, 3, fit_objective_kind::neighbourhood},
                                  {"table", false, 3}};

struct fit_fixture {
    labelled_data p;
    std::vector<double> T;
    fit_fixture()
    {
        for (int32_t q = 0; q < p.N; ++q) T.insert(T.end(), {q + 1.0, 1.0 + (q + 2) % p.N, 1.0 + (q + 1) % p.N});
    }
    fit_data data(const paused_fit& f) const
    {
        return f.labels ? fit_data{p.X.data(), p.d, p.N, p.class_of.data(), nullptr, 0}
                        : fit_data{p.X.data(), p.d, p.N, nullptr, T.data(), p.N};
    }
};

fit_options paused_options(const paused_fit& f)
{
    fit_options o = options(6, 0.2);
    o.rank = f.rank;
    o.objective = f.objective;
    return o;
}

bool same_fit(const fit_result& a, const fit_result& b, int32_t rank)
{
    return a.iteration_count == b.iteration_count && a.best == b.best &&
           std::memcmp(a.M, b.M, sizeof(double) * 9) == 0 && std::memcmp(a.M0, b.M0, sizeof(double) * 9) == 0 &&
           std::memcmp(a.L, b.L, sizeof(double) * 3 * rank) == 0;
}

// A pause that goes on leaves the fit's bits; one that abandons it at any of its pause points
// stops it there (no call after) with interrupted, and everything it allocated is freed.
TEST(MetricFitPause, EveryPausePointStopsTheFitAndFreesItsMemory)
{
    const fit_fixture fixture;
    for (const paused_fit& f : PAUSED_FITS) {
        const fit_data data = fixture.data(f);
        fit_result plain;
        ASSERT_EQ(fit_status::done, fit_metric(data, paused_options(f), nullptr, nullptr, plain)) << f.name;
        counting_pause going_on;
        {
            const paused_scope scope(going_on);
            fit_result fit;
            ASSERT_EQ(fit_status::done, fit_metric(data, paused_options(f), nullptr, nullptr, fit)) << f.name;
            EXPECT_TRUE(same_fit(plain, fit, f.rank)) << f.name;
        }
        EXPECT_EQ(0, blocks_held()) << f.name;
        const int32_t pause_points = going_on.calls;
        ASSERT_GE(pause_points, 6) << f.name;  // at least one per iteration
        for (int32_t at = 1; at <= pause_points; ++at) {
            counting_pause pause;
            pause.go_on_for = at - 1;
            const paused_scope scope(pause);
            {
                fit_result fit;
                EXPECT_EQ(fit_status::interrupted, fit_metric(data, paused_options(f), nullptr, nullptr, fit))
                    << f.name << " at pause point " << at;
            }
            EXPECT_EQ(at, pause.calls) << f.name << " at pause point " << at;
            EXPECT_EQ(0, blocks_held()) << f.name << " at pause point " << at;
        }
    }
}

// The automatic objective is the triplets' below NEIGHBOURHOOD_LEAST_POINTS points and the
// neighbourhood's from there on: the same records, bit for bit, as the objective named.
TEST(MetricFit, TheAutomaticObjectiveSwitchesAtItsLeastPoints)
{
    for (const int32_t N : {NEIGHBOURHOOD_LEAST_POINTS - 1, NEIGHBOURHOOD_LEAST_POINTS}) {
        const int32_t d = 3;
        std::vector<double> X(static_cast<size_t>(d) * N);
        std::vector<int32_t> class_of(N);
        uint64_t state = 7;
        for (int32_t q = 0; q < N; ++q) {
            class_of[q] = q % 3;
            for (int32_t i = 0; i < d; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                X[static_cast<size_t>(q) * d + i] = static_cast<double>(state >> 44) / 1048576.0 + (i == class_of[q]);
            }
        }
        const fit_data data{X.data(), d, N, class_of.data(), nullptr, 0};
        const fit_objective_kind expected =
            N >= NEIGHBOURHOOD_LEAST_POINTS ? fit_objective_kind::neighbourhood : fit_objective_kind::triplets;
        fit_options automatic = options(4, 0.2), named = options(4, 0.2);
        named.objective = expected;
        fit_result a, b;
        ASSERT_EQ(fit_status::done, fit_metric(data, automatic, nullptr, nullptr, a)) << N;
        ASSERT_EQ(fit_status::done, fit_metric(data, named, nullptr, nullptr, b)) << N;
        EXPECT_EQ(expected, a.minimised) << N;
        EXPECT_EQ(expected, b.minimised) << N;
        ASSERT_EQ(a.iteration_count, b.iteration_count) << N;
        EXPECT_EQ(bits(a.start_objective), bits(b.start_objective)) << N;
        for (int32_t k = 0; k < a.iteration_count; ++k) {
            EXPECT_EQ(bits(a.iterations[k].objective), bits(b.iterations[k].objective)) << N << " iteration " << k;
            EXPECT_EQ(bits(a.iterations[k].loss), bits(b.iterations[k].loss)) << N << " iteration " << k;
        }
        // The other objective gives other figures: the records tell the two apart.
        fit_options other = options(4, 0.2);
        other.objective = expected == fit_objective_kind::triplets ? fit_objective_kind::neighbourhood
                                                                  : fit_objective_kind::triplets;
        fit_result c;
        ASSERT_EQ(fit_status::done, fit_metric(data, other, nullptr, nullptr, c)) << N;
        EXPECT_NE(bits(a.start_objective), bits(c.start_objective)) << N;
    }
}

// Allocations that fail one after the other: each fit stops with no_memory where its memory
// runs out and frees what it holds.
TEST(MetricFitMemory, AFailedAllocationGivesNoMemoryAndFreesTheRest)
{
    static std::atomic<int64_t> left{0};
    static const fit_allocator failing = {
        [](size_t bytes) { return --left < 0 ? nullptr : counted(std::malloc(bytes)); },
        [](size_t count, size_t size) { return --left < 0 ? nullptr : counted(std::calloc(count, size)); },
        [](void* p, size_t bytes) {
            if (--left < 0) return static_cast<void*>(nullptr);
            void* q = std::realloc(p, bytes);
            if (p == nullptr) counted(q);
            return q;
        },
        [](void* p) {
            if (p != nullptr) --blocks_held();
            std::free(p);
        },
    };
    const fit_fixture fixture;
    for (const paused_fit& f : PAUSED_FITS) {
        const fit_data data = fixture.data(f);
        bool finished = false;
        for (int64_t allowed = 0; !finished; ++allowed) {
            left = allowed;
            use_fit_allocator(&failing);
            fit_status status;
            {
                fit_result fit;
                status = fit_metric(data, paused_options(f), nullptr, nullptr, fit);
            }
            use_fit_allocator(nullptr);
            finished = status == fit_status::done;
            if (!finished) EXPECT_EQ(fit_status::no_memory, status) << f.name << " with " << allowed << " allocations";
            EXPECT_EQ(0, blocks_held()) << f.name << " with " << allowed << " allocations";
            ASSERT_LT(allowed, 100000) << f.name;
        }
    }
}

// Fits on two threads at once, each with its own pause (and allocator): the one abandoned is
// interrupted, the other runs to the end with the bits of a fit without a pause. Both set their
// pause before either fits, so a pause shared between threads would be the last one set.
TEST(MetricFitPause, EachThreadHasItsOwnPause)
{
    const fit_fixture fixture;
    const paused_fit& f = PAUSED_FITS[0];
    const fit_data data = fixture.data(f);
    fit_result plain;
    ASSERT_EQ(fit_status::done, fit_metric(data, paused_options(f), nullptr, nullptr, plain));
    std::atomic<int32_t> ready{0};
    struct run {
        counting_pause pause;
        fit_status status = fit_status::done;
        bool same = false, abandoned_after = false;
    } abandoning, going_on;
    abandoning.pause.go_on_for = 1;
    const auto fit_on_thread = [&](run& r) {
        const paused_scope scope(r.pause);
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        fit_result fit;
        r.status = fit_metric(data, paused_options(f), nullptr, nullptr, fit);
        r.same = r.status == fit_status::done && same_fit(plain, fit, f.rank);
        r.abandoned_after = fit_abandoned();
    };
    std::thread first(fit_on_thread, std::ref(abandoning)), second(fit_on_thread, std::ref(going_on));
    first.join();
    second.join();
    EXPECT_EQ(fit_status::interrupted, abandoning.status);
    EXPECT_EQ(2, abandoning.pause.calls);
    EXPECT_TRUE(abandoning.abandoned_after);
    EXPECT_EQ(fit_status::done, going_on.status);
    EXPECT_TRUE(going_on.same);
    EXPECT_FALSE(going_on.abandoned_after);
    EXPECT_GE(going_on.pause.calls, 6);
    EXPECT_EQ(0, blocks_held());
    // The calling thread's own pause was never set.
    EXPECT_FALSE(pauses_set());
}

}  // namespace
