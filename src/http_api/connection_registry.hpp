#pragma once
// The live connections of one listener, and which of them are still waiting for their request.
// At the cap a newcomer is not turned away while some connection only sits there: the one that
// has been idle longest gives way, so a flood of idle sockets cannot lock every client out.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillark {

class ConnectionRegistry;

// One admitted connection's place. It is idle from its admission until its request has been
// read; only an idle connection can be told to give way. Leaving (destruction) frees the place.
class ConnectionSlot : public std::enable_shared_from_this<ConnectionSlot> {
  public:
    ConnectionSlot(std::shared_ptr<ConnectionRegistry> registry,
                   boost::asio::any_io_executor executor, std::uint64_t stamp);
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    // Called on the connection's own executor (a strand), which is also where a request to give
    // way cancels the pending read of `socket`. Reading starts with the socket, ends with null.
    void reading(boost::asio::ip::tcp::socket* socket);
    // Bytes of the request arrived: the connection is no longer idle since its admission.
    void heard();
    // Told to give way: the connection ends without a reply.
    bool evicted() const { return evicted_.load(); }

  private:
    friend class ConnectionRegistry;
    void cancel_read();  // on the executor

    std::shared_ptr<ConnectionRegistry> registry_;
    boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::socket* socket_ = nullptr;  // touched on `executor_` only
    std::atomic<bool> evicted_{false};
    // Guarded by the registry's mutex.
    bool registered_ = true;
    bool idle_ = true;
    std::uint64_t last_heard_;
};

class ConnectionRegistry : public std::enable_shared_from_this<ConnectionRegistry> {
  public:
    explicit ConnectionRegistry(std::size_t capacity) : capacity_(capacity) {}

    // A place for a newly accepted connection whose socket runs on `executor`. At the cap the
    // connection idle longest is told to give way; when none is idle, there is no place (null).
    std::shared_ptr<ConnectionSlot> admit(boost::asio::any_io_executor executor);

    std::size_t live() const;

  private:
    friend class ConnectionSlot;
    void leave(ConnectionSlot& slot);
    void touch(ConnectionSlot& slot);
    void read_done(ConnectionSlot& slot);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<ConnectionSlot*> live_;
    // Orders admissions and arrivals; a counter rather than a clock, so two events never tie.
    std::uint64_t clock_ = 0;
};

}  // namespace quillark
