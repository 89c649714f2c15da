// Times every plug-in through the stand-in host three times in one run, on the same inputs: built
// on the reference loops, and as built (the optimised loops) on one thread and on the thread
// count a call takes by default; prints the ratios per plug-in and size. For the large
// workloads it also measures the machine's ceiling for them (N one-thread copies at once in
// separate processes against one alone) and the CPU time per call; and it times an OpenMP
// version of the same loops, as a user would write it, on the same inputs. The figures are
// reported, never judged (on a shared machine they vary from run to run); the run fails only
// when the two builds' outputs differ in a bit or a call cannot be made.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader.h"
#include "openmp_peer.h"
#include "workloads.h"

namespace {

host_array matrix(size_t m, size_t n, const std::vector<double>& values)
{
    host_array a(standin::create_array(mx_class::double_, m, n));
    std::memcpy(standin::data(a.get()), values.data(), values.size() * sizeof(double));
    return a;
}

struct workload {
    std::string plugin;
    std::string size;
    int nlhs;
    std::vector<host_array> inputs;
    bool threaded;  // large enough that a call takes every CPU: the ceiling is measured for it
};

int outputs_of(const std::string& plugin)
{
    for (const char* two :
         {"tripletderivloss", "blockderivloss", "euclidweightsloss", "euclidlossslopes", "colsmallest"})
        if (plugin == two) return 2;
    return 1;
}

void add_triplet_workloads(std::vector<workload>& all, int32_t d, int32_t N, int32_t K, bool general, bool euclid,
                           bool threaded)
{
    std::mt19937_64 rng(static_cast<uint64_t>(d) * 7919 + N);
    const clustered_points pts(d, N, rng);
    const std::vector<double> T = general ? general_table(pts, K, rng) : block_table(pts, rng);
    const std::vector<double> M = metric(d, rng);
    std::vector<const char*> names;
    if (general) names = {"tripletloss", "tripletderiv", "tripletderivloss"};
    else if (euclid) names = {"euclidloss", "euclidweightsloss", "euclidlossslopes"};
    else names = {"blockloss", "blockderivloss"};
    const int32_t columns = static_cast<int32_t>(T.size() / 3);
    const std::string size =
        "d=" + std::to_string(d) + (general ? "" : " N=" + std::to_string(N)) + " K=" + std::to_string(columns);
    for (const char* name : names) {
        workload w{name, size, outputs_of(name), {}, threaded};
        w.inputs.push_back(matrix(d, N, pts.X));
        w.inputs.push_back(matrix(3, columns, T));
        if (!euclid) w.inputs.push_back(matrix(d, d, M));
        all.push_back(std::move(w));
    }
}

void add_selection_workload(std::vector<workload>& all, int32_t m, int32_t n, int32_t k, bool threaded)
{
    std::mt19937_64 rng(static_cast<uint64_t>(m) * 31 + n);
    std::uniform_real_distribution<double> uniform;
    std::vector<double> A(static_cast<size_t>(m) * n);
    for (double& a : A) a = uniform(rng);
    workload w{"colsmallest", std::to_string(m) + "x" + std::to_string(n) + " k=" + std::to_string(k), 2, {}, threaded};
    w.inputs.push_back(matrix(m, n, A));
    w.inputs.push_back(matrix(1, 1, {static_cast<double>(k)}));
    all.push_back(std::move(w));
}

std::vector<workload> all_workloads()
{
    std::vector<workload> all;
    add_triplet_workloads(all, 64, 10000, 100000, true, false, true);
    add_triplet_workloads(all, 128, 10000, 20000, true, false, true);
    add_triplet_workloads(all, 64, 3000, 0, false, false, true);
    add_triplet_workloads(all, 64, 20000, 0, false, true, true);
    add_triplet_workloads(all, 256, 5000, 0, false, true, true);
    add_selection_workload(all, 2000, 2000, 5, true);
    for (int32_t d : {1, 2, 3, 4, 5, 8}) {
        add_triplet_workloads(all, d, 400, 3000, true, false, false);
        add_triplet_workloads(all, d, 100, 0, false, false, false);
        add_triplet_workloads(all, d, 100, 0, false, true, false);
        add_selection_workload(all, d, 3000, 5, false);
    }
    return all;
}

const plugin& load(const std::string& dir, const std::string& name)
{
    static std::map<std::string, std::unique_ptr<plugin>> loaded;
    auto& p = loaded[dir + "/" + name];
    if (!p) p = std::make_unique<plugin>(dir + "/" + name + ".mexa64");
    return *p;
}

std::vector<const mxArray*> handles(const workload& w)
{
    std::vector<const mxArray*> in;
    for (const host_array& a : w.inputs) in.push_back(a.get());
    return in;
}

using output_values = std::vector<std::vector<double>>;

output_values values_of(const call_result& r)
{
    output_values values;
    for (const host_array& a : r.outputs) {
        const double* x = a ? static_cast<const double*>(standin::data(a.get())) : nullptr;
        values.emplace_back(x, x ? x + standin::rows(a.get()) * standin::columns(a.get()) : x);
    }
    return values;
}

// Both builds must agree bit for bit, or the timing compares different computations: "equal",
// "DIFFER", or why the outputs could not be compared. `outputs` gets the optimised build's.
std::string compare_outputs(const workload& w, output_values& outputs)
{
    const call_result a = load(MEX_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    const call_result b = load(REFERENCE_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    if (a.error) return "error: " + *a.error;
    if (b.error) return "reference error: " + *b.error;
    outputs = values_of(a);
    if (a.outputs.size() != b.outputs.size()) return "DIFFER";
    for (size_t i = 0; i < a.outputs.size(); ++i) {
        const mxArray* x = a.outputs[i].get();
        const mxArray* y = b.outputs[i].get();
        if (!x || !y) return "missing output";
        if (standin::rows(x) != standin::rows(y) || standin::columns(x) != standin::columns(y)) return "DIFFER";
        const size_t n = standin::rows(x) * standin::columns(x);
        if (std::memcmp(standin::data(x), standin::data(y), n * sizeof(double))) return "DIFFER";
    }
    return "equal";
}

// ---- The OpenMP peer, called directly on the workload's data ----

peer_inputs peer_view(const workload& w)
{
    const mxArray* X = w.inputs[0].get();
    const mxArray* T = w.inputs[1].get();
    const mxArray* M = w.inputs.size() > 2 ? w.inputs[2].get() : nullptr;
    return {static_cast<const double*>(standin::data(X)), static_cast<int32_t>(standin::rows(X)),
            static_cast<int32_t>(standin::columns(X)),    static_cast<const double*>(standin::data(T)),
            static_cast<int32_t>(standin::columns(T)),    M ? static_cast<const double*>(standin::data(M)) : nullptr};
}

// Each plug-in's outputs in its order: G the gradient (d x d), L the loss, W the weights and S
// the slopes (one per triplet).
const std::map<std::string, std::string> PEER_OUTPUTS = {
    {"tripletloss", "L"},     {"tripletderiv", "G"}, {"tripletderivloss", "GL"},  {"blockloss", "L"},
    {"blockderivloss", "GL"}, {"euclidloss", "L"},   {"euclidweightsloss", "WL"}, {"euclidlossslopes", "LS"}};

// The peer's outputs in the plug-in's order, made zero on every call as the host makes them.
output_values call_peer(const workload& w, int threads)
{
    const std::string& name = w.plugin;
    if (name == "colsmallest") {
        const mxArray* A = w.inputs[0].get();
        const auto m = static_cast<int32_t>(standin::rows(A)), n = static_cast<int32_t>(standin::columns(A));
        const auto k = static_cast<int32_t>(static_cast<const double*>(standin::data(w.inputs[1].get()))[0]);
        output_values out(2, std::vector<double>(static_cast<size_t>(k) * n));
        peer_column_k_smallest(static_cast<const double*>(standin::data(A)), m, n, k, out[0].data(), out[1].data(),
                               threads);
        return out;
    }
    const peer_inputs in = peer_view(w);
    const std::string& kinds = PEER_OUTPUTS.at(name);
    output_values out;
    for (char kind : kinds)
        out.emplace_back(kind == 'G' ? static_cast<size_t>(in.d) * in.d : kind == 'L' ? 1 : static_cast<size_t>(in.K));
    const auto slot = [&](char kind) {
        const size_t at = kinds.find(kind);
        return at == std::string::npos ? nullptr : out[at].data();
    };
    if (name.compare(0, 7, "triplet") == 0) peer_general_triplets(in, slot('G'), slot('L'), threads);
    else if (name.compare(0, 5, "block") == 0) peer_block_quad_form(in, slot('G'), slot('L'), threads);
    else peer_block_euclidean(in, slot('L'), slot('W'), slot('S'), threads);
    return out;
}

// "equal", or how far the peer is from the plug-in: the largest difference of an entry over
// the largest magnitude of its output.
std::string compare_peer(const output_values& peer, const output_values& plugin)
{
    if (peer.size() != plugin.size()) return "no plug-in output";
    bool equal = true;
    double relative = 0.0;
    for (size_t i = 0; i < peer.size(); ++i) {
        if (peer[i].size() != plugin[i].size()) return "other sizes";
        equal = equal && std::memcmp(peer[i].data(), plugin[i].data(), peer[i].size() * sizeof(double)) == 0;
        double largest = 0.0, difference = 0.0;
        for (size_t j = 0; j < peer[i].size(); ++j) {
            largest = std::max(largest, std::fabs(plugin[i][j]));
            difference = std::max(difference, std::fabs(peer[i][j] - plugin[i][j]));
        }
        if (difference > 0.0) relative = std::max(relative, largest > 0.0 ? difference / largest : INFINITY);
    }
    if (equal) return "equal";
    char text[48];
    std::snprintf(text, sizeof text, "differ (%.1e)", relative);
    return text;
}

// ---- The ceiling: one-thread copies in separate processes ----

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a copy sends back: the calls it timed and how long they took, or that one failed.
struct copy_report {
    int64_t calls;
    double seconds;
    int failed;
};

void write_all(int fd, const void* bytes, size_t size)
{
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// A copy: its calls on one thread, timed from the moment the parent lets every copy go (the
// go pipe's end), then its report. Ends the process without returning into the bench.
[[noreturn]] void run_copy(const workload& w, int64_t calls, double min_seconds, int ready, int go, int report)
{
    copy_report r{0, 0.0, 1};
    try {
        setenv("TRIPLETMEX_NUM_THREADS", "1", 1);
        const plugin& p = load(MEX_PLUGIN_DIR, w.plugin);
        const std::vector<const mxArray*> in = handles(w);
        const int WARM_UP_CALLS = 2;
        bool ok = true;
        for (int i = 0; i < WARM_UP_CALLS; ++i) ok = ok && !p.call(w.nlhs, in).error;
        write_all(ready, "r", 1);
        close(ready);
        char c;
        while (read(go, &c, 1) > 0) {
        }
        const double start = monotonic_seconds();
        double elapsed = 0.0;
        while (ok && (r.calls < calls || elapsed < min_seconds)) {
            ok = !p.call(w.nlhs, in).error;
            ++r.calls;
            elapsed = monotonic_seconds() - start;
        }
        r.seconds = elapsed;
        r.failed = !ok;
    } catch (...) {
    }
    write_all(report, &r, sizeof r);
    _exit(0);
}

// Runs `copies` copies of w's call at once, each `calls` calls or for min_seconds at least,
// and returns their reports; fewer than `copies` when one could not run.
std::vector<copy_report> run_copies(const workload& w, int copies, int64_t calls, double min_seconds)
{
    int ready[2], go[2], report[2];
    if (pipe(ready) != 0) return {};
    if (pipe(go) != 0 || pipe(report) != 0) {
        close(ready[0]), close(ready[1]);
        return {};
    }
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < copies; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]), close(go[1]), close(report[0]);
            run_copy(w, calls, min_seconds, ready[1], go[0], report[1]);
        }
        if (pid > 0) children.push_back(pid);
    }
    close(ready[1]), close(go[0]), close(report[1]);
    // Every copy warmed up (or ended), then all go at once.
    char c;
    for (size_t seen = 0; seen < children.size() && read(ready[0], &c, 1) == 1; ++seen) {
    }
    close(go[1]);
    std::vector<copy_report> reports;
    copy_report r;
    while (read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
        if (!r.failed && r.calls > 0) reports.push_back(r);
    close(ready[0]), close(report[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    return reports;
}

// One copy's time per call alone and the mean slowdown of `copies` copies at once against
// it; the ceiling is copies / slowdown: the speed-up the machine allows this workload on that
// many threads, whatever the threads' own costs. NaN when a copy failed.
struct ceiling_figures {
    double alone = NAN, slowdown = NAN;
    int32_t copies = 0;
    double ceiling() const { return copies / slowdown; }
};

ceiling_figures measure_ceiling(const workload& w, int32_t copies)
{
    const double MIN_SECONDS = 0.25;
    load(MEX_PLUGIN_DIR, w.plugin);  // once here, not in every copy
    const std::vector<copy_report> alone = run_copies(w, 1, 3, MIN_SECONDS);
    if (alone.size() != 1) return {};
    const std::vector<copy_report> together = run_copies(w, copies, alone[0].calls, 0.0);
    if (together.size() != static_cast<size_t>(copies)) return {};
    // Other work on the machine only slows a copy: the faster of a run alone before and one
    // after the copies together is the nearer to the copy's own time.
    const std::vector<copy_report> alone_after = run_copies(w, 1, alone[0].calls, 0.0);
    if (alone_after.size() != 1) return {};
    ceiling_figures f;
    f.copies = copies;
    f.alone = std::min(alone[0].seconds / static_cast<double>(alone[0].calls),
                       alone_after[0].seconds / static_cast<double>(alone_after[0].calls));
    double per_call = 0.0;
    for (const copy_report& r : together) per_call += r.seconds / static_cast<double>(r.calls);
    f.slowdown = per_call / copies / f.alone;
    return f;
}

// ---- Timing ----

// The real and the CPU time (user and system, all threads) per iteration of every run as
// Google Benchmark reports them.
struct run_times {
    double real, cpu;
};

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, run_times> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = {run.GetAdjustedRealTime() * 1e-3,
                                                       run.GetAdjustedCPUTime() * 1e-3};
        ConsoleReporter::ReportRuns(runs);
    }
};

// What is timed: the reference build (one thread), the optimised build on one thread and with
// TRIPLETMEX_NUM_THREADS as it was when the run began (unset: the count each call chooses),
// and the OpenMP peer on one thread and on that default count.
enum class timed { reference, one_thread, default_threads, peer_one_thread, peer_default_threads };
const timed PLUGIN_TIMED[] = {timed::reference, timed::one_thread, timed::default_threads};
const timed PEER_TIMED[] = {timed::peer_one_thread, timed::peer_default_threads};

std::string run_name(const workload& w, timed t)
{
    const char* what = t == timed::reference         ? "reference"
                       : t == timed::one_thread      ? "1 thread"
                       : t == timed::default_threads ? "default threads"
                       : t == timed::peer_one_thread ? "OpenMP peer 1 thread"
                                                     : "OpenMP peer default threads";
    return w.plugin + " " + w.size + " " + what;
}

std::string starting_thread_setting;
bool thread_setting_was_set = false;

void set_threads(timed t)
{
    if (t == timed::one_thread) setenv("TRIPLETMEX_NUM_THREADS", "1", 1);
    else if (thread_setting_was_set) setenv("TRIPLETMEX_NUM_THREADS", starting_thread_setting.c_str(), 1);
    else unsetenv("TRIPLETMEX_NUM_THREADS");
}

int32_t available_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

// The thread count of the default runs: the setting the run began with when it is a count
// from 1 to 1024, else the CPUs this process may run on, as a plug-in call chooses it at most.
int32_t default_thread_count()
{
    if (thread_setting_was_set) {
        char* end = nullptr;
        const long n = std::strtol(starting_thread_setting.c_str(), &end, 10);
        if (end != starting_thread_setting.c_str() && *end == '\0' && n >= 1 && n <= 1024)
            return static_cast<int32_t>(n);
    }
    return available_cpus();
}

// User and system time of the whole process so far.
struct cpu_split {
    double user = 0.0, system = 0.0;
};

cpu_split process_cpu()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return {r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6, r.ru_stime.tv_sec + r.ru_stime.tv_usec * 1e-6};
}

// Every timed loop's share, by what it timed.
std::map<timed, cpu_split> cpu_spent;

template <class Call>
void timed_loop(benchmark::State& state, timed t, const Call& call)
{
    const cpu_split before = process_cpu();
    for (auto _ : state) benchmark::DoNotOptimize(call());
    const cpu_split after = process_cpu();
    cpu_split& spent = cpu_spent[t];
    spent.user += after.user - before.user;
    spent.system += after.system - before.system;
}

void register_run(const workload& w, timed t, std::function<void(benchmark::State&)> body)
{
    benchmark::RegisterBenchmark(run_name(w, t).c_str(), std::move(body))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->MinTime(0.2);
}

// ---- The summary ----

const run_times* times_of(const collecting_reporter& reporter, const workload& w, timed t)
{
    const auto found = reporter.seconds.find(run_name(w, t));
    return found == reporter.seconds.end() ? nullptr : &found->second;
}

void print_builds_table(const std::vector<workload>& workloads, const collecting_reporter& reporter,
                        const std::vector<std::string>& bit_checks)
{
    std::printf("\n%-18s %-22s %12s %12s %12s %8s %8s %s\n", "plug-in", "size", "reference", "1 thread", "default",
                "ratio", "speed-up", "bits");
    for (size_t i = 0; i < workloads.size(); ++i) {
        const workload& w = workloads[i];
        const run_times* r = times_of(reporter, w, timed::reference);
        const run_times* one = times_of(reporter, w, timed::one_thread);
        const run_times* all = times_of(reporter, w, timed::default_threads);
        if (!r || !one || !all) continue;  // filtered out
        std::printf("%-18s %-22s %9.3f ms %9.3f ms %9.3f ms %7.2fx %7.2fx %s\n", w.plugin.c_str(), w.size.c_str(),
                    r->real * 1e3, one->real * 1e3, all->real * 1e3, r->real / one->real, one->real / all->real,
                    bit_checks[i].c_str());
    }
    std::printf(
        "real time per call; ratio: reference / optimised on one thread; speed-up: one thread / default "
        "threads (TRIPLETMEX_NUM_THREADS %s)\n",
        thread_setting_was_set ? starting_thread_setting.c_str() : "unset: the count each call chooses");
}

void print_ceiling_table(const std::vector<workload>& workloads, const collecting_reporter& reporter,
                         const std::vector<ceiling_figures>& ceilings, int32_t copies)
{
    std::printf("\n%-18s %-22s %11s %11s %8s %11s %8s %8s %6s %11s %11s %7s\n", "plug-in", "size", "1 thread",
                "default", "speed-up", "copy alone", "slowdown", "ceiling", "share", "CPU 1 thr", "CPU default",
                "CPU x");
    for (size_t i = 0; i < workloads.size(); ++i) {
        const workload& w = workloads[i];
        const run_times* one = times_of(reporter, w, timed::one_thread);
        const run_times* all = times_of(reporter, w, timed::default_threads);
        if (!w.threaded || !one || !all) continue;
        const double speed_up = one->real / all->real;
        const ceiling_figures& c = ceilings[i];
        std::printf("%-18s %-22s %8.3f ms %8.3f ms %7.2fx %8.3f ms %7.2fx %7.2fx %5.0f%% %8.3f ms %8.3f ms %6.2fx\n",
                    w.plugin.c_str(), w.size.c_str(), one->real * 1e3, all->real * 1e3, speed_up, c.alone * 1e3,
                    c.slowdown, c.ceiling(), 100.0 * speed_up / c.ceiling(), one->cpu * 1e3, all->cpu * 1e3,
                    all->cpu / one->cpu);
    }
    std::printf(
        "slowdown: of %d one-thread copies of the call at once, in separate processes, against one alone "
        "(the faster of a run before and one after);\nceiling: %d / slowdown; share: speed-up / ceiling; "
        "CPU: user + system time of all threads per call, and default / 1 thread\n",
        copies, copies);
}

void print_peer_table(const std::vector<workload>& workloads, const collecting_reporter& reporter,
                      const std::vector<std::string>& peer_checks, int32_t threads)
{
    std::printf("\n%-18s %-22s %11s %11s %8s %9s %9s %s\n", "plug-in", "size", "peer 1 thr", "peer dflt", "speed-up",
                "ours/1 thr", "ours/dflt", "peer bits");
    for (size_t i = 0; i < workloads.size(); ++i) {
        const workload& w = workloads[i];
        const run_times* one = times_of(reporter, w, timed::one_thread);
        const run_times* all = times_of(reporter, w, timed::default_threads);
        const run_times* peer_one = times_of(reporter, w, timed::peer_one_thread);
        const run_times* peer_all = times_of(reporter, w, timed::peer_default_threads);
        if (!one || !all || !peer_one || !peer_all) continue;
        std::printf("%-18s %-22s %8.3f ms %8.3f ms %7.2fx %9.2fx %9.2fx %s\n", w.plugin.c_str(), w.size.c_str(),
                    peer_one->real * 1e3, peer_all->real * 1e3, peer_one->real / peer_all->real,
                    one->real / peer_one->real, all->real / peer_all->real, peer_checks[i].c_str());
    }
    std::printf(
        "OpenMP peer (-O3 -march=native -fopenmp, FMA allowed) called directly, on 1 and %d threads; "
        "ours/...: plug-in time / peer time (below 1: the plug-in is faster);\npeer bits: against the "
        "plug-in's, with the largest difference over the output's largest magnitude\n",
        threads);
}

void print_cpu_split()
{
    std::printf("\nprocess CPU time in the timed loops:\n");
    for (timed t : {timed::one_thread, timed::default_threads, timed::peer_one_thread, timed::peer_default_threads}) {
        const cpu_split& s = cpu_spent[t];
        const double total = s.user + s.system;
        if (total <= 0.0) continue;
        std::printf("  %-30s user %8.2f s  system %7.2f s  system %5.1f%% of user + system, %5.1f%% of user\n",
                    t == timed::one_thread        ? "plug-ins, 1 thread:"
                    : t == timed::default_threads ? "plug-ins, default threads:"
                    : t == timed::peer_one_thread ? "OpenMP peer, 1 thread:"
                                                  : "OpenMP peer, default threads:",
                    s.user, s.system, 100.0 * s.system / total, 100.0 * s.system / s.user);
    }
}

int run(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (const char* setting = std::getenv("TRIPLETMEX_NUM_THREADS")) {
        starting_thread_setting = setting;
        thread_setting_was_set = true;
    }
    const int32_t threads = default_thread_count();
    const std::vector<workload> workloads = all_workloads();

    // The copies are forked before this process makes any call on several threads, so that no
    // thread of a call (nor of OpenMP) is left behind in a copy.
    std::vector<ceiling_figures> ceilings(workloads.size());
    size_t failed_ceilings = 0;
    for (size_t i = 0; i < workloads.size(); ++i) {
        if (!workloads[i].threaded) continue;
        ceilings[i] = measure_ceiling(workloads[i], threads);
        if (std::isnan(ceilings[i].slowdown)) {
            std::printf("%s %s: a one-thread copy could not run\n", workloads[i].plugin.c_str(),
                        workloads[i].size.c_str());
            ++failed_ceilings;
        }
    }

    std::vector<std::string> bit_checks, peer_checks;
    for (const workload& w : workloads) {
        output_values outputs;
        bit_checks.push_back(compare_outputs(w, outputs));
        peer_checks.push_back(compare_peer(call_peer(w, threads), outputs));
        for (timed t : PLUGIN_TIMED) {
            const std::string dir = t == timed::reference ? REFERENCE_PLUGIN_DIR : MEX_PLUGIN_DIR;
            register_run(w, t, [&w, dir, t](benchmark::State& state) {
                set_threads(t);
                const plugin& p = load(dir, w.plugin);
                const std::vector<const mxArray*> in = handles(w);
                timed_loop(state, t, [&] { return p.call(w.nlhs, in); });
            });
        }
    }
    // The peer after every plug-in run: OpenMP's idle threads then wait on no plug-in's CPUs.
    for (const workload& w : workloads)
        for (timed t : PEER_TIMED)
            register_run(w, t, [&w, t, threads](benchmark::State& state) {
                const int team = t == timed::peer_one_thread ? 1 : threads;
                timed_loop(state, t, [&] { return call_peer(w, team); });
            });
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    set_threads(timed::default_threads);

    print_builds_table(workloads, reporter, bit_checks);
    print_ceiling_table(workloads, reporter, ceilings, threads);
    print_peer_table(workloads, reporter, peer_checks, threads);
    print_cpu_split();

    size_t differing = 0;
    for (const std::string& check : bit_checks) differing += check != "equal";
    if (differing == 0) std::printf("reference and optimised builds return the same bits on every workload\n");
    else std::printf("%zu of %zu workloads without the same bits from both builds\n", differing, bit_checks.size());
    if (failed_ceilings != 0) std::printf("%zu workloads without a ceiling: a copy could not run\n", failed_ceilings);
    return differing == 0 && failed_ceilings == 0 ? 0 : 1;
}

}  // namespace

// A plug-in that cannot be loaded throws; that is a failure of the run, reported as such.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plugin_bench: %s\n", e.what());
        return 1;
    }
}
