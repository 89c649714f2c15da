// libmex of the stand-in host: error raising (a C++ exception that unwinds to the loader)
// and calls of host functions by name ("inf" only).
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

}
