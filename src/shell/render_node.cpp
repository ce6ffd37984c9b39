/*
 * Scans the folder for any entry whose name begins with "renderD". A missing or unreadable folder,
 * or an error partway through, counts as no render node.
 */
#include "shell/render_node.hpp"

#include <string>

namespace quillark {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    std::filesystem::directory_iterator entry(dri_folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace quillark
