#pragma once

#include <filesystem>

namespace quorvel::shell {

// Where the kernel lists the GPUs' device nodes.
inline constexpr char kGpuDeviceDirectory[] = "/dev/dri";

// Whether the web engine can composite pages on a GPU: only when `deviceDirectory` holds a
// render node ("renderD128", …) that this process may open for reading and writing. Without one
// the engine's compositor rasterises every frame with the CPU, and for a page that mostly sits
// still that costs far more memory and CPU than painting the page directly.
bool gpuCompositingAvailable(std::filesystem::path const& deviceDirectory = kGpuDeviceDirectory);

}
