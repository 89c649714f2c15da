// The thread-count setting, read from the environment alike on every platform.
#include "runtime/platform.h"

#include <cstdlib>

int32_t thread_count_setting()
{
    const char* text = std::getenv("TRIPLETMEX_NUM_THREADS");
    if (text == nullptr || *text == '\0') return -1;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > MAX_THREADS) return -1;
    }
    return value;
}
