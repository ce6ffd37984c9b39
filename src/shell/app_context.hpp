#pragma once
// What the desktop shell is started with: identity, the window entry, the embedded front-end, the
// window icon, the package information and the page's access grants. Built once from constants
// (app-config) and read-only afterwards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/access_grants.hpp"
#include "shell/embedded_assets.hpp"

namespace quillark {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty: none
    std::string build;        // empty: none
};

struct Identity {
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    std::string identifier;  // reverse-domain name; also names the web view's own data folder
};

// One window entry, keyed as a window configuration usually is. Only what the shell acts on.
struct WindowConfig {
    std::string label;
    std::string url;  // relative to the application's own origin
    std::string title;
    double width = 800;
    double height = 600;
    bool create = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
};

// A square 8-bit RGBA image, rows from the top, kept uncompressed.
struct WindowIcon {
    static constexpr int kSide = 32;
    const std::uint8_t* rgba = nullptr;  // kSide * kSide * 4 bytes
    std::size_t size = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    EmbeddedAssets assets;
    WindowIcon icon;
    PackageInfo package;
    AccessGrants grants;
};

}  // namespace quillark
