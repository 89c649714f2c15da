// A scratch vector that cannot be allocated raises the gateway's error, after releasing the
// vector already held, and the call leaves nothing behind. This program links the gateway and
// one plug-in with calloc and free wrapped (-Wl,--wrap=calloc,--wrap=free) so that calloc fails
// on request and every vector it hands out is seen coming back.
#include "host_fixture.h"

#include "gateway.h"

extern "C" {
void* __real_calloc(size_t count, size_t size);
void __real_free(void* p);
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

namespace {

int callocs_before_failure = -1;  // -1: never fail
std::vector<void*> outstanding;  // handed out by calloc and not yet freed

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (callocs_before_failure == 0) {
        callocs_before_failure = -1;
        return nullptr;
    }
    if (callocs_before_failure > 0) --callocs_before_failure;
    void* p = __real_calloc(count, size);
    if (p != nullptr) outstanding.push_back(p);
    return p;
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

std::string error_of_allocation(int32_t d, double* held)
{
    try {
        allocate_scratch(d, held);
    } catch (const host_error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ScratchFailure, EitherVectorRaisesAndTheFirstIsReleased)
{
    callocs_before_failure = 0;
    EXPECT_EQ(NO_SCRATCH, error_of_allocation(5, nullptr));
    double* w = allocate_scratch(5, nullptr);
    ASSERT_EQ(1u, outstanding.size());
    callocs_before_failure = 0;
    EXPECT_EQ(NO_SCRATCH, error_of_allocation(5, w));
    EXPECT_TRUE(outstanding.empty()) << "the held vector was not released";
}

// tripletderivloss, linked in, through the host's protocol: the failure comes after both
// outputs exist; the host releases them, the plug-in has released its first vector.
TEST(ScratchFailure, PluginCallLeavesNothingBehind)
{
    const auto X = make_matrix(2, 3, {0, 0, 1, 0, 0, 2});
    const auto T = make_matrix(3, 1, {1, 2, 3});
    const auto M = make_matrix(2, 2, {1, 0, 0, 1});
    const mxArray* inputs[] = {X.get(), T.get(), M.get()};
    for (int failing : {0, 1, -1}) {
        mxArray* slots[2] = {nullptr, nullptr};
        const size_t live = standin::live_arrays();
        const uint64_t mark = standin::creation_mark();
        std::string message = "<no error>";
        callocs_before_failure = failing;
        try {
            mexFunction(2, slots, 3, inputs);
        } catch (const host_error& e) {
            message = e.what();
        }
        callocs_before_failure = -1;
        EXPECT_EQ(failing < 0 ? "<no error>" : NO_SCRATCH, message) << "failing calloc " << failing;
        EXPECT_TRUE(outstanding.empty()) << "scratch left behind, failing calloc " << failing;
        if (failing < 0) {
            EXPECT_NE(nullptr, slots[0]);
            EXPECT_NE(nullptr, slots[1]);
            for (mxArray* out : slots) standin::destroy_array(out);
        }
        standin::release_created_since(mark, nullptr, 0);  // what the host does after an error
        EXPECT_EQ(live, standin::live_arrays());
    }
}

}  // namespace
