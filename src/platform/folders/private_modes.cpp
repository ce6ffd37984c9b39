#include "platform/folders/private_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillark {

namespace {

std::string errno_text(int code) {
    return std::strerror(code);
}

// Whether others than the owner have any access, and the owner is us.
bool ours_and_open_to_others(const struct stat& info) {
    return info.st_uid == ::geteuid() && (info.st_mode & 077) != 0;
}

}  // namespace

Result<void> make_own_folder_private(const std::filesystem::path& folder) {
    // Checked and changed through one descriptor, so the folder cannot be swapped in between.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return make_error("cannot be opened: " + errno_text(errno));
    }
    struct stat info {};
    Result<void> result;
    if (::fstat(fd, &info) != 0) {
        result = make_error("cannot be opened: " + errno_text(errno));
    } else if (ours_and_open_to_others(info) && ::fchmod(fd, 0700) != 0) {
        result = make_error("cannot be made private: " + errno_text(errno));
    }
    ::close(fd);
    return result;
}

Result<void> create_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return make_error(errno_text(errno));
    }
    // The umask only ever narrows the mode; 0600 exactly keeps the file usable by its owner.
    Result<void> result;
    if (::fchmod(fd, 0600) != 0) result = make_error(errno_text(errno));
    ::close(fd);
    return result;
}

Result<void> make_own_file_private(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return make_error(errno_text(errno));
    if (!S_ISREG(info.st_mode) || !ours_and_open_to_others(info)) return {};
    if (::chmod(file.c_str(), 0600) != 0) return make_error(errno_text(errno));
    return {};
}

}  // namespace quillark
