/*
 * Builds the application context from compile-time constants: the product name, the version string
 * from QUILLARK_VERSION, one window labelled "main", the page's access grants and icon bytes
 * linked in from elsewhere. generate_context calls each part builder in turn and copies the
 * identity's version into the package info. app_identity parses its own version through
 * parse_semantic_version, so a malformed QUILLARK_VERSION shows up as a logic_error when the
 * context is built. The grants name the window by the same label as main_window, so the two must
 * change together.
 */
#include <charconv>
#include <stdexcept>
#include <string>

#include "app-config/context.hpp"
#include "common/version.hpp"

namespace quillark {

// The icon's RGBA bytes and their count, defined in another translation unit; window_icon passes
// both on without reading them.
extern const std::uint8_t kWindowIconRgba[];
extern const std::size_t kWindowIconRgba_size;

namespace {

constexpr std::string_view kProductName = "quillark";
constexpr std::string_view kVersion = QUILLARK_VERSION;

// from_chars on an unsigned type accepts neither '-' nor '+', and it reports values above 2^64-1
// as out of range, so both are rejected; "0" on its own passes.
bool parse_number(std::string_view text, std::uint64_t& out) {
    // Semantic versions forbid leading zeros ("01") and signs.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The build part is cut off before the pre-release is looked for, so a '-' inside the build
    // stays in the build. Trace "1.2.3-rc.1+b-5": build "b-5", then pre_release "rc.1", then 1, 2,
    // 3.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (version.build.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (version.pre_release.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, first), version.major) ||
        !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
        !parse_number(text.substr(second + 1), version.patch)) {
        return std::nullopt;
    }
    return version;
}

namespace {

SemanticVersion own_version() {
    auto version = parse_semantic_version(kVersion);
    if (!version) throw std::logic_error("the program's version is not a semantic version");
    return *version;
}

}  // namespace

Identity app_identity() {
    return Identity{std::string(kProductName), std::string(kVersion), own_version(),
                    "org.quillark.quillark"};
}

WindowConfig main_window() {
    WindowConfig window;
    // The grants below name this label, so renaming the window also means changing page_grants.
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(kProductName);
    window.width = 1200.0;
    window.height = 800.0;
    window.create = true;
    window.resizable = true;
    window.decorations = true;
    window.visible = true;
    window.focus = true;
    window.center = false;
    return window;
}

AccessGrants page_grants() {
    // Only what the page may need of the plug-ins: the opener's open-URL command, within its four
    // URL patterns. The program's own commands are checked by window and origin instead.
    AccessGrants grants;
    grants.allowed = {{"plugin:opener|open_url", "main"}};
    grants.plugin_scopes["opener"] = UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
    grants.app_window = "main";
    return grants;
}

WindowIcon window_icon() {
    return WindowIcon{kWindowIconRgba, kWindowIconRgba_size};
}

AppContext generate_context() {
    AppContext context;
    context.identity = app_identity();
    context.windows = {main_window()};
    context.assets = embedded_frontend_assets();
    context.icon = window_icon();
    // Reuses the identity's version rather than reading kVersion again, so the package and the
    // identity cannot disagree.
    context.package =
        PackageInfo{std::string(kProductName), context.identity.version, "you",
                    "A desktop workbench for writing, versioning and testing prompts"};
    context.grants = page_grants();
    return context;
}

AppContext context_thread_main() {
    return generate_context();
}

}  // namespace quillark
