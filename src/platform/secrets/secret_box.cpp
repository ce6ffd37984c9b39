#include "platform/secrets/secret_box.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/secrets/key_files.hpp"

namespace quillark {

namespace {

using key_files::Key;

constexpr std::string_view kPrefix = "qlk1:";
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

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

// Nonce, then ciphertext with its tag; the plain text when `key` authenticates it.
std::optional<std::string> open_with(const std::vector<unsigned char>& sealed, const Key& key) {
    std::string plain(sealed.size() - kNonceSize - kTagSize, '\0');
    unsigned long long plain_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plain_length, nullptr,
            sealed.data() + kNonceSize, sealed.size() - kNonceSize, nullptr, 0, sealed.data(),
            key.data()) != 0) {
        return std::nullopt;
    }
    plain.resize(plain_length);
    return plain;
}

}  // namespace

struct SecretBox::State {
    std::filesystem::path key_file;
    std::mutex mutex;
    bool sodium_ready = false;
    bool main_held = false;
    bool keys_read = false;
    MainKeyState main_state;
    std::optional<Key> main_key;          // the main key file's, while it is usable
    std::optional<Key> newest_added_key;  // where new values go while the main key is held
    bool added_files_exist = false;       // usable or not: a sign the main key was lost before
    std::vector<Key> known_keys;          // every key read or made: none is forgotten

    ~State() {
        for (Key& key : known_keys) sodium_memzero(key.data(), key.size());
        if (main_key) sodium_memzero(main_key->data(), main_key->size());
        if (newest_added_key) sodium_memzero(newest_added_key->data(), newest_added_key->size());
    }

    void remember(const Key& key) {
        if (std::find(known_keys.begin(), known_keys.end(), key) == known_keys.end()) {
            known_keys.push_back(key);
        }
    }

    void read_keys() {
        keys_read = true;
        std::optional<Key> main_before = main_key;
        main_key.reset();
        newest_added_key.reset();
        main_state = MainKeyState{};
        added_files_exist = false;
        if (key_file.empty()) return;
        // Best effort: a folder that stays open is no reason to leave its keys unread.
        if (key_file.has_parent_path()) (void)key_files::tighten_folder(key_file.parent_path());

        struct stat info {};
        if (::lstat(key_file.c_str(), &info) != 0) {
            // A file where a folder should be hides no key file either.
            if (errno != ENOENT && errno != ENOTDIR) {
                main_state = {MainKeyState::Kind::unusable,
                              std::string("cannot be read: ") + std::strerror(errno)};
            }
        } else if (auto key = key_files::read_key_file(key_file)) {
            main_key = *key;
            sodium_memzero(key->data(), key->size());
            remember(*main_key);
            main_state = {MainKeyState::Kind::usable, {}};
        } else {
            main_state = {MainKeyState::Kind::unusable, key.error()};
        }
        // The main key file changed while the program ran: what it sealed stays readable (its
        // key is kept), and the original may be put back, so it is sealed with no more.
        if (main_before && main_key != main_before) main_held = true;
        if (main_before) sodium_memzero(main_before->data(), main_before->size());

        for (const auto& file : key_files::added_key_files(key_file)) {
            added_files_exist = true;
            if (auto key = key_files::read_key_file(file)) {
                newest_added_key = *key;
                remember(*key);
                sodium_memzero(key->data(), key->size());
            }
        }
    }

    void ensure_keys_read() {
        if (!keys_read) read_keys();
    }

    std::optional<std::string> open_with_any(const std::vector<unsigned char>& sealed) const {
        for (auto key = known_keys.rbegin(); key != known_keys.rend(); ++key) {
            if (auto plain = open_with(sealed, *key)) return plain;
        }
        return std::nullopt;
    }

    std::optional<std::string> open(const std::vector<unsigned char>& sealed) {
        std::lock_guard lock(mutex);
        ensure_keys_read();
        if (auto plain = open_with_any(sealed)) return plain;
        read_keys();
        return open_with_any(sealed);
    }

    // The main key while it may be used; else made when it is missing and nothing suggests it
    // ever existed; else an added key, made when none is usable. The key files are read afresh
    // each time (sealing is rare): a main key file that went meanwhile is not made again, and a
    // key folder that became reachable is picked up without a restart.
    Result<Key> sealing_key() {
        if (key_file.empty()) {
            return make_error("secret key file location is unknown (no home folder)");
        }
        read_keys();
        if (!main_held && main_key) return *main_key;
        if (!main_held && main_state.kind == MainKeyState::Kind::missing && !added_files_exist) {
            auto made = key_files::create_key_file(key_file);
            if (!made) return make_error(made.error());
            main_key = *made;
            remember(*made);
            main_state = {MainKeyState::Kind::usable, {}};
            return made;
        }
        if (newest_added_key) return *newest_added_key;
        auto made = key_files::create_key_file(key_files::next_added_key_file(key_file));
        if (!made) return make_error(made.error());
        newest_added_key = *made;
        remember(*made);
        added_files_exist = true;
        return made;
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
    if (!state_->sodium_ready) {
        return make_error(
            "cannot protect secret: secret protection is unavailable: libsodium failed to start");
    }
    std::lock_guard lock(state_->mutex);
    auto key = state_->sealing_key();
    if (!key) return make_error("cannot protect secret: " + key.error());
    struct Wipe {
        Key& key;
        ~Wipe() { sodium_memzero(key.data(), key.size()); }
    } wipe{*key};

    std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
    randombytes_buf(sealed.data(), kNonceSize);
    unsigned long long cipher_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            sealed.data() + kNonceSize, &cipher_length,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, nullptr,
            sealed.data(), key->data()) != 0) {
        return make_error("cannot protect secret: encryption failed");
    }
    sealed.resize(kNonceSize + cipher_length);
    return std::string(kPrefix) + to_base64(sealed);
}

bool SecretBox::is_sealed(std::string_view stored) {
    return stored.starts_with(kPrefix);
}

namespace {

// The decoded bytes of a sealed value, when they are long enough to hold a nonce and a tag.
std::optional<std::vector<unsigned char>> decode_sealed(std::string_view stored) {
    std::vector<unsigned char> sealed;
    if (!from_base64(stored.substr(kPrefix.size()), sealed)) return std::nullopt;
    if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    return sealed;
}

}  // namespace

std::string SecretBox::reveal(std::string_view stored) const {
    if (!is_sealed(stored)) return std::string(stored);
    if (!state_->sodium_ready) return {};
    auto sealed = decode_sealed(stored);
    if (!sealed) return {};
    return state_->open(*sealed).value_or(std::string());
}

bool SecretBox::opens(std::string_view stored) const {
    if (!is_sealed(stored)) return true;
    if (!state_->sodium_ready) return false;
    auto sealed = decode_sealed(stored);
    if (!sealed) return false;
    auto plain = state_->open(*sealed);
    if (!plain) return false;
    sodium_memzero(plain->data(), plain->size());
    return true;
}

void SecretBox::hold_main_key() const {
    std::lock_guard lock(state_->mutex);
    state_->main_held = true;
}

MainKeyState SecretBox::main_key_state() const {
    std::lock_guard lock(state_->mutex);
    state_->ensure_keys_read();
    return state_->main_state;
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

bool opens_secret(const SecretBox* box, std::string_view stored) {
    if (box != nullptr) return box->opens(stored);
    return !SecretBox::is_sealed(stored);
}

}  // namespace quillark
