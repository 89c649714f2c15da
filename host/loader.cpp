#include "loader.h"

#include <dlfcn.h>

#include <new>
#include <stdexcept>

plugin::plugin(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
    entry_ = reinterpret_cast<entry_point>(dlsym(handle_, "mexFunction"));
    if (entry_ == nullptr) throw std::runtime_error("plug-in has no mexFunction: " + path);
}

plugin::~plugin()
{
    if (handle_ != nullptr) dlclose(handle_);
}

call_result plugin::call(int nlhs, const std::vector<const mxArray*>& inputs) const
{
    std::vector<mxArray*> slots(static_cast<size_t>(nlhs > 1 ? nlhs : 1), nullptr);
    std::vector<const mxArray*> rhs(inputs);
    const uint64_t mark = standin::creation_mark();
    call_result result;
    try {
        entry_(nlhs, slots.data(), static_cast<int>(rhs.size()), rhs.empty() ? nullptr : rhs.data());
    } catch (const host_error& e) {
        result.error = e.what();
        standin::release_created_since(mark, nullptr, 0);
        return result;
    } catch (const std::bad_alloc&) {
        // A failed creation inside the host ends the call with the host's own error.
        result.error = "Out of memory.";
        standin::release_created_since(mark, nullptr, 0);
        return result;
    }
    standin::release_created_since(mark, slots.data(), slots.size());
    for (mxArray* a : slots) result.outputs.emplace_back(a);
    return result;
}
