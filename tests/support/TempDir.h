// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace davuzi::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in the buffer with unique characters and creates the
    // directory, so pattern then holds the real path; a null return means nothing was created.
    std::string pattern = (std::filesystem::temp_directory_path() / "folivo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Errors go into an error_code, so a directory that cannot be removed does not make the
  // destructor throw.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted because each copy would remove the same directory when it is destroyed.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Full path of `name` inside the directory.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  // The istreambuf_iterator reads raw bytes without skipping whitespace; a file that cannot be
  // opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  // Truncating drops any older and longer content, so the file holds exactly these bytes.
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace davuzi::testing
