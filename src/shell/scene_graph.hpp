// How the web view's frames reach the window. Where OpenGL is only a
// software rasteriser (a virtual machine, a remote session, a display with
// no GPU driver), drawing the view through it costs the rasteriser's JIT and
// buffers (about 90 MiB) and a full read-back of every frame; the web
// engine's own software compositing draws the same frames for less.
#pragma once
#include <string_view>

namespace dlx {

// Whether an OpenGL renderer name is one of the software rasterisers.
bool is_software_gl_renderer(std::string_view renderer);

// Called once the application exists and before the first web view: picks
// the software scene graph when OpenGL renders in software or not at all.
// A backend named in the environment (QT_QUICK_BACKEND) is left as it is.
void choose_scene_graph();

}  // namespace dlx
