// colsmallest through the stand-in host: known columns (ties, NaN, infinities, signed zeros,
// shapes, reading k), the output-slot rule, and random matrices against a model of the rule.
#include "host_fixture.h"

#include <algorithm>
#include <random>

namespace {

struct selection {
    std::vector<double> values, rows;  // B and I, k x n, column-major
};

// One call with two outputs; checks the shapes and that exactly one "inf" host call was made.
selection run(const mxArray* a, const mxArray* k_input, size_t k)
{
    const size_t inf_calls = standin::host_call_count("inf");
    call_result r = call_ok("colsmallest", 2, {a, k_input});
    EXPECT_EQ(inf_calls + 1, standin::host_call_count("inf")) << "one inf call per invocation";
    if (r.outputs.size() != 2 || !r.outputs[0] || !r.outputs[1]) {
        ADD_FAILURE() << "two outputs expected";
        return {};
    }
    for (const auto& out : r.outputs) {
        EXPECT_EQ(k, standin::rows(out.get()));
        EXPECT_EQ(standin::columns(a), standin::columns(out.get()));
    }
    return {values_of(r.outputs[0].get()), values_of(r.outputs[1].get())};
}

struct known_case {
    const char* what;
    size_t m, n;
    std::vector<double> a;
    std::vector<double> k_input;
    size_t k;
    std::vector<double> values, rows;
};

const known_case KNOWN[] = {
    {"equal values: later row first", 4, 1, {3, 1, 2, 1}, {2}, 2, {1, 1}, {4, 2}},
    {"all equal: the boundary drops later equals", 4, 1, {2, 2, 2, 2}, {2}, 2, {2, 2}, {2, 1}},
    {"mixed ties", 5, 1, {1, 2, 0, 2, 2}, {3}, 3, {0, 1, 2}, {3, 1, 2}},
    {"strictly decreasing", 5, 1, {9, 8, 7, 6, 5}, {3}, 3, {5, 6, 7}, {5, 4, 3}},
    {"k above m fills with +inf, row 0", 2, 1, {5, 4}, {3}, 3, {4, 5, INF}, {2, 1, 0}},
    {"NaN dropped", 4, 1, {QNAN, 2, QNAN, 1}, {2}, 2, {1, 2}, {4, 2}},
    {"+inf dropped", 2, 1, {INF, 7}, {2}, 2, {7, INF}, {2, 0}},
    {"-inf admitted", 3, 1, {-INF, 0, -INF}, {2}, 2, {-INF, -INF}, {3, 1}},
    {"+0 then -0, k = 1", 2, 1, {0.0, -0.0}, {1}, 1, {0.0}, {1}},
    {"+0 then -0, k = 2", 2, 1, {0.0, -0.0}, {2}, 2, {-0.0, 0.0}, {2, 1}},
    // The row admitted while a slot was free outlives an earlier equal one.
    {"boundary tie is not earliest-rows-win", 4, 1, {2, 2, 2, 1}, {2}, 2, {1, 2}, {4, 2}},
    {"single row, columns apart", 1, 4, {4, QNAN, INF, -2}, {1}, 1, {4, INF, INF, -2}, {1, 0, 0, 1}},
    {"k truncated toward zero", 3, 1, {3, 1, 2}, {2.7}, 2, {1, 2}, {2, 3}},
    {"only the first element of input 2", 5, 1, {9, 8, 7, 6, 5}, {3, 9}, 3, {5, 6, 7}, {5, 4, 3}},
    {"no rows", 0, 3, {}, {2}, 2, {INF, INF, INF, INF, INF, INF}, {0, 0, 0, 0, 0, 0}},
    {"no columns: inf is still fetched", 3, 0, {}, {2}, 2, {}, {}},
};

TEST(ColSmallest, KnownColumns)
{
    for (const auto& c : KNOWN) {
        SCOPED_TRACE(c.what);
        const host_array a = make_matrix(c.m, c.n, c.a);
        const host_array k = make_matrix(1, c.k_input.size(), c.k_input);
        const selection s = run(a.get(), k.get(), c.k);
        expect_same_doubles(c.values, s.values, "values");
        expect_same_doubles(c.rows, s.rows, "rows");
    }
}

// Small integers, signed zeros, NaN and infinities, so that ties and dropped entries abound.
std::vector<double> random_entries(std::mt19937& gen, size_t count, int spread)
{
    const double specials[] = {QNAN, INF, -INF, -0.0};
    std::uniform_int_distribution<int> pick(-spread, spread + 4);
    std::vector<double> v(count);
    for (double& x : v) {
        const int p = pick(gen);
        x = p <= spread ? static_cast<double>(p) : specials[p - spread - 1];
    }
    return v;
}

// The rule stated over a set: an entry joins while fewer than k are held or when it is below
// the largest held value; a full set then loses the largest value, the earliest row among
// equals. The result lists the set by value, equal values by descending row.
selection model(const std::vector<double>& a, size_t m, size_t n, size_t k)
{
    struct held {
        double value;
        double row;
    };
    selection out{std::vector<double>(k * n, INF), std::vector<double>(k * n, 0.0)};
    for (size_t j = 0; j < n; ++j) {
        std::vector<held> set;
        for (size_t i = 0; i < m; ++i) {
            const double x = a[i + j * m];
            if (std::isnan(x) || x == INF) continue;
            auto evicted = set.end();
            for (auto it = set.begin(); it != set.end(); ++it)
                if (evicted == set.end() || it->value > evicted->value ||
                    (it->value == evicted->value && it->row < evicted->row))
                    evicted = it;
            if (set.size() == k) {
                if (!(x < evicted->value)) continue;
                set.erase(evicted);
            }
            set.push_back({x, static_cast<double>(i + 1)});
        }
        std::sort(set.begin(), set.end(), [](const held& p, const held& q) {
            return p.value < q.value || (p.value == q.value && p.row > q.row);
        });
        for (size_t s = 0; s < set.size(); ++s) {
            out.values[s + j * k] = set[s].value;
            out.rows[s + j * k] = set[s].row;
        }
    }
    return out;
}

TEST(ColSmallest, RandomMatricesFollowTheAdmissionRule)
{
    std::mt19937 gen(20240611);
    std::uniform_int_distribution<size_t> rows(0, 40), cols(0, 5), ks(1, 12);
    for (int trial = 0; trial < 400; ++trial) {
        const size_t m = rows(gen), n = cols(gen), k = ks(gen);
        const int spread = trial % 4 == 3 ? 1000 : 1 + trial % 3;  // mostly tie-heavy
        const std::vector<double> entries = random_entries(gen, m * n, spread);
        const host_array a = make_matrix(m, n, entries);
        const host_array k_input = make_scalar(static_cast<double>(k));
        const selection expected = model(entries, m, n, k);
        const selection s = run(a.get(), k_input.get(), k);
        const std::string what = "trial " + std::to_string(trial);
        expect_same_doubles(expected.values, s.values, what + " values");
        expect_same_doubles(expected.rows, s.rows, what + " rows");
        if (HasFailure()) return;
    }
}

TEST(ColSmallest, OneOutputOrNoneReturnsTheValuesAlone)
{
    std::mt19937 gen(7);
    const std::vector<double> entries = random_entries(gen, 12 * 3, 2);
    const host_array a = make_matrix(12, 3, entries);
    const host_array k = make_scalar(4);
    const selection both = run(a.get(), k.get(), 4);
    for (int nlhs : {0, 1}) {
        call_result r = call_ok("colsmallest", nlhs, {a.get(), k.get()});
        ASSERT_EQ(1u, r.outputs.size());
        ASSERT_NE(nullptr, r.outputs[0].get());
        EXPECT_EQ(4u, standin::rows(r.outputs[0].get()));
        expect_same_doubles(both.values, values_of(r.outputs[0].get()), "nlhs " + std::to_string(nlhs));
    }
}

TEST(ColSmallest, FailedCheckFetchesNoInf)
{
    const host_array a = make_matrix(2, 2, {1, 2, 3, 4});
    const host_array k = make_scalar(1);
    const size_t inf_calls = standin::host_call_count("inf");
    EXPECT_EQ("Too many output arguments.", call_error("colsmallest", 3, {a.get(), k.get()}));
    EXPECT_EQ(inf_calls, standin::host_call_count("inf"));
}

}  // namespace
