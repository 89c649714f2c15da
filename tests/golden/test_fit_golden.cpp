// Golden fits: a few small fits by the fit's own parts, from labels (the default start, then
// the solver's iterations with refreshes and held-out points) and from a general table of
// triplets (held-out triplets), of full and of low rank, by the block table or the
// neighbourhood objective, digested whole (the start, the
// targets, the table, the solver's state, every record, M) and compared with fit_digests.txt.
// The same fit through the toolbox's fit_metric plug-in, on the points ordered so that its
// hold-out picks the same points, must return the same M, start, targets and records. Run by
// every build, target and thread count of the golden test, so a fit gives the same bits
// everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_digest.h"
#include "metric_fit.h"
#include "solver.h"
#include "standin.h"
#include "starts.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

struct fit_case {
    const char* name;
    int32_t d, N, classes;
    // Feature 0 constant and feature 1 of a variance whose inverse overflows: the default
    // start must weigh both 0, not make M0 Inf.
    bool degenerate_features;
    bool integers;
    int32_t rank;   // the projection's rank; 0 for none
    bool triplets;  // a fit from a general table of random triplets instead of the labels
    bool neighbourhood;  // labels fitted by their neighbourhoods instead of the block table
};

// Names a case in test output.
void PrintTo(const fit_case& c, std::ostream* out)
{
    *out << c.name;
}

namespace {

const fit_case FIT_CASES[] = {
    {"two_classes_integers", 3, 24, 2, false, true, 0, false, false},
    {"three_classes", 5, 60, 3, false, false, 0, false, false},
    {"tiny_variance", 4, 40, 2, true, false, 0, false, false},
    {"three_classes_rank_2", 5, 60, 3, false, false, 2, false, false},
    {"triplets", 4, 30, 2, false, false, 0, true, false},
    {"triplets_rank_1", 4, 30, 2, false, false, 1, true, false},
    {"three_classes_neighbourhood", 5, 60, 3, false, false, 0, false, true},
    {"neighbourhood_rank_2", 5, 60, 3, false, false, 2, false, true},
    // Enough points for the objective's blocks of points to go to several threads.
    {"neighbourhood_blocks", 4, 600, 3, false, false, 0, false, true},
};

// A platform-independent stream: the 64-bit LCG of Knuth's MMIX.
struct lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

host_array double_array(size_t m, size_t n, const std::vector<double>& values)
{
    host_array a(standin::create_array(mx_class::double_, m, n));
    double* p = static_cast<double*>(standin::data(a.get()));
    for (size_t i = 0; i < values.size(); ++i) p[i] = values[i];
    return a;
}

const char* plugin_dir()
{
    const char* dir = std::getenv("GOLDEN_PLUGIN_DIR");
    return dir && *dir ? dir : MEX_PLUGIN_DIR;
}

std::string hex(uint64_t v)
{
    std::ostringstream s;
    s << std::hex;
    s.width(16);
    s.fill('0');
    s << v;
    return s.str();
}

// The arrays of one stage of a fit, digested in order, each as a double array of its shape.
class stage_digest {
public:
    void add(size_t m, size_t n, const double* values)
    {
        arrays_.push_back(double_array(m, n, std::vector<double>(values, values + m * n)));
    }
    void add(size_t m, size_t n, const std::vector<double>& values) { add(m, n, values.data()); }
    void add(double value) { add(1, 1, &value); }
    uint64_t value() const
    {
        fnv1a64 h;
        h.add(arrays_.size());
        for (const auto& a : arrays_) {
            h.add(1u);
            add_array(h, a.get());
        }
        return h.value();
    }

private:
    std::vector<host_array> arrays_;
};

std::vector<double> state_scalars(const fit_state& s)
{
    return {s.objective,
            s.loss,
            s.step,
            s.changed ? 1.0 : 0.0,
            static_cast<double>(s.iterations),
            s.converged ? 1.0 : 0.0,
            s.best_held_out,
            static_cast<double>(s.best_iteration),
            s.start_held_out};
}

// What a replayed fit gives, for the comparison with the plug-in.
struct replayed_fit {
    std::vector<double> M, M0, targets;  // targets: 3 x fitted, from 1 among the fitted points
    double kind = 0.0;
    double start_objective = 0.0, start_loss = 0.0;
    std::vector<fit_record> records;
    fit_state state{};
};

// The solver from its start: the held-out figure of the start, 12 iterations (fewer when it
// converges); the stage's digest: M, Mz, G, the table T (when not null), the state's scalars,
// the records (objective, loss, step, accepted, refreshed, held-out figure), status 0, the best
// iterate.
uint64_t iterations_digest(fit_problem& problem, fit_state& state, const fit_settings& settings, const double* s,
                           const double* T, int32_t table_columns, replayed_fit& out)
{
    const int32_t d = problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    std::vector<double> scratch(2 * dd);
    EXPECT_EQ(fit_status::done, count_held_out_start(problem, state));
    while (!state.converged && state.iterations < settings.max_iterations) {
        fit_record r;
        EXPECT_EQ(fit_status::done, take_step(problem, state, settings, scratch.data(), &r));
        out.records.push_back(r);
    }
    out.M.assign(dd, 0.0);
    scale_metric(state.best_Mz, d, s, false, out.M.data());
    std::vector<double> records;
    for (const fit_record& r : out.records)
        records.insert(records.end(),
                       {r.objective, r.loss, r.step, r.accepted ? 1.0 : 0.0, r.refreshed ? 1.0 : 0.0, r.held_out});
    stage_digest h;
    h.add(d, d, out.M);
    h.add(d, d, state.Mz);
    h.add(d, d, state.G);
    if (T != nullptr) h.add(3, table_columns, T);
    h.add(1, 9, state_scalars(state));
    h.add(6, out.records.size(), records);
    h.add(0.0);
    h.add(d, d, state.best_Mz);
    return h.value();
}

// The start's digest: M0, its kind, the scaling s, the table T and targets (when not null),
// Mz, G, the state's scalars, status 0.
uint64_t start_digest(const replayed_fit& f, int32_t d, const std::vector<double>& s, const double* T, int32_t fitted,
                      const fit_state& state)
{
    stage_digest h;
    h.add(d, d, f.M0);
    h.add(f.kind);
    h.add(d, 1, s);
    if (T != nullptr) {
        h.add(3, static_cast<size_t>(TRIPLETS_PER_POINT) * fitted, T);
        h.add(3, fitted, f.targets);
    }
    h.add(d, d, state.Mz);
    h.add(d, d, state.G);
    h.add(1, 9, state_scalars(state));
    h.add(0.0);
    return h.value();
}

fit_state fresh_state(std::vector<double>& Mz, std::vector<double>& G, std::vector<double>& best)
{
    fit_state state{};
    state.Mz = Mz.data();
    state.G = G.data();
    state.best_Mz = best.data();
    state.best_held_out = -1.0;
    state.start_held_out = -1.0;
    return state;
}

// The held-out figures as the fit reports them: a share of `per_held` (carried over where a
// step was rejected).
std::vector<double> held_out_shares(const replayed_fit& f, double per_held)
{
    std::vector<double> shares{f.state.start_held_out / per_held};
    for (const fit_record& r : f.records) {
        const double figure = r.held_out >= 0.0 ? r.held_out : shares.back() * per_held;
        shares.push_back(figure / per_held);
    }
    return shares;
}

// fit_metric through the stand-in host on X with classes (1 x N) or a table T, no start given
// and 20 % held out: its M, L, M0, kind, records and summary against the replayed fit;
// `targets` (3 x N) the targets it must return.
void expect_plugin_fit(const fit_case& c, const host_array& x, const host_array& classes, const host_array& table,
                       const replayed_fit& f, double per_held, int32_t refresh, const std::vector<double>& targets)
{
    const plugin& p = golden_plugin_file(plugin_dir(), MEX_EXTENSION, "private/fit_metric");
    const host_array none(standin::create_array(mx_class::double_, 0, 0));
    const double rank = c.rank > 0 ? c.rank : c.d;
    // One cluster: the single metric, as fit_metric gives it.
    const double objective = c.neighbourhood ? 1.0 : 2.0;  // the neighbourhood, or automatic
    const host_array settings =
        double_array(1, 8, {12, static_cast<double>(refresh), 0.2, 1e-3, rank, 1, 2, objective});
    const call_result r =
        p.call(15, {x.get(), classes.get(), table.get(), none.get(), settings.get(), none.get(), none.get()});
    ASSERT_FALSE(r.error) << *r.error;
    const auto values = [&](int slot) {
        const double* v = static_cast<const double*>(standin::data(r.outputs[slot].get()));
        return std::vector<double>(v,
                                   v + standin::rows(r.outputs[slot].get()) * standin::columns(r.outputs[slot].get()));
    };
    const auto same = [&](const std::vector<double>& expected, const std::vector<double>& actual, const char* what) {
        ASSERT_EQ(expected.size(), actual.size()) << c.name << " " << what;
        if (expected.empty()) return;
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), sizeof(double) * expected.size()))
            << c.name << ": the plug-in's " << what << " differs from the fit's";
    };
    const int32_t d = c.d, r_rank = c.rank > 0 && c.rank < d ? c.rank : d;
    std::vector<double> L(static_cast<size_t>(r_rank) * d);
    ASSERT_EQ(fit_status::done, psd_factor(f.M.data(), d, r_rank, L.data()));
    same(f.M, values(0), "M");
    same(L, values(1), "L");
    same(f.M0, values(2), "M0");
    same({f.kind}, values(3), "kind");
    same(targets, values(4), "targets");
    const std::vector<double> shares = held_out_shares(f, per_held);
    std::vector<double> records;
    for (size_t i = 0; i < f.records.size(); ++i) {
        const fit_record& e = f.records[i];
        records.insert(records.end(),
                       {e.objective, e.loss, e.step, e.accepted ? 1.0 : 0.0, e.refreshed ? 1.0 : 0.0, shares[i + 1]});
    }
    same(records, values(6), "records");
    const double stop = f.state.converged ? 1.0 : 0.0;
    same({static_cast<double>(f.records.size()), stop, static_cast<double>(f.state.best_iteration), f.start_objective,
          f.start_loss, shares[0], c.neighbourhood ? 1.0 : 0.0},
         values(7), "summary");
    same({0.0}, values(10), "status");
}

// The points of a labelled case ordered for fit_metric's hold-out (every 5th point of each
// class, in the order of X): the fitted points in their order, the held-out ones in theirs, each
// held-out point where its class's count reaches a multiple of 5. `order` gets, for each
// position, the fitted point (>= 0) or held-out point (-1 - h) it holds.
bool order_for_holdout(const std::vector<int32_t>& fitted_class, const std::vector<int32_t>& held_class,
                       int32_t classes, std::vector<int32_t>& order)
{
    std::vector<int32_t> count(classes, 0);
    size_t f = 0, h = 0;
    while (f < fitted_class.size() || h < held_class.size()) {
        if (h < held_class.size() && (count[held_class[h]] + 1) % 5 == 0) {
            ++count[held_class[h]];
            order.push_back(-1 - static_cast<int32_t>(h++));
        } else if (f < fitted_class.size() && (count[fitted_class[f]] + 1) % 5 != 0) {
            ++count[fitted_class[f]];
            order.push_back(static_cast<int32_t>(f++));
        } else {
            return false;
        }
    }
    for (int32_t k = 0; k < classes; ++k)
        if (static_cast<int32_t>(std::count(held_class.begin(), held_class.end(), k)) != count[k] / 5) return false;
    return true;
}

// The digest of a fit from random triplets of the points X (anchor, target and impostor
// distinct), the last fifth of the table held out: the start, then 12 iterations.
std::string triplet_fit_digest(const fit_case& c, const std::vector<double>& X)
{
    lcg rng{static_cast<uint64_t>(c.N * 104729 + c.d)};
    const int32_t K = 8 * c.N, held = K / 5, fitted = K - held, d = c.d;
    const size_t dd = static_cast<size_t>(d) * d;
    std::vector<double> T;
    while (static_cast<int32_t>(T.size()) < 3 * K) {
        const double a = 1 + rng.next() % c.N, j = 1 + rng.next() % c.N, l = 1 + rng.next() % c.N;
        if (a != j && a != l && j != l) T.insert(T.end(), {a, j, l});
    }
    const double* T_held = T.data() + 3 * static_cast<size_t>(fitted);
    replayed_fit f;
    f.M0.assign(dd, 0.0);
    start_kind kind;
    triplet_start_rule rule(X.data(), d, c.N, T.data(), fitted);
    EXPECT_EQ(fit_status::done, default_start(X.data(), d, c.N, rule, f.M0.data(), &kind));
    f.kind = static_cast<double>(kind);
    std::vector<double> s(d), Z(X.size()), Mz(dd), G(dd), best(dd);
    f.state = fresh_state(Mz, G, best);
    triplet_fit problem(Z.data(), d, c.N, T.data(), fitted, T_held, held);
    EXPECT_EQ(fit_status::done,
              begin_fit(problem, X.data(), c.N, Z.data(), c.rank > 0 ? c.rank : 0, f.M0.data(), s.data(), f.state));
    f.start_objective = f.state.objective;
    f.start_loss = f.state.loss;
    fnv1a64 h;
    h.add(start_digest(f, d, s, nullptr, 0, f.state));
    const fit_settings settings{12, 1, 1e-3, c.rank > 0 ? c.rank : d};
    h.add(iterations_digest(problem, f.state, settings, s.data(), nullptr, 0, f));
    // The table with the held-out triplets where fit_metric holds out: every 5th.
    std::vector<double> ordered;
    for (int32_t t = 0, a = 0, b = 0; t < K; ++t) {
        const double* from =
            (t + 1) % 5 == 0 ? T_held + 3 * static_cast<size_t>(b++) : T.data() + 3 * static_cast<size_t>(a++);
        ordered.insert(ordered.end(), from, from + 3);
    }
    const host_array none(standin::create_array(mx_class::double_, 0, 0));
    expect_plugin_fit(c, double_array(d, c.N, X), none, double_array(3, K, ordered), f, 1.0, 1, {});
    return hex(h.value());
}

// The digest of one labelled fit, the last fifth of the points held out: the start, then 12
// iterations with a refresh every 3.
std::string fit_digest(const fit_case& c)
{
    lcg rng{static_cast<uint64_t>(c.d * 7919 + c.N)};
    std::vector<double> X(static_cast<size_t>(c.d) * c.N), classes(c.N);
    for (int32_t q = 0; q < c.N; ++q) {
        classes[q] = 1 + q % c.classes;
        for (int32_t i = 0; i < c.d; ++i) {
            const double noise = static_cast<double>(rng.next() % 2001) - 1000.0;
            double x = c.integers ? static_cast<double>(rng.next() % 5) : noise / 250.0;
            x += (i == static_cast<int32_t>(classes[q]) % c.d ? 1.5 : 0.0) * (i + 1);
            X[static_cast<size_t>(q) * c.d + i] = x;
        }
        if (c.degenerate_features) {
            X[static_cast<size_t>(q) * c.d] = 3.0;
            X[static_cast<size_t>(q) * c.d + 1] = 1e-170 * (q % 2);
        }
    }
    if (c.triplets) return triplet_fit_digest(c, X);
    const int32_t d = c.d, held = c.N / 5, fitted = c.N - held;
    const size_t dd = static_cast<size_t>(d) * d, split = static_cast<size_t>(fitted) * d;
    std::vector<int32_t> class_of(c.N);
    for (int32_t q = 0; q < c.N; ++q) class_of[q] = static_cast<int32_t>(classes[q]) - 1;
    const std::vector<int32_t> fit_class(class_of.begin(), class_of.begin() + fitted),
        held_class(class_of.begin() + fitted, class_of.end());
    replayed_fit f;
    f.M0.assign(dd, 0.0);
    f.targets.assign(static_cast<size_t>(TARGETS_PER_POINT) * fitted, 0.0);
    std::vector<double> T(static_cast<size_t>(3 * TRIPLETS_PER_POINT) * fitted);
    const labelled_points points{X.data(), d, fitted, fit_class.data()};
    start_kind kind;
    labelled_start_rule rule(points, f.targets.data(), T.data());
    EXPECT_EQ(fit_status::done, default_start(X.data(), d, fitted, rule, f.M0.data(), &kind));
    f.kind = static_cast<double>(kind);
    // The start is finite: M0 holds no Inf or NaN.
    for (size_t e = 0; e < dd; ++e) EXPECT_TRUE(f.M0[e] - f.M0[e] == 0.0) << c.name << " M0 entry " << e;
    std::vector<double> s(d), Z(split), Z_held(X.size() - split), Mz(dd), G(dd), best(dd);
    f.state = fresh_state(Mz, G, best);
    const held_out_points held_points{Z_held.data(), held, held_class.data()};
    const labelled_points solver_points{Z.data(), d, fitted, fit_class.data()};
    labelled_fit triplets(solver_points, f.targets.data(), T.data(), &held_points);
    neighbourhood_fit neighbourhood(solver_points, fitted - 1 < NEIGHBOURHOOD_SIZE ? fitted - 1 : NEIGHBOURHOOD_SIZE,
                                    T.data(), &held_points);
    fit_problem& problem =
        c.neighbourhood ? static_cast<fit_problem&>(neighbourhood) : static_cast<fit_problem&>(triplets);
    EXPECT_EQ(fit_status::done,
              begin_fit(problem, X.data(), fitted, Z.data(), c.rank > 0 ? c.rank : 0, f.M0.data(), s.data(), f.state));
    f.start_objective = f.state.objective;
    f.start_loss = f.state.loss;
    fnv1a64 h;
    h.add(start_digest(f, d, s, T.data(), fitted, f.state));
    scale_points(X.data() + split, d, held, s.data(), Z_held.data());
    const fit_settings settings{12, 3, 1e-3, c.rank > 0 ? c.rank : d};
    h.add(iterations_digest(problem, f.state, settings, s.data(), T.data(), TRIPLETS_PER_POINT * fitted, f));
    // The same fit through the plug-in, on the points in an order whose hold-out is the same.
    std::vector<int32_t> order;
    EXPECT_TRUE(order_for_holdout(fit_class, held_class, c.classes, order)) << c.name;
    std::vector<double> X_ordered, classes_ordered, targets(static_cast<size_t>(TARGETS_PER_POINT) * c.N, 0.0);
    std::vector<int32_t> column_of(fitted);
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t q = order[k] >= 0 ? order[k] : fitted - 1 - order[k];
        X_ordered.insert(X_ordered.end(), X.begin() + static_cast<size_t>(q) * d,
                         X.begin() + static_cast<size_t>(q + 1) * d);
        classes_ordered.push_back(classes[q]);
        if (order[k] >= 0) column_of[order[k]] = static_cast<int32_t>(k);
    }
    for (int32_t p = 0; p < fitted; ++p)
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a)
            targets[static_cast<size_t>(column_of[p]) * TARGETS_PER_POINT + a] =
                column_of[static_cast<int32_t>(f.targets[static_cast<size_t>(p) * TARGETS_PER_POINT + a]) - 1] + 1.0;
    const host_array none(standin::create_array(mx_class::double_, 0, 0));
    expect_plugin_fit(c, double_array(d, c.N, X_ordered), double_array(1, c.N, classes_ordered), none, f, held, 3,
                      targets);
    return hex(h.value());
}

std::string golden_fit_digest(const std::string& name)
{
    std::ifstream in(FIT_GOLDEN_FILE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string case_name, digest;
        fields >> case_name >> digest;
        if (case_name == name) return digest;
    }
    return "missing from " FIT_GOLDEN_FILE;
}

class GoldenFits : public ::testing::TestWithParam<fit_case> {};

TEST_P(GoldenFits, MatchTheGoldenFile)
{
    const fit_case& c = GetParam();
    const std::string digest = fit_digest(c);
    if (std::getenv("PRINT_FIT_DIGESTS") != nullptr) std::cout << c.name << " " << digest << "\n";
    EXPECT_EQ(golden_fit_digest(c.name), digest) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SmallFits, GoldenFits, ::testing::ValuesIn(FIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
