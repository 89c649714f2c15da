// Scratch that cannot be allocated: a family function falls back from the optimised loops'
// scratch to the reference loops' two vectors with the same bits, and when those fail too the
// plug-in raises the gateway's error and leaves nothing behind. This program links the gateway,
// the core and one plug-in with malloc, calloc and free wrapped (-Wl,--wrap=...), so that chosen
// allocations of a call fail and every block handed out is seen coming back.
#include "host_fixture.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* p);
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

namespace {

bool counting = false;             // only the plug-in call's allocations are counted and failed
unsigned allocation_index = 0;     // allocations of this call so far
unsigned failing_allocations = 0;  // bit i set: the call's allocation i fails
std::vector<void*> outstanding;    // handed out while counting and not yet freed

template <class Allocate>
void* counted(Allocate allocate)
{
    const unsigned i = allocation_index++;
    if (i < 32 && (failing_allocations >> i & 1u) != 0) return nullptr;
    void* p = allocate();
    if (p != nullptr) outstanding.push_back(p);
    return p;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (!counting) return __real_malloc(size);
    return counted([size] { return __real_malloc(size); });
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (!counting) return __real_calloc(count, size);
    return counted([count, size] { return __real_calloc(count, size); });
}

extern "C" void __wrap_free(void* p)
{
    for (auto it = outstanding.begin(); it != outstanding.end(); ++it) {
        if (*it == p) {
            outstanding.erase(it);
            break;
        }
    }
    __real_free(p);
}

namespace {

const std::string NO_SCRATCH = "Not enough memory for the scratch vectors.";

struct failing_call {
    const char* what;
    unsigned failing;  // which allocations fail: 0 the optimised scratch, 1 and 2 the reference vectors
    bool raises;
};

// tripletderivloss, linked in, through the host's protocol, at a d where the optimised loops
// run. After an error the host releases the outputs; the plug-in must have released its scratch.
TEST(ScratchFailure, FallsBackOrRaisesAndLeavesNothingBehind)
{
    setenv("TRIPLETMEX_NUM_THREADS", "1", 1);  // the allocations counted are those of one thread
    const auto X = make_matrix(2, 3, {0, 0, 1, 0, 0, 2});
    const auto T = make_matrix(3, 2, {1, 3, 2, 2, 3, 1});  // both inside the margin
    const auto M = make_matrix(2, 2, {1, 0.5, 0, 1});
    const mxArray* inputs[] = {X.get(), T.get(), M.get()};
    const failing_call calls[] = {
        {"nothing fails", 0u, false},
        {"the optimised scratch fails", 1u, false},
        {"then the first reference vector", 3u, true},
        {"then the second reference vector", 5u, true},
        {"then both", 7u, true},
    };
    std::vector<uint64_t> first_outputs;
    for (const failing_call& c : calls) {
        SCOPED_TRACE(c.what);
        mxArray* slots[2] = {nullptr, nullptr};
        const size_t live = standin::live_arrays();
        const uint64_t mark = standin::creation_mark();
        std::string message = "<no error>";
        counting = true;
        allocation_index = 0;
        failing_allocations = c.failing;
        try {
            mexFunction(2, slots, 3, inputs);
        } catch (const host_error& e) {
            message = e.what();
        }
        counting = false;
        EXPECT_EQ(c.raises ? NO_SCRATCH : "<no error>", message);
        EXPECT_TRUE(outstanding.empty()) << "scratch left behind";
        if (!c.raises) {
            ASSERT_NE(nullptr, slots[0]);
            ASSERT_NE(nullptr, slots[1]);
            std::vector<uint64_t> outputs;
            for (mxArray* out : slots)
                for (double x : values_of(out)) outputs.push_back(bits(x));
            if (first_outputs.empty()) first_outputs = outputs;
            EXPECT_EQ(first_outputs, outputs) << "the reference loops gave other bits";
            for (mxArray* out : slots) standin::destroy_array(out);
        }
        standin::release_created_since(mark, nullptr, 0);  // what the host does after an error
        EXPECT_EQ(live, standin::live_arrays());
    }
}

}  // namespace
