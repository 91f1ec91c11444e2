// Which OpenGL renderers count as software rasterisers.
#include <gtest/gtest.h>

#include "shell/scene_graph.hpp"

namespace dlx {
namespace {

// Runs renderer strings through is_software_gl_renderer. Case does not matter, as LLVMPIPE shows,
// and a mention of LLVM is not enough: the AMD Radeon string contains "LLVM 15.0.6" and must give
// false. An empty name is not taken for software.
TEST(SceneGraph, SoftwareRasterisersAreKnownByName) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"LLVMPIPE", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1050/PCIe/SSE2", false},
      {"virgl (AMD Radeon)", false},
      {"", false},
  };
  for (const auto& [name, software] : cases) EXPECT_EQ(is_software_gl_renderer(name), software) << name;
}

}  // namespace
}  // namespace dlx
