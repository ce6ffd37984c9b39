#include "http_api/connection_registry.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace quillark {

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionRegistry> registry,
                               boost::asio::any_io_executor executor, std::uint64_t stamp)
    : registry_(std::move(registry)), executor_(std::move(executor)), last_heard_(stamp) {}

ConnectionSlot::~ConnectionSlot() {
    registry_->leave(*this);
}

void ConnectionSlot::reading(boost::asio::ip::tcp::socket* socket) {
    socket_ = socket;
    if (socket == nullptr) registry_->read_done(*this);
}

void ConnectionSlot::heard() {
    registry_->touch(*this);
}

void ConnectionSlot::cancel_read() {
    if (socket_ == nullptr) return;  // not reading yet: the flag stops it before its first wait
    boost::system::error_code ignored;
    socket_->cancel(ignored);
}

std::shared_ptr<ConnectionSlot> ConnectionRegistry::admit(boost::asio::any_io_executor executor) {
    std::shared_ptr<ConnectionSlot> giving_way;
    std::shared_ptr<ConnectionSlot> slot;
    {
        std::lock_guard lock(mutex_);
        if (live_.size() >= capacity_) {
            auto oldest = live_.end();
            for (auto it = live_.begin(); it != live_.end(); ++it) {
                if ((*it)->idle_ &&
                    (oldest == live_.end() || (*it)->last_heard_ < (*oldest)->last_heard_)) {
                    oldest = it;
                }
            }
            if (oldest == live_.end()) return nullptr;
            ConnectionSlot& chosen = **oldest;
            chosen.registered_ = false;
            chosen.evicted_ = true;
            live_.erase(oldest);
            // Null when its connection is ending anyway (its slot is being destroyed).
            giving_way = chosen.weak_from_this().lock();
        }
        slot = std::make_shared<ConnectionSlot>(shared_from_this(), executor, ++clock_);
        live_.push_back(slot.get());
    }
    if (giving_way) {
        auto where = giving_way->executor_;
        boost::asio::post(where,
                          [giving_way = std::move(giving_way)] { giving_way->cancel_read(); });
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

void ConnectionRegistry::touch(ConnectionSlot& slot) {
    std::lock_guard lock(mutex_);
    slot.last_heard_ = ++clock_;
}

void ConnectionRegistry::read_done(ConnectionSlot& slot) {
    std::lock_guard lock(mutex_);
    slot.idle_ = false;
}

}  // namespace quillark
