// The worker team on its own: every share of every phase runs exactly once, per-worker phases
// stay on their threads, the kept threads follow TRIPLETMEX_NUM_THREADS and stop when asked,
// and a forked child runs threads of its own with the parent's bits.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "bit_view.h"
#include "loop_targets.h"
#include "runtime/worker_team.h"

namespace {

// The two-dimensional table is kept flat: the entry of a phase and share is phase * shares +
// share. The counts are atomic because shares run on several threads, while `phase` is a plain int
// that the calling thread changes only between runs.
struct share_counts {
    std::vector<std::atomic<int>> runs;  // by phase, then share
    int32_t shares;
    int phase = 0;
};

void count_share(void* context, int32_t share)
{
    auto& c = *static_cast<share_counts*>(context);
    // With 16 shares, share 5 of phase 2 lands at 2 * 16 + 5 = 37.
    c.runs[static_cast<size_t>(c.phase) * c.shares + share].fetch_add(1);
}

struct worker_threads {
    std::vector<pthread_t> thread;  // by phase, then worker
    std::vector<std::atomic<int>> runs;
    int32_t workers;
    int phase = 0;
};

void note_worker(void* context, int32_t w)
{
    auto& c = *static_cast<worker_threads*>(context);
    const size_t at = static_cast<size_t>(c.phase) * c.workers + w;
    // A plain write is enough here, since every phase and worker pair has a slot of its own; the
    // atomic count beside it shows whether a slot was visited twice.
    c.thread[at] = pthread_self();
    c.runs[at].fetch_add(1);
}

class WorkerTeam : public ::testing::Test {
protected:
    // A setting inherited from the environment would otherwise change the thread counts the tests
    // expect.
    void SetUp() override { unsetenv("TRIPLETMEX_NUM_THREADS"); }
    // Kept threads outlive the team that started them, so they are stopped here;
    // KeptThreadsFollowTheSettingAndStop expects to begin with none.
    void TearDown() override
    {
        stop_worker_threads();
        unsetenv("TRIPLETMEX_NUM_THREADS");
    }
};

TEST_F(WorkerTeam, EveryShareRunsOncePerPhase)
{
    const struct {
        int32_t shares, threads, phases;
    } cases[] = {{1, 1, 3}, {1, 4, 3}, {5, 1, 2}, {4, 4, 1}, {16, 4, 7}, {3, 8, 5}, {60, 15, 9}, {7, 2, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shares << " shares, " << c.threads << " threads");
        share_counts counts{std::vector<std::atomic<int>>(static_cast<size_t>(c.shares) * c.phases), c.shares};
        {
            worker_team team(c.shares, c.threads);
            EXPECT_EQ(c.shares, team.shares());
            EXPECT_GE(team.threads(), 1);
            // A team never has more threads than shares: 3 shares with 8 threads asked for give at
            // most 3.
            EXPECT_LE(team.threads(), c.threads < c.shares ? c.threads : c.shares);
            // The loop counter is the field that count_share reads, so each run writes its own row
            // of the table. After the loop it equals c.phases, one row past the end, and a further
            // run would need it reset.
            for (counts.phase = 0; counts.phase < c.phases; ++counts.phase) team.run(count_share, &counts);
        }
        for (size_t i = 0; i < counts.runs.size(); ++i)
            EXPECT_EQ(1, counts.runs[i].load()) << "phase " << i / c.shares << ", share " << i % c.shares;
    }
}

TEST_F(WorkerTeam, PerWorkerPhasesStayOnTheirThreads)
{
    const int phases = 6;
    for (int32_t threads : {1, 2, 5, 15}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        // Four shares per thread, so that the number of shares does not limit the team.
        worker_team team(4 * threads, threads);
        const int32_t workers = team.threads();
        EXPECT_EQ(threads, workers) << "a thread could not be started";
        worker_threads seen{std::vector<pthread_t>(static_cast<size_t>(phases) * workers),
                            std::vector<std::atomic<int>>(static_cast<size_t>(phases) * workers), workers};
        for (seen.phase = 0; seen.phase < phases; ++seen.phase) team.run_per_worker(note_worker, &seen);
        EXPECT_TRUE(pthread_equal(seen.thread[0], pthread_self())) << "worker 0 is the calling thread";
        for (int p = 0; p < phases; ++p)
            for (int32_t w = 0; w < workers; ++w) {
                const size_t at = static_cast<size_t>(p) * workers + w;
                EXPECT_EQ(1, seen.runs[at].load()) << "phase " << p << ", worker " << w;
                // Every phase is compared with phase 0, whose entries are the first `workers`
                // slots; the inner loop then checks that no two workers of a phase share a thread.
                EXPECT_TRUE(pthread_equal(seen.thread[at], seen.thread[w])) << "phase " << p << ", worker " << w;
                for (int32_t other = 0; other < w; ++other)
                    EXPECT_FALSE(pthread_equal(seen.thread[at], seen.thread[static_cast<size_t>(p) * workers + other]));
            }
    }
}

// Kept threads: as many as the largest call wanted under the current setting, none after a
// stop, and a new set when the setting changes.
TEST_F(WorkerTeam, KeptThreadsFollowTheSettingAndStop)
{
    // The team is gone when this returns, so the counts checked after a call are of threads kept
    // beyond their team.
    const auto use = [](int32_t threads) {
        worker_team team(4 * threads, threads);
        return team.threads();
    };
    EXPECT_EQ(0, running_worker_threads());
    EXPECT_EQ(5, use(5));
    // The caller is one of the five, which leaves four to keep.
    EXPECT_EQ(4, running_worker_threads());
    EXPECT_EQ(3, use(3));
    EXPECT_EQ(4, running_worker_threads()) << "a smaller call keeps the threads";
    ASSERT_EQ(0, setenv("TRIPLETMEX_NUM_THREADS", "2", 1));
    EXPECT_EQ(2, use(2));
    EXPECT_EQ(1, running_worker_threads()) << "a new setting starts a new set";
    stop_worker_threads();
    EXPECT_EQ(0, running_worker_threads());
    // A second stop finds no threads and must leave the team able to start new ones.
    stop_worker_threads();
    EXPECT_EQ(3, use(3)) << "threads start again after a stop";
}

// The general loop on kept threads in the parent, then in a forked child, whose threads are
// its own: the child's bits reach the parent through a pipe.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

TEST_F(WorkerTeam, ForkedChildGivesTheSameBits)
{
#if defined(UNDER_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a fork of a process with threads";
#endif
#if defined(UNDER_USER_MODE_EMULATOR)
    GTEST_SKIP() << "qemu-user fails on a thread started in a child forked from a process with threads";
#endif
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    const int32_t d = 13, N = 50, K = 4000;
    std::vector<double> X(d * N), M(d * d), T(3 * K);
    for (double& x : X) x = normal(rng);
    for (double& m : M) m = normal(rng);
    for (double& t : T) t = static_cast<double>(1 + rng() % N);
    const triplet_inputs in{X.data(), d, N, T.data(), K, M.data()};
    ASSERT_EQ(0, setenv("TRIPLETMEX_NUM_THREADS", "4", 1));
    // The d * d matrix and the scalar after it share one buffer, 13 * 13 + 1 = 170 doubles, so
    // that one write and one comparison cover both.
    std::vector<double> G(d * d + 1);
    ASSERT_EQ(family_status::done, general_triplet_objective(in, G.data(), G.data() + d * d));
    // The fork must happen while the parent has kept threads, or the test would not reach the case
    // it is for.
    ASSERT_EQ(3, running_worker_threads());

    int channel[2];
    ASSERT_EQ(0, pipe(channel));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        bool ok;
        {
            std::vector<double> H(G.size());
            // Only the forking thread exists in the child, so the count must be 0 before the call
            // and 3 after it; && keeps that order. The result leaves through the exit status,
            // because a gtest failure recorded in the child would not reach the parent.
            ok = running_worker_threads() == 0 &&
                 general_triplet_objective(in, H.data(), H.data() + d * d) == family_status::done &&
                 running_worker_threads() == 3;
            const ssize_t bytes = static_cast<ssize_t>(H.size() * sizeof(double));
            ok = ok && write(channel[1], H.data(), H.size() * sizeof(double)) == bytes;
        }
        stop_worker_threads();  // as at exit, which _exit skips
        _exit(ok ? 0 : 1);
    }
    // With the parent's write end open, read would never report end of file and would block
    // forever if the child wrote nothing.
    close(channel[1]);
    std::vector<double> H(G.size());
    size_t got = 0;
    // A pipe may deliver fewer bytes than asked for, so reading goes on at byte offset `got` until
    // the buffer is full, the pipe ends or read fails.
    for (ssize_t n; got < H.size() * sizeof(double) && (n = read(channel[0], reinterpret_cast<char*>(H.data()) + got,
                                                                 H.size() * sizeof(double) - got)) > 0;)
        got += static_cast<size_t>(n);
    close(channel[0]);
    int status = 0;
    // Waiting comes after reading, so a child blocked on a full pipe could not hold up both
    // processes.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's call failed or kept no threads";
    ASSERT_EQ(H.size() * sizeof(double), got);
    EXPECT_EQ("", bit_difference(G, H));
    EXPECT_EQ(3, running_worker_threads()) << "the parent's threads are untouched";
}

}  // namespace
