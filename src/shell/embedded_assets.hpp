#pragma once
// The front-end's build output carried in the executable: URL path -> Brotli-compressed bytes.
// Lookups match the key byte for byte and decompress into a fresh buffer every time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillark {

struct EmbeddedAsset {
    std::string_view path;  // absolute, begins with "/"
    const std::uint8_t* brotli = nullptr;
    std::size_t brotli_size = 0;
    std::size_t size = 0;  // after decompression
};

class EmbeddedAssets {
  public:
    EmbeddedAssets() = default;
    // `entries` must be sorted by path (the generator writes them so) and outlive the table.
    explicit EmbeddedAssets(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

    // The decompressed bytes of the file with exactly this key, or nothing.
    std::optional<std::string> lookup(std::string_view path) const;

    std::span<const EmbeddedAsset> entries() const { return entries_; }

  private:
    std::span<const EmbeddedAsset> entries_;
};

// The Content-Type to answer a path with; text types carry "charset=utf-8".
std::string_view content_type_for_path(std::string_view path);

}  // namespace quillark
