// Edge coverage for afl-fuzz from GCC's -fsanitize-coverage=trace-pc: GCC calls this at the start
// of every basic block, and each pair of consecutive blocks counts in AFL++'s shared map, as its
// own instrumentation would. AFL++'s GCC plugin would do the same at compile time, but Debian's
// build of it refuses this GCC (its version check compares the full Debian version text).
#include <cstdint>

extern "C" {
// In AFL++'s runtime: the map afl-fuzz reads, 64 KiB (a small dummy before the fork server).
extern std::uint8_t* __afl_area_ptr;

__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc()
{
    static thread_local std::uint32_t previous;
    auto const pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint32_t const current = static_cast<std::uint32_t>((pc >> 4) ^ (pc << 8)) & 0xffff;
    ++__afl_area_ptr[current ^ previous];
    previous = current >> 1;
}
}
