// Loads a plug-in file and calls its mexFunction the way a host does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin.h"

struct array_deleter {
    void operator()(mxArray* a) const { standin::destroy_array(a); }
};
using host_array = std::unique_ptr<mxArray, array_deleter>;

struct call_result {
    std::vector<host_array> outputs;   // the filled slots, in slot order (a slot may be empty)
    std::optional<std::string> error;  // set when the plug-in raised an error
};

class plugin {
public:
    explicit plugin(const std::string& path);
    // Runs the plug-in's exit function, as a host does before it unloads a plug-in.
    ~plugin();
    plugin(const plugin&) = delete;
    plugin& operator=(const plugin&) = delete;

    // Calls with max(nlhs, 1) output slots. Arrays created during the call and not stored in a
    // slot are released afterwards, on success and on error alike.
    call_result call(int nlhs, const std::vector<const mxArray*>& inputs) const;

private:
    using entry_point = void (*)(int, mxArray**, int, const mxArray**);
    void* handle_ = nullptr;
    entry_point entry_ = nullptr;
    mutable void (*at_exit_)(void) = nullptr;  // registered by the plug-in through mexAtExit
};
