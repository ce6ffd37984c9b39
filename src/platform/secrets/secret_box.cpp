#include "platform/secrets/secret_box.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/folders/private_modes.hpp"

namespace quillark {

namespace {

constexpr std::string_view kPrefix = "qlk1:";
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

using Key = std::array<unsigned char, kKeySize>;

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
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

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

// Reads an existing key file. Whatever is wrong with it is reported, never repaired: a new key
// would make every value sealed with the old one unreadable for good.
Result<Key> read_key_file(const std::filesystem::path& file) {
    FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return make_error("secret key file " + file.string() +
                          " cannot be read: " + errno_text(errno));
    }
    // Whoever can write the key can swap it for one they know, and read every value sealed
    // after that: such a file is never used. Checked on the open file, not on its name.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return make_error("secret key file " + file.string() +
                          " cannot be read: " + errno_text(errno));
    }
    if (info.st_uid != ::geteuid()) {
        return make_error("secret key file " + file.string() +
                          " is not used: it belongs to another user");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("secret key file " + file.string() +
                          " is not used: other users can write it");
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
            return make_error("secret key file " + file.string() +
                              " cannot be read: " + errno_text(code));
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total != kKeySize) {
        sodium_memzero(buffer.data(), buffer.size());
        return make_error("secret key file " + file.string() + " has the wrong size (expected " +
                          std::to_string(kKeySize) + " bytes)");
    }
    Key key;
    std::memcpy(key.data(), buffer.data(), kKeySize);
    sodium_memzero(buffer.data(), buffer.size());
    return key;
}

// An existing key folder that others may enter or write is narrowed to its owner when it is
// ours: others who can write it can replace the key file. A folder of another user is left
// alone (we could not change it); the key file's own checks still apply.
Result<void> tighten_folder(const std::filesystem::path& folder) {
    auto narrowed = make_own_folder_private(folder);
    if (!narrowed)
        return make_error("secret key folder " + folder.string() + " " + narrowed.error());
    return {};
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

// Publishes `temp` as `file` only if no key is there yet, so two processes starting together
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
    if (!published) {
        sodium_memzero(key.data(), key.size());
        return make_error(published.error());
    }
    if (!*published) {
        sodium_memzero(key.data(), key.size());
        return read_key_file(file);
    }
    FileHandle dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return key;
}

Result<Key> load_or_create_key(const std::filesystem::path& file) {
    if (file.empty()) return make_error("secret key file location is unknown (no home folder)");
    if (file.has_parent_path()) {
        auto folder = tighten_folder(file.parent_path());
        if (!folder) return make_error(folder.error());
    }
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) return read_key_file(file);
    if (errno != ENOENT) {
        return make_error("secret key file " + file.string() +
                          " cannot be read: " + errno_text(errno));
    }
    return create_key_file(file);
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kBase64Variant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool from_base64(std::string_view text, std::vector<unsigned char>& bytes) {
    bytes.resize(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, kBase64Variant) != 0) {
        return false;
    }
    if (end != text.data() + text.size()) return false;
    bytes.resize(length);
    return true;
}

}  // namespace

struct SecretBox::State {
    std::filesystem::path key_file;
    std::mutex mutex;
    bool sodium_ready = false;
    bool loaded = false;
    Key key{};

    ~State() { sodium_memzero(key.data(), key.size()); }

    // The key is read (or made) on first use and then kept; a failure is not remembered, so a
    // key folder that becomes reachable later is picked up without a restart.
    Result<const Key*> get_key() {
        std::lock_guard lock(mutex);
        if (loaded) return &key;
        if (!sodium_ready)
            return make_error("secret protection is unavailable: libsodium failed to start");
        auto result = load_or_create_key(key_file);
        if (!result) return make_error(result.error());
        key = *result;
        sodium_memzero(result->data(), result->size());
        loaded = true;
        return &key;
    }
};

SecretBox::SecretBox(std::filesystem::path key_file) : state_(std::make_unique<State>()) {
    state_->key_file = std::move(key_file);
    state_->sodium_ready = sodium_init() >= 0;
}

SecretBox::~SecretBox() = default;

const std::filesystem::path& SecretBox::key_file() const {
    return state_->key_file;
}

Result<std::string> SecretBox::protect(std::string_view plain) const {
    if (plain.empty()) return std::string();
    auto key = state_->get_key();
    if (!key) return make_error("cannot protect secret: " + key.error());

    std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
    randombytes_buf(sealed.data(), kNonceSize);
    unsigned long long cipher_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            sealed.data() + kNonceSize, &cipher_length,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, nullptr,
            sealed.data(), (*key)->data()) != 0) {
        return make_error("cannot protect secret: encryption failed");
    }
    sealed.resize(kNonceSize + cipher_length);
    return std::string(kPrefix) + to_base64(sealed);
}

bool SecretBox::is_sealed(std::string_view stored) {
    return stored.starts_with(kPrefix);
}

std::string SecretBox::reveal(std::string_view stored) const {
    if (!is_sealed(stored)) return std::string(stored);
    std::vector<unsigned char> sealed;
    if (!from_base64(stored.substr(kPrefix.size()), sealed)) return {};
    if (sealed.size() < kNonceSize + kTagSize) return {};
    auto key = state_->get_key();
    if (!key) return {};

    std::string plain(sealed.size() - kNonceSize - kTagSize, '\0');
    unsigned long long plain_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plain_length, nullptr,
            sealed.data() + kNonceSize, sealed.size() - kNonceSize, nullptr, 0, sealed.data(),
            (*key)->data()) != 0) {
        return {};
    }
    plain.resize(plain_length);
    return plain;
}

Result<std::string> protect_secret(const SecretBox* box, std::string_view plain) {
    if (box != nullptr) return box->protect(plain);
    if (plain.empty()) return std::string();
    return make_error("cannot protect secret: secret protection is unavailable");
}

std::string reveal_secret(const SecretBox* box, std::string_view stored) {
    if (box != nullptr) return box->reveal(stored);
    return SecretBox::is_sealed(stored) ? std::string() : std::string(stored);
}

}  // namespace quillark
