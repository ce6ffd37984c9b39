#pragma once
// A child process that a test started, with the read ends of its standard output and error. It
// is owned like memory: however the test leaves (a failed ASSERT returns from the test body at
// once, an exception unwinds it), the child that is still running is killed and reaped, so none
// outlives the test run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace quillark::test {

class ChildProcess {
  public:
    // `pid` -1: none was started. The streams may be null.
    ChildProcess(pid_t pid, FILE* out, FILE* err) : pid_(pid), out_(out), err_(err) {}
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          out_(std::exchange(other.out_, nullptr)),
          err_(std::exchange(other.err_, nullptr)) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait_exit();
        }
        close_streams();
    }

    pid_t pid() const { return pid_; }
    FILE* out() const { return out_; }
    FILE* err() const { return err_; }

    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // Waits for the child to end and reaps it; its exit status, or -1 when a signal ended it (or
    // none was running). `usage` (optional) receives what it used, its peak resident size too.
    int wait_exit(rusage* usage = nullptr) {
        if (pid_ <= 0) return -1;
        int status = 0;
        rusage ignored{};
        pid_t reaped;
        do {
            reaped = ::wait4(pid_, &status, 0, usage ? usage : &ignored);
        } while (reaped < 0 && errno == EINTR);
        pid_ = -1;
        close_streams();
        return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    void close_streams() {
        if (out_ != nullptr) std::fclose(std::exchange(out_, nullptr));
        if (err_ != nullptr) std::fclose(std::exchange(err_, nullptr));
    }

    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

}  // namespace quillark::test
