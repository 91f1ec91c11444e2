/*
 * Switches Qt Quick to its software backend when the renderer name reported by OpenGL calls for
 * it. The name comes from a throwaway context on an offscreen surface and is matched without
 * regard to case; otherwise Qt's own choice stands.
 */
#include "shell/scene_graph.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace dlx {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The renderer's name, or nothing when no OpenGL context can be made.
std::string gl_renderer_name() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return {};
  // The string belongs to OpenGL, so it is copied while the context is still current.
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string out = name ? name : "";
  context.doneCurrent();
  return out;
}

}  // namespace

bool is_software_gl_renderer(std::string_view renderer) {
  static constexpr std::array<std::string_view, 5> software = {
      "llvmpipe", "softpipe", "software rasterizer", "swiftshader", "basic render driver"};
  const std::string name = lowered(renderer);
  // Substring search, because drivers add details: "llvmpipe (LLVM ...)" still matches "llvmpipe".
  return std::ranges::any_of(software, [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

void choose_scene_graph() {
  // A variable set to an empty value counts too.
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE")) return;
  const std::string renderer = gl_renderer_name();
  if (renderer.empty() || is_software_gl_renderer(renderer))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace dlx
