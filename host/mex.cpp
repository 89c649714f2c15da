// libmex of the stand-in host: error raising (a C++ exception that unwinds to the loader),
// calls of host functions by name ("inf" only) and the plug-ins' exit functions.
#include <limits>
#include <map>

#include "standin.h"

extern "C" {
mxArray* mxCreateDoubleMatrix_700(uint32_t m, uint32_t n, int complexity);
double* mxGetPr(const mxArray* a);
}

host_error::host_error(const std::string& message) : std::runtime_error(message) {}
host_error::~host_error() = default;

namespace {
std::map<std::string, size_t>& call_counts()
{
    static std::map<std::string, size_t> counts;
    return counts;
}
}  // namespace

namespace {
void (**at_exit_slot)(void) = nullptr;
}  // namespace

void standin::set_at_exit_slot(void (**slot)(void))
{
    at_exit_slot = slot;
}

size_t standin::host_call_count(const std::string& name)
{
    auto it = call_counts().find(name);
    return it == call_counts().end() ? 0 : it->second;
}

extern "C" {

void mexErrMsgTxt(const char* message)
{
    throw host_error(message);
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int /*nrhs*/, mxArray* /*prhs*/[], const char* name)
{
    const std::string function(name);
    ++call_counts()[function];
    if (function != "inf" || nlhs < 1) throw host_error("Undefined function '" + function + "'.");
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, 0);
    mxGetPr(plhs[0])[0] = std::numeric_limits<double>::infinity();
    return 0;
}

// The function the calling plug-in wants run before it is unloaded; a later one replaces it.
int mexAtExit(void (*exit_function)(void))
{
    if (at_exit_slot != nullptr) *at_exit_slot = exit_function;
    return 0;
}
}
