/*
 * Keeps whole reply strings under one mutex, keyed by route, id and text. The cache is tied to the
 * single DataVersion it last saw: a find with another version empties it, and a store only lands
 * while that version still holds.
 */
#include "http_api/reply_cache.hpp"

#include <algorithm>

namespace quillark {

// A linear scan, at most max_entries_ long; it is called only with mutex_ held.
ReplyCache::Entry* ReplyCache::entry_for(const RoutedRequest& request) {
    for (Entry& entry : entries_) {
        if (entry.route == request.route && entry.id == request.id && entry.text == request.text)
            return &entry;
    }
    return nullptr;
}

ReplyCache::Reply ReplyCache::find(const DataVersion& version, const RoutedRequest& request) {
    std::lock_guard lock(mutex_);
    // Also taken on the very first call, when version_ is still empty: the cache adopts the
    // version and misses.
    if (version_ != version) {
        version_ = version;
        entries_.clear();
        bytes_ = 0;
        return nullptr;
    }
    Entry* entry = entry_for(request);
    if (entry == nullptr) return nullptr;
    entry->last_used = ++uses_;
    return entry->reply;
}

void ReplyCache::store(const DataVersion& version, const RoutedRequest& request, Reply reply) {
    if (!reply || reply->size() > max_bytes_ || max_entries_ == 0) return;
    std::lock_guard lock(mutex_);
    if (version_ != version || entry_for(request) != nullptr) return;
    // Drops the least recently used entry until both bounds leave room; at 64 of 64 entries, one
    // entry goes.
    while (!entries_.empty() &&
           (entries_.size() >= max_entries_ || bytes_ + reply->size() > max_bytes_)) {
        auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.last_used < b.last_used; });
        bytes_ -= oldest->reply->size();
        entries_.erase(oldest);
    }
    bytes_ += reply->size();
    entries_.push_back(Entry{request.route, request.id, request.text, std::move(reply), ++uses_});
}

}  // namespace quillark
