#pragma once
// Finished data replies kept while the database file has not changed. A local tool that asks
// for the whole library again and again then costs one change check under the database lock
// instead of a full read, and the reply bytes are shared rather than rebuilt.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "http_api/routes.hpp"

namespace quillark {

class ReplyCache {
  public:
    using Reply = std::shared_ptr<const std::string>;

    // Kept replies beyond either bound make room by dropping the least recently used ones; a
    // single reply larger than max_bytes is not kept at all.
    explicit ReplyCache(std::size_t max_entries = 64, std::size_t max_bytes = 32u << 20)
        : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The reply kept for `request`, if it was stored while the file was at `version`. A
    // different version drops everything kept: it was all read from an older file.
    Reply find(const DataVersion& version, const RoutedRequest& request);

    // Keeps `reply` for `request`, read while the file was at `version`; ignored when the
    // cache has meanwhile seen another version, so an answer read before a change can never
    // be filed as one read after it.
    void store(const DataVersion& version, const RoutedRequest& request, Reply reply);

  private:
    struct Entry {
        ApiRoute route;
        std::int64_t id;
        std::string text;
        Reply reply;
        std::uint64_t last_used;
    };
    Entry* entry_for(const RoutedRequest& request);

    const std::size_t max_entries_;
    const std::size_t max_bytes_;
    std::mutex mutex_;
    std::optional<DataVersion> version_;
    std::vector<Entry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t uses_ = 0;
};

}  // namespace quillark
