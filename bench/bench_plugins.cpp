// Times every plug-in through the stand-in host three times in one run, on the same inputs: built
// on the reference loops, and as built (the optimised loops) on one thread and on the thread
// count a call takes by default; prints the ratios per plug-in and size. The ratios are
// reported, never judged (on a shared machine they vary from run to run); the run fails only
// when the two builds' outputs differ in a bit or a call cannot be made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader.h"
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
};

int outputs_of(const std::string& plugin)
{
    for (const char* two : {"tripletderivloss", "blockderivloss", "euclidweightsloss", "euclidlossslopes", "colsmallest"})
        if (plugin == two) return 2;
    return 1;
}

void add_triplet_workloads(std::vector<workload>& all, int32_t d, int32_t N, int32_t K, bool general, bool euclid)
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
    const std::string size = "d=" + std::to_string(d) + (general ? "" : " N=" + std::to_string(N)) +
                             " K=" + std::to_string(columns);
    for (const char* name : names) {
        workload w{name, size, outputs_of(name), {}};
        w.inputs.push_back(matrix(d, N, pts.X));
        w.inputs.push_back(matrix(3, columns, T));
        if (!euclid) w.inputs.push_back(matrix(d, d, M));
        all.push_back(std::move(w));
    }
}

void add_selection_workload(std::vector<workload>& all, int32_t m, int32_t n, int32_t k)
{
    std::mt19937_64 rng(static_cast<uint64_t>(m) * 31 + n);
    std::uniform_real_distribution<double> uniform;
    std::vector<double> A(static_cast<size_t>(m) * n);
    for (double& a : A) a = uniform(rng);
    workload w{"colsmallest", std::to_string(m) + "x" + std::to_string(n) + " k=" + std::to_string(k), 2, {}};
    w.inputs.push_back(matrix(m, n, A));
    w.inputs.push_back(matrix(1, 1, {static_cast<double>(k)}));
    all.push_back(std::move(w));
}

std::vector<workload> all_workloads()
{
    std::vector<workload> all;
    add_triplet_workloads(all, 64, 10000, 100000, true, false);
    add_triplet_workloads(all, 128, 10000, 20000, true, false);
    add_triplet_workloads(all, 64, 3000, 0, false, false);
    add_triplet_workloads(all, 64, 20000, 0, false, true);
    add_triplet_workloads(all, 256, 5000, 0, false, true);
    add_selection_workload(all, 2000, 2000, 5);
    for (int32_t d : {1, 2, 3, 4, 5, 8}) {
        add_triplet_workloads(all, d, 400, 3000, true, false);
        add_triplet_workloads(all, d, 100, 0, false, false);
        add_triplet_workloads(all, d, 100, 0, false, true);
        add_selection_workload(all, d, 3000, 5);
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

// Both builds must agree bit for bit, or the timing compares different computations: "equal",
// "DIFFER", or why the outputs could not be compared.
std::string compare_outputs(const workload& w)
{
    const call_result a = load(MEX_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    const call_result b = load(REFERENCE_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    if (a.error) return "error: " + *a.error;
    if (b.error) return "reference error: " + *b.error;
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

// Collects the real time per iteration of every run as Google Benchmark reports it.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e-3;
        ConsoleReporter::ReportRuns(runs);
    }
};

// The builds and thread counts timed: the reference build (one thread), the optimised build on
// one thread, and the optimised build with TRIPLETMEX_NUM_THREADS as it was when the run began
// (unset: the count each call chooses).
enum class timed { reference, one_thread, default_threads };
const timed TIMED[] = {timed::reference, timed::one_thread, timed::default_threads};

std::string run_name(const workload& w, timed t)
{
    const char* what = t == timed::reference ? "reference" : t == timed::one_thread ? "1 thread" : "default threads";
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

int run(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (const char* setting = std::getenv("TRIPLETMEX_NUM_THREADS")) {
        starting_thread_setting = setting;
        thread_setting_was_set = true;
    }
    const std::vector<workload> workloads = all_workloads();
    std::vector<std::string> bit_checks;
    for (const workload& w : workloads) {
        bit_checks.push_back(compare_outputs(w));
        for (timed t : TIMED) {
            const std::string dir = t == timed::reference ? REFERENCE_PLUGIN_DIR : MEX_PLUGIN_DIR;
            benchmark::RegisterBenchmark(run_name(w, t).c_str(), [&w, dir, t](benchmark::State& state) {
                set_threads(t);
                const plugin& p = load(dir, w.plugin);
                const std::vector<const mxArray*> in = handles(w);
                for (auto _ : state) benchmark::DoNotOptimize(p.call(w.nlhs, in));
            })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
        }
    }
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    set_threads(timed::default_threads);

    std::printf("\n%-18s %-22s %12s %12s %12s %8s %8s %s\n", "plug-in", "size", "reference", "1 thread", "default",
                "ratio", "speed-up", "bits");
    for (size_t i = 0; i < workloads.size(); ++i) {
        const workload& w = workloads[i];
        double seconds[3];
        bool all_timed = true;
        for (int k = 0; k < 3; ++k) {
            const auto found = reporter.seconds.find(run_name(w, TIMED[k]));
            all_timed = all_timed && found != reporter.seconds.end();
            if (all_timed) seconds[k] = found->second;
        }
        if (!all_timed) continue;  // filtered out
        std::printf("%-18s %-22s %9.3f ms %9.3f ms %9.3f ms %7.2fx %7.2fx %s\n", w.plugin.c_str(), w.size.c_str(),
                    seconds[0] * 1e3, seconds[1] * 1e3, seconds[2] * 1e3, seconds[0] / seconds[1],
                    seconds[1] / seconds[2], bit_checks[i].c_str());
    }
    std::printf("real time per call; ratio: reference / optimised on one thread; speed-up: one thread / default "
                "threads (TRIPLETMEX_NUM_THREADS %s)\n",
                thread_setting_was_set ? starting_thread_setting.c_str() : "unset: the count each call chooses");
    size_t differing = 0;
    for (const std::string& check : bit_checks) differing += check != "equal";
    if (differing == 0) {
        std::printf("reference and optimised builds return the same bits on every workload\n");
        return 0;
    }
    std::printf("%zu of %zu workloads without the same bits from both builds\n", differing, bit_checks.size());
    return 1;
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
