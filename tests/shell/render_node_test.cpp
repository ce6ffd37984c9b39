/*
 * Checks has_gpu_render_node on temporary folders. A folder counts as having a GPU only when it
 * holds a renderD entry; card0 or by-path alone do not, and a missing folder means no GPU.
 */
#include "shell/render_node.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace quillark {
namespace {

TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        std::vector<std::string> entries;
        bool gpu;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"card0"}, false},
        {{"card0", "renderD128"}, true},
        {{"by-path", "renderD129"}, true},
    };
    // Each case gets its own fresh folder of one-byte files, so entries never carry over between
    // cases.
    for (const Case& c : cases) {
        test::TempFolder dri;
        for (const std::string& name : c.entries) std::ofstream(dri / name).put('\0');
        EXPECT_EQ(has_gpu_render_node(dri.path()), c.gpu) << c.entries.size();
    }
}

TEST(RenderNode, AMissingFolderMeansNoGpu) {
    test::TempFolder root;
    EXPECT_FALSE(has_gpu_render_node(root / "dri"));
}

}  // namespace
}  // namespace quillark
