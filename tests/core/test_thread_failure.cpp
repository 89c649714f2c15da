// Threads that cannot be started: their shares go to the threads that are up and to the calling
// thread, with the same bits, and every thread started is joined when the kept threads stop. This program links the
// core with pthread_create and pthread_join wrapped (-Wl,--wrap=...), so that chosen starts fail.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bit_view.h"
#include "loop_targets.h"
#include "triplet_core.h"
#include "runtime/worker_team.h"

extern "C" {
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument);
int __real_pthread_join(pthread_t thread, void** result);
}

namespace {

unsigned start_index = 0;     // starts asked for so far
unsigned failing_starts = 0;  // bit i set: start i fails
int running = 0;              // started and not yet joined

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                                     void* argument)
{
    const unsigned i = start_index++;
    if (i < 32 && (failing_starts >> i & 1u) != 0) return 11;  // EAGAIN
    const int status = __real_pthread_create(thread, attributes, entry, argument);
    if (status == 0) ++running;
    return status;
}

extern "C" int __wrap_pthread_join(pthread_t thread, void** result)
{
    const int status = __real_pthread_join(thread, result);
    if (status == 0) --running;
    return status;
}

namespace {

struct failing_starts_case {
    const char* what;
    unsigned failing;
};

// Four threads asked for, so three starts: none, some or all of them fail.
TEST(ThreadFailure, SharesOfThreadsNotStartedRunElsewhereWithTheSameBits)
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, 0.3);
    const int32_t d = 9, N = 40, K = TRIPLETS_PER_POINT * N;
    std::vector<double> X(d * N), M(d * d), T(3 * K);
    for (double& x : X) x = normal(rng);
    for (int32_t i = 0; i < d; ++i) M[i + i * d] = 1.0;
    for (int32_t t = 0; t < K; ++t) {
        T[3 * t] = t / TRIPLETS_PER_POINT + 1.0;
        T[3 * t + 1] = static_cast<double>(1 + rng() % N);
        T[3 * t + 2] = static_cast<double>(1 + rng() % N);
    }
    const triplet_inputs in{X.data(), d, N, T.data(), K, M.data()};
    std::vector<double> G0(d * d), L0(1), E0(1), V0(K), w(d), u(d), B0(3 * N), I0(B0.size());
    general_triplet_objective_reference(in, G0.data(), L0.data(), w.data(), u.data());
    block_euclidean_objective_reference(in, E0.data(), V0.data(), nullptr);
    column_k_smallest_reference(X.data(), d, N, 3, INF, B0.data(), I0.data());

    ASSERT_EQ(0, setenv("TRIPLETMEX_NUM_THREADS", "4", 1));
    const failing_starts_case cases[] = {
        {"all start", 0u}, {"the first fails", 1u}, {"the last fails", 4u}, {"all fail", 7u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> G1(d * d), L1(1), E1(1), V1(K), B1(B0.size()), I1(B0.size());
        for (int family = 0; family < 3; ++family) {
            start_index = 0;
            failing_starts = c.failing;
            if (family == 0) {
                ASSERT_EQ(family_status::done, general_triplet_objective(in, G1.data(), L1.data()));
            }
            if (family == 1) block_euclidean_objective(in, E1.data(), V1.data(), nullptr);
            if (family == 2) column_k_smallest(X.data(), d, N, 3, INF, B1.data(), I1.data());
            failing_starts = 0;
            EXPECT_EQ(3u, start_index) << "family " << family << ": the call did not ask for three threads";
            EXPECT_EQ(running, running_worker_threads()) << "family " << family;
            stop_worker_threads();
            EXPECT_EQ(0, running) << "family " << family << ": threads left running";
        }
        EXPECT_EQ("", bit_difference(G0, G1));
        EXPECT_EQ("", bit_difference(L0, L1));
        EXPECT_EQ("", bit_difference(V0, V1));
        EXPECT_EQ("", bit_difference(E0, E1));
        EXPECT_EQ("", bit_difference(B0, B1));
        EXPECT_EQ("", bit_difference(I0, I1));
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
}

void count_runs(void* context, int32_t share)
{
    static_cast<std::vector<int>*>(context)->at(static_cast<size_t>(share)) += 1;
}

// Teams of shares x threads x phases: every share runs once per phase, the team asks for the
// threads it uses (the caller is one of them), and stopping the kept threads joins every thread
// started, so none is left running.
TEST(ThreadFailure, EveryStartedThreadIsJoined)
{
    const struct {
        int32_t shares, threads, phases;
    } cases[] = {{1, 2, 3}, {4, 4, 1}, {16, 4, 7}, {3, 8, 5}, {60, 15, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.shares << " shares, " << c.threads << " threads, " << c.phases << " phases");
        stop_worker_threads();
        start_index = 0;
        std::vector<int> runs(static_cast<size_t>(c.shares), 0);
        {
            worker_team team(c.shares, c.threads);
            for (int32_t phase = 0; phase < c.phases; ++phase) team.run(count_runs, &runs);
            EXPECT_EQ(static_cast<unsigned>(team.threads() - 1), start_index) << "threads started";
        }
        for (int32_t share = 0; share < c.shares; ++share) EXPECT_EQ(c.phases, runs[share]) << "share " << share;
        EXPECT_EQ(running, running_worker_threads());
        stop_worker_threads();
        EXPECT_EQ(0, running) << "threads left running";
    }
}

}  // namespace
