/*
 * Opens a plug-in's shared library, looks up its mexFunction and runs it, turning an error the
 * plug-in raises into a result. Each call notes a creation mark, runs the entry point on empty
 * output slots, then releases the arrays made since the mark that no slot holds. An exit function
 * registered during a call is kept in the plugin object; the destructor runs it before closing the
 * library, while its code is still loaded.
 */
#include "loader.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <new>
#include <stdexcept>

namespace {

// The platform's dynamic loader: LoadLibrary on Windows, dlopen elsewhere.
#if defined(_WIN32)
void* open_library(const std::string& path)
{
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}
void* find_symbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void* handle)
{
    FreeLibrary(static_cast<HMODULE>(handle));
}
std::string load_error()
{
    return "Windows error " + std::to_string(GetLastError());
}
#else
void* open_library(const std::string& path)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call; RTLD_LOCAL
    // keeps one plug-in's symbols from resolving another's.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* find_symbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}
void close_library(void* handle)
{
    dlclose(handle);
}
std::string load_error()
{
    // Ask only right after a failure: dlerror clears its message when read and then returns null,
    // from which no string can be built.
    return dlerror();
}
#endif

// Where mexAtExit stores the calling plug-in's exit function, for the length of one call.
struct at_exit_target {
    explicit at_exit_target(void (**slot)(void)) { standin::set_at_exit_slot(slot); }
    ~at_exit_target() { standin::set_at_exit_slot(nullptr); }
    at_exit_target(const at_exit_target&) = delete;
    at_exit_target& operator=(const at_exit_target&) = delete;
};

}  // namespace

plugin::plugin(const std::string& path)
{
    handle_ = open_library(path);
    if (handle_ == nullptr) throw std::runtime_error("cannot load plug-in " + path + ": " + load_error());
    entry_ = reinterpret_cast<entry_point>(find_symbol(handle_, "mexFunction"));
    if (entry_ == nullptr) throw std::runtime_error("plug-in has no mexFunction: " + path);
}

plugin::~plugin()
{
    if (at_exit_ != nullptr) at_exit_();
    if (handle_ != nullptr) close_library(handle_);
}

call_result plugin::call(int nlhs, const std::vector<const mxArray*>& inputs) const
{
    std::vector<mxArray*> slots(static_cast<size_t>(nlhs > 1 ? nlhs : 1), nullptr);
    std::vector<const mxArray*> rhs(inputs);
    const uint64_t mark = standin::creation_mark();
    call_result result;
    try {
        const at_exit_target target(&at_exit_);
        entry_(nlhs, slots.data(), static_cast<int>(rhs.size()), rhs.empty() ? nullptr : rhs.data());
    } catch (const host_error& e) {
        result.error = e.what();
        // Nothing is kept on an error, not even arrays already stored in a slot; the slots are raw
        // pointers, so dropping them frees nothing twice.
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
