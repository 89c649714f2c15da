// Times every plug-in through the stand-in host twice in one run: as built (the optimised loops)
// and built on the reference loops, on the same inputs; prints the ratio per plug-in and size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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
    double figure;  // reference time / optimised time to reach; 1 means no slower
    double bound;   // the ratio the multiply pipes allow, where the products bound the call
};

// One addition's latency (3.4 cycles) per term against the products of the lanes on the two
// multiply pipes of a 256-bit core: three per margin term, two per quadratic-form term.
const double GENERAL_BOUND = 3.4 / (3.0 / 8.0);
const double BLOCK_BOUND = 3.4 / (2.0 / 8.0);

int outputs_of(const std::string& plugin)
{
    for (const char* two : {"tripletderivloss", "blockderivloss", "euclidweightsloss", "euclidlossslopes", "colsmallest"})
        if (plugin == two) return 2;
    return 1;
}

void add_triplet_workloads(std::vector<workload>& all, int32_t d, int32_t N, int32_t K, bool general, bool euclid,
                           double figure)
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
        workload w{name, size, outputs_of(name), {}, figure, general ? GENERAL_BOUND : euclid ? 0.0 : BLOCK_BOUND};
        w.inputs.push_back(matrix(d, N, pts.X));
        w.inputs.push_back(matrix(3, columns, T));
        if (!euclid) w.inputs.push_back(matrix(d, d, M));
        all.push_back(std::move(w));
    }
}

void add_selection_workload(std::vector<workload>& all, int32_t m, int32_t n, int32_t k, double figure)
{
    std::mt19937_64 rng(static_cast<uint64_t>(m) * 31 + n);
    std::uniform_real_distribution<double> uniform;
    std::vector<double> A(static_cast<size_t>(m) * n);
    for (double& a : A) a = uniform(rng);
    workload w{"colsmallest", std::to_string(m) + "x" + std::to_string(n) + " k=" + std::to_string(k), 2, {}, figure, 0.0};
    w.inputs.push_back(matrix(m, n, A));
    w.inputs.push_back(matrix(1, 1, {static_cast<double>(k)}));
    all.push_back(std::move(w));
}

std::vector<workload> all_workloads()
{
    std::vector<workload> all;
    add_triplet_workloads(all, 64, 10000, 100000, true, false, 6.0);
    add_triplet_workloads(all, 64, 3000, 0, false, false, 8.0);
    add_triplet_workloads(all, 64, 20000, 0, false, true, 2.5);
    add_selection_workload(all, 2000, 2000, 5, 2.0);
    for (int32_t d : {1, 2, 3, 4, 5, 8}) {
        add_triplet_workloads(all, d, 400, 3000, true, false, 1.0);
        add_triplet_workloads(all, d, 100, 0, false, false, 1.0);
        add_triplet_workloads(all, d, 100, 0, false, true, 1.0);
        add_selection_workload(all, d, 3000, 5, 1.0);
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

// Both builds must agree bit for bit, or the timing compares different computations.
bool same_outputs(const workload& w)
{
    const call_result a = load(MEX_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    const call_result b = load(REFERENCE_PLUGIN_DIR, w.plugin).call(w.nlhs, handles(w));
    if (a.error || b.error || a.outputs.size() != b.outputs.size()) return false;
    for (size_t i = 0; i < a.outputs.size(); ++i) {
        const size_t n = standin::rows(a.outputs[i].get()) * standin::columns(a.outputs[i].get());
        if (std::memcmp(standin::data(a.outputs[i].get()), standin::data(b.outputs[i].get()), n * sizeof(double)))
            return false;
    }
    return true;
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

std::string run_name(const workload& w, const char* build)
{
    return w.plugin + " " + w.size + " " + build;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::vector<workload> workloads = all_workloads();
    std::vector<bool> agree;
    for (const workload& w : workloads) {
        agree.push_back(same_outputs(w));
        for (const char* build : {"reference", "optimised"}) {
            const std::string dir = build[0] == 'r' ? REFERENCE_PLUGIN_DIR : MEX_PLUGIN_DIR;
            benchmark::RegisterBenchmark(run_name(w, build).c_str(), [&w, dir](benchmark::State& state) {
                const plugin& p = load(dir, w.plugin);
                const std::vector<const mxArray*> in = handles(w);
                for (auto _ : state) benchmark::DoNotOptimize(p.call(w.nlhs, in));
            })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
        }
    }
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-18s %-22s %12s %12s %8s %9s %9s %s\n", "plug-in", "size", "reference", "optimised", "ratio",
                "at least", "of bound", "bits");
    bool all_reached = true;
    for (size_t i = 0; i < workloads.size(); ++i) {
        const workload& w = workloads[i];
        const auto ref = reporter.seconds.find(run_name(w, "reference"));
        const auto opt = reporter.seconds.find(run_name(w, "optimised"));
        if (ref == reporter.seconds.end() || opt == reporter.seconds.end()) continue;  // filtered out
        const double ratio = ref->second / opt->second;
        // Calls of microseconds, where both builds may run the same loops, vary by some percent.
        const bool reached = ratio >= w.figure * (w.figure == 1.0 ? 0.9 : 1.0);
        all_reached = all_reached && reached && agree[i];
        char bound[16] = "";
        if (w.bound > 0.0 && w.figure > 1.0) std::snprintf(bound, sizeof bound, "%.0f%%", 100.0 * ratio / w.bound);
        std::printf("%-18s %-22s %9.3f ms %9.3f ms %7.2fx %8.1fx %9s %s%s\n", w.plugin.c_str(), w.size.c_str(),
                    ref->second * 1e3, opt->second * 1e3, ratio, w.figure, bound, agree[i] ? "equal" : "DIFFER",
                    reached ? "" : "  below");
    }
    std::printf("of bound: the ratio over %.1fx (margins, three products per term) or %.1fx (forms, two)\n",
                GENERAL_BOUND, BLOCK_BOUND);
    std::printf("%s\n", all_reached ? "every ratio reached" : "some ratio not reached");
    return all_reached ? 0 : 1;
}
