#include "platform/secrets/key_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/folders/private_modes.hpp"

namespace quillark::key_files {

namespace {

constexpr std::size_t kKeySize = std::tuple_size_v<Key>;
// Added key files are few; a number this long is some other file's name.
constexpr std::size_t kMaxNumberDigits = 9;

std::string errno_text(int code) {
    return std::strerror(code);
}

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Result<void> ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) {
            return make_error("secret key folder " + folder.parent_path().string() +
                              " cannot be created: " + ec.message());
        }
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have narrowed the mode; never let it stay wider than the owner.
        ::chmod(folder.c_str(), 0700);
        return {};
    }
    if (errno == EEXIST) return tighten_folder(folder);
    return make_error("secret key folder " + folder.string() +
                      " cannot be created: " + errno_text(errno));
}

// Publishes `temp` as `file` only if nothing is there yet, so two processes starting together
// cannot overwrite each other's key. Returns false (and keeps nothing) when another won.
Result<bool> publish_without_replacing(const std::filesystem::path& temp,
                                       const std::filesystem::path& file) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int code = errno;
    if (code == EEXIST) {
        ::unlink(temp.c_str());
        return false;
    }
    if (code == EINVAL || code == ENOSYS) {
        // File systems without RENAME_NOREPLACE: a hard link fails the same way when taken.
        int link_result = ::link(temp.c_str(), file.c_str());
        int link_code = errno;
        ::unlink(temp.c_str());
        if (link_result == 0) return true;
        if (link_code == EEXIST) return false;
        code = link_code;
    } else {
        ::unlink(temp.c_str());
    }
    return make_error("secret key file " + file.string() +
                      " cannot be created: " + errno_text(code));
}

// The number in an added key file's name ("secret-7.key" gives 7), or 0.
unsigned added_number(const std::string& name, const std::string& stem, const std::string& ext) {
    const std::string head = stem + "-";
    if (name.size() <= head.size() + ext.size() || !name.starts_with(head) ||
        !name.ends_with(ext)) {
        return 0;
    }
    std::string_view digits(name);
    digits = digits.substr(head.size(), digits.size() - head.size() - ext.size());
    if (digits.size() > kMaxNumberDigits || digits.front() == '0') return 0;
    unsigned number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return number >= 2 ? number : 0;
}

std::vector<std::pair<unsigned, std::filesystem::path>> numbered_added_files(
    const std::filesystem::path& main_file) {
    const std::string stem = main_file.stem().string();
    const std::string ext = main_file.extension().string();
    std::vector<std::pair<unsigned, std::filesystem::path>> found;
    std::error_code ec;
    const auto folder = main_file.has_parent_path() ? main_file.parent_path() : ".";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (unsigned number = added_number(name, stem, ext)) {
            found.emplace_back(number, it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

Result<Key> read_key_file(const std::filesystem::path& file) {
    FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return make_error("cannot be read: " + errno_text(errno));
    // Whoever can write the key can swap it for one they know, and read every value sealed
    // after that: such a file is never used. Checked on the open file, not on its name.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return make_error("cannot be read: " + errno_text(errno));
    if (info.st_uid != ::geteuid()) return make_error("is not used: it belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("is not used: other users can write it");
    }
    // One byte more than a key, so an oversized file is seen as such.
    std::array<unsigned char, kKeySize + 1> buffer{};
    std::size_t total = 0;
    while (total < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            sodium_memzero(buffer.data(), buffer.size());
            return make_error("cannot be read: " + errno_text(code));
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total != kKeySize) {
        sodium_memzero(buffer.data(), buffer.size());
        return make_error("has the wrong size (expected " + std::to_string(kKeySize) + " bytes)");
    }
    Key key;
    std::memcpy(key.data(), buffer.data(), kKeySize);
    sodium_memzero(buffer.data(), buffer.size());
    return key;
}

Result<Key> create_key_file(const std::filesystem::path& file) {
    auto folder = ensure_private_folder(file.parent_path());
    if (!folder) return make_error(folder.error());

    std::string pattern = file.string() + ".tmp-XXXXXX";
    std::vector<char> temp_name(pattern.begin(), pattern.end());
    temp_name.push_back('\0');
    FileHandle fd(::mkostemp(temp_name.data(), O_CLOEXEC));  // exclusive create, mode 0600
    if (fd.get() < 0) {
        return make_error("secret key file " + file.string() +
                          " cannot be created: " + errno_text(errno));
    }
    std::filesystem::path temp(temp_name.data());
    ::fchmod(fd.get(), 0600);

    Key key;
    randombytes_buf(key.data(), key.size());
    if (!write_all(fd.get(), key.data(), key.size()) || ::fsync(fd.get()) != 0) {
        int code = errno;
        sodium_memzero(key.data(), key.size());
        ::unlink(temp.c_str());
        return make_error("secret key file " + file.string() +
                          " cannot be written: " + errno_text(code));
    }
    ::close(fd.release());

    auto published = publish_without_replacing(temp, file);
    if (!published || !*published) sodium_memzero(key.data(), key.size());
    if (!published) return make_error(published.error());
    if (!*published) {
        auto theirs = read_key_file(file);
        if (!theirs) return make_error("secret key file " + file.string() + " " + theirs.error());
        return theirs;
    }
    FileHandle dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return key;
}

// An existing key folder that others may enter or write is narrowed to its owner when it is
// ours. A folder of another user is left alone (we could not change it); the key file's own
// checks still apply.
Result<void> tighten_folder(const std::filesystem::path& folder) {
    auto narrowed = make_own_folder_private(folder);
    if (!narrowed)
        return make_error("secret key folder " + folder.string() + " " + narrowed.error());
    return {};
}

std::vector<std::filesystem::path> added_key_files(const std::filesystem::path& main_file) {
    std::vector<std::filesystem::path> files;
    for (auto& [number, file] : numbered_added_files(main_file)) files.push_back(std::move(file));
    return files;
}

std::filesystem::path next_added_key_file(const std::filesystem::path& main_file) {
    auto found = numbered_added_files(main_file);
    const unsigned number = found.empty() ? 2 : found.back().first + 1;
    return main_file.parent_path() / (main_file.stem().string() + "-" + std::to_string(number) +
                                      main_file.extension().string());
}

}  // namespace quillark::key_files
