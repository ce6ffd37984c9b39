#include "http_api/connection_registry.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace quillark {

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionRegistry> registry,
                               boost::asio::any_io_executor executor, bool complete)
    : registry_(std::move(registry)), executor_(std::move(executor)), complete_(complete) {}

ConnectionSlot::~ConnectionSlot() {
    registry_->leave(*this);
}

void ConnectionSlot::reading(boost::asio::ip::tcp::socket* socket) {
    socket_ = socket;
}

bool ConnectionSlot::request_complete() {
    return registry_->complete(*this);
}

void ConnectionSlot::stop_reading() {
    if (socket_ == nullptr) return;  // not reading yet: the flag stops it before its first wait
    // Closed rather than cancelled: a closed socket fails every wait at once, also one that had
    // not begun when this runs, and its descriptor is free for the newcomer straight away.
    boost::system::error_code ignored;
    socket_->close(ignored);
}

std::shared_ptr<ConnectionSlot> ConnectionRegistry::admit(boost::asio::any_io_executor executor,
                                                          bool complete) {
    std::shared_ptr<ConnectionSlot> giving_way;
    std::shared_ptr<ConnectionSlot> slot;
    {
        std::lock_guard lock(mutex_);
        if (live_.size() >= capacity_) {
            if (live_.empty()) return nullptr;  // a capacity of 0 admits nobody
            // The oldest has had the longest to send its request. The newest, just admitted,
            // may not even have been read yet: it never gives way, the newcomer is closed instead.
            const auto newest = live_.end() - 1;
            const auto oldest = std::find_if(live_.begin(), newest,
                                             [](const ConnectionSlot* s) { return !s->complete_; });
            if (oldest == newest) return nullptr;
            ConnectionSlot& chosen = **oldest;
            chosen.registered_ = false;
            chosen.evicted_ = true;
            live_.erase(oldest);
            // Null when its connection is ending anyway (its slot is being destroyed).
            giving_way = chosen.weak_from_this().lock();
        }
        slot = std::make_shared<ConnectionSlot>(shared_from_this(), executor, complete);
        live_.push_back(slot.get());
    }
    if (giving_way) {
        auto where = giving_way->executor_;
        boost::asio::post(where,
                          [giving_way = std::move(giving_way)] { giving_way->stop_reading(); });
    }
    return slot;
}

std::size_t ConnectionRegistry::live() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

void ConnectionRegistry::leave(ConnectionSlot& slot) {
    std::lock_guard lock(mutex_);
    if (!slot.registered_) return;
    slot.registered_ = false;
    live_.erase(std::find(live_.begin(), live_.end(), &slot));
}

bool ConnectionRegistry::complete(ConnectionSlot& slot) {
    std::lock_guard lock(mutex_);
    if (slot.evicted_) return false;
    slot.complete_ = true;
    return true;
}

}  // namespace quillark
