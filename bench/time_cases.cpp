// The stand-in host's side of bench/python_bench.py: reads a case file (the layout of
// tests/octave/host/write_golden_inputs.cpp), loads the plug-ins of MEX_PLUGIN_DIR, and then
// answers the script's requests on its standard input, one a line, so that the script can
// alternate between timing a case here and timing the same call in Python:
//   time INDEX THREADS SECONDS CALLS  one call not timed, then calls for SECONDS and CALLS at
//                                     least, each timed on its own (the result released inside
//                                     the timing, as Python releases its own); THREADS is a
//                                     count for TRIPLETMEX_NUM_THREADS or "default" (the setting
//                                     this program started with). Answers "ok NANOSECONDS...".
//   write INDEX PATH                  writes the case's outputs to PATH: their count, then each
//                                     as rows, columns, values (column-major), every number a
//                                     little-endian double. Answers "ok".
// Any failure answers "error WHY". The file's cases are addressed by their place in it, from 0.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "case_file.h"
#include "loader.h"

namespace {

struct host_case {
    std::string name;
    int nlhs = 1;
    std::vector<host_array> inputs;
    std::vector<const mxArray*> handles;
};

class reader {
public:
    explicit reader(std::FILE* f) : f_(f) {}
    bool number(double* x)
    {
        unsigned char bytes[8];
        if (std::fread(bytes, 1, 8, f_) != 8) return false;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        std::memcpy(x, &b, sizeof b);
        return true;
    }
    bool count(size_t* n)
    {
        double x;
        if (!number(&x) || !(x >= 0.0 && x < 1e12)) return false;
        *n = static_cast<size_t>(x);
        return true;
    }
    bool text(size_t length, std::string* s)
    {
        s->resize(length);
        return length == 0 || std::fread(&(*s)[0], 1, length, f_) == length;
    }

private:
    std::FILE* f_;
};

bool read_cases(const char* path, std::vector<host_case>& cases)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    reader r(f);
    bool ok = true;
    for (;;) {
        size_t length, index, nlhs, count;
        if (!r.count(&length)) {
            ok = false;
            break;
        }
        if (length == 0) break;
        host_case c;
        if (!r.text(length, &c.name) || !r.count(&index) || !r.count(&nlhs) || !r.count(&count)) {
            ok = false;
            break;
        }
        c.nlhs = static_cast<int>(nlhs);
        for (size_t i = 0; ok && i < count; ++i) {
            size_t m, n;
            ok = r.count(&m) && r.count(&n);
            if (!ok) break;
            host_array a(standin::create_array(mx_class::double_, m, n));
            double* v = static_cast<double*>(standin::data(a.get()));
            for (size_t e = 0; ok && e < m * n; ++e) ok = r.number(&v[e]);
            c.handles.push_back(a.get());
            c.inputs.push_back(std::move(a));
        }
        if (!ok) break;
        cases.push_back(std::move(c));
    }
    std::fclose(f);
    return ok;
}

const plugin& load(const std::string& name)
{
    static std::map<std::string, std::unique_ptr<plugin>> loaded;
    auto& p = loaded[name];
    if (!p) p = std::make_unique<plugin>(std::string(MEX_PLUGIN_DIR) + "/" + name + ".mexa64");
    return *p;
}

std::string starting_setting;
bool setting_was_set = false;

void set_threads(const std::string& threads)
{
    if (threads != "default") setenv("TRIPLETMEX_NUM_THREADS", threads.c_str(), 1);
    else if (setting_was_set) setenv("TRIPLETMEX_NUM_THREADS", starting_setting.c_str(), 1);
    else unsetenv("TRIPLETMEX_NUM_THREADS");
}

std::string time_case(const host_case& c, const std::string& threads, double seconds, long calls)
{
    set_threads(threads);
    const plugin& p = load(c.name);
    {
        const call_result warm = p.call(c.nlhs, c.handles);
        if (warm.error) return "error " + *warm.error;
    }
    using clock = std::chrono::steady_clock;
    std::vector<int64_t> times;
    const clock::time_point first = clock::now();
    bool failed = false;
    while (static_cast<long>(times.size()) < calls || clock::now() - first < std::chrono::duration<double>(seconds)) {
        const clock::time_point start = clock::now();
        {
            const call_result r = p.call(c.nlhs, c.handles);
            failed = failed || r.error.has_value();
        }
        const clock::time_point end = clock::now();
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    if (failed) return "error a timed call failed";
    std::string answer = "ok";
    for (int64_t t : times) answer += " " + std::to_string(t);
    return answer;
}

std::string write_outputs(const host_case& c, const std::string& path)
{
    const call_result r = load(c.name).call(c.nlhs, c.handles);
    if (r.error) return "error " + *r.error;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "error cannot write " + path;
    put_double(f, static_cast<double>(r.outputs.size()));
    for (const host_array& a : r.outputs) {
        const size_t m = a ? standin::rows(a.get()) : 0, n = a ? standin::columns(a.get()) : 0;
        put_double(f, static_cast<double>(m));
        put_double(f, static_cast<double>(n));
        const double* v = a ? static_cast<const double*>(standin::data(a.get())) : nullptr;
        for (size_t e = 0; e < m * n; ++e) put_double(f, v[e]);
    }
    return std::fclose(f) == 0 ? "ok" : "error cannot write " + path;
}

std::string answer(const std::vector<host_case>& cases, const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    size_t index = 0;
    words >> verb >> index;
    if (!words || index >= cases.size()) return "error no such case";
    try {
        if (verb == "time") {
            std::string threads;
            double seconds = 0.0;
            long calls = 0;
            words >> threads >> seconds >> calls;
            if (!words) return "error usage: time INDEX THREADS SECONDS CALLS";
            return time_case(cases[index], threads, seconds, calls);
        }
        if (verb == "write") {
            std::string path;
            words >> path;
            if (!words) return "error usage: write INDEX PATH";
            return write_outputs(cases[index], path);
        }
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
    return "error unknown request " + verb;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CASE_FILE\n", argv[0]);
        return 2;
    }
    if (const char* setting = std::getenv("TRIPLETMEX_NUM_THREADS")) {
        starting_setting = setting;
        setting_was_set = true;
    }
    std::vector<host_case> cases;
    if (!read_cases(argv[1], cases)) {
        std::fprintf(stderr, "time_cases: cannot read the cases of %s\n", argv[1]);
        return 1;
    }
    std::cout << "ready " << cases.size() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::cout << answer(cases, line) << std::endl;
    }
    return 0;
}
