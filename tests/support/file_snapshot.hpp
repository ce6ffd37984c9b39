#pragma once
// What a folder holds, file by file (name, mode, bytes), for checking that a run left files it
// must not write exactly as they were.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

namespace quillark::test {

struct FileState {
    unsigned mode = 0;  // permission bits
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileState& file) {
    return out << "mode " << std::oct << file.mode << std::dec << ", " << file.bytes.size()
               << " bytes";
}

inline std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The regular files directly in `folder`, by name.
inline std::map<std::string, FileState> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        files[entry.path().filename().string()] =
            FileState{file_mode(entry.path()), file_bytes(entry.path())};
    }
    return files;
}

}  // namespace quillark::test
