#pragma once
// Whether this machine has a GPU the web view could composite on.
#include <filesystem>

namespace quillark {

// True when `dri_folder` (normally /dev/dri) holds a DRM render node ("renderD128", ...).
// Without one, WebKit would composite through a software OpenGL, which costs start-up time and
// tens of MiB in two processes and paints nothing its plain software painter cannot.
bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace quillark
