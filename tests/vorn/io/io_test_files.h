// Helpers of the vorn/io tests: temporary directories, whole files, gzip members and zip archives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/gzip_bytes.h"
#include "support/zip_bytes.h"
#include "vorn/io/VornInputStream.h"

#include <algorithm>

// Input from a string, at most `chunk` bytes per fill, so that data crosses fill boundaries.
class StringInput : public VornInputStream {
public:
    StringInput(std::string bytes, uint64_t chunk = 4096, const char* name = "mem")
        : bytes_(std::move(bytes)), chunk_(chunk) {
        setName(name);
    }
    uint64_t fill() override {
        uint64_t n = std::min<uint64_t>({chunk_, capacity(), bytes_.size() - at_});
        bytes_.copy(reinterpret_cast<char*>(buffer() + start()), n, at_);
        at_ += n;
        return delivered(n);
    }

private:
    std::string bytes_;
    uint64_t chunk_;
    uint64_t at_ = 0;
};

// A fresh directory under the system's temporary directory, removed with its files on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};


inline TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plydrum-io-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    dir_ = mkdtemp(buffer.data()) ? buffer.data() : "";
}

inline TempDir::~TempDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A zip archive with the given (name, content) members, in order, written to `path` (minizip).
// A zip of one member stored as raw deflate data of `text` under a recorded size of `claimed` bytes and the
// CRC of `text`: a member that inflates short of its record without any checksum noticing.
inline void write_raw_zip_member(const std::string& path, const char* name, const std::string& text, uint64_t claimed) {
    const std::string packed = deflate_raw(text);
    ASSERT_FALSE(packed.empty());
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip2(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 1), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, packed.data(), static_cast<unsigned>(packed.size())), ZIP_OK);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    ASSERT_EQ(zipCloseFileInZipRaw(zip, static_cast<uLong>(claimed), crc), ZIP_OK);
    zipClose(zip, nullptr);
}

inline void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& member : members) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, member.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, member.second.data(), static_cast<unsigned>(member.second.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}
