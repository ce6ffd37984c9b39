#pragma once
// The live connections of one listener, and which of them are still waiting for their request.
// At the cap a newcomer is not turned away while some connection has not completed its request:
// the oldest such connection gives way, so a flood of idle or trickling sockets cannot lock a
// client out that sends its request at once. A complete request is never dropped.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quillark {

class ConnectionRegistry;

// One admitted connection's place. Until its request is complete it can be told to give way;
// leaving (destruction) frees the place.
class ConnectionSlot : public std::enable_shared_from_this<ConnectionSlot> {
  public:
    ConnectionSlot(std::shared_ptr<ConnectionRegistry> registry,
                   boost::asio::any_io_executor executor, bool complete);
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    // Called on the connection's own executor (a strand), which is also where a request to give
    // way closes `socket`, ending its read. Reading starts with the socket, ends with null.
    void reading(boost::asio::ip::tcp::socket* socket);
    // The request is complete: from now on the connection never gives way. False when it was
    // told to before; the connection then ends without a reply, whatever it had read.
    bool request_complete();
    // Told to give way: the connection ends without a reply.
    bool evicted() const { return evicted_.load(); }

  private:
    friend class ConnectionRegistry;
    void stop_reading();  // on the executor

    std::shared_ptr<ConnectionRegistry> registry_;
    boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::socket* socket_ = nullptr;  // touched on `executor_` only
    std::atomic<bool> evicted_{false};
    // Guarded by the registry's mutex.
    bool registered_ = true;
    bool complete_ = false;
};

class ConnectionRegistry : public std::enable_shared_from_this<ConnectionRegistry> {
  public:
    explicit ConnectionRegistry(std::size_t capacity) : capacity_(capacity) {}

    // A place for a newly accepted connection whose socket runs on `executor` (`complete`: its
    // request has already arrived whole). At the cap the oldest connection whose request is not
    // complete is told to give way, never the one admitted last; when there is none, there is no
    // place (null).
    std::shared_ptr<ConnectionSlot> admit(boost::asio::any_io_executor executor,
                                          bool complete = false);

    std::size_t live() const;

  private:
    friend class ConnectionSlot;
    void leave(ConnectionSlot& slot);
    bool complete(ConnectionSlot& slot);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    // In the order of admission, oldest first.
    std::vector<ConnectionSlot*> live_;
};

}  // namespace quillark
