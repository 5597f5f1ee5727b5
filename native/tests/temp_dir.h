// A fresh folder under the system's temp folder, removed at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pendyx::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the name it picks over the six X's, so the pattern has to be a writable
    // string of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "pendyx-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports trouble there instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so the content can be read back as
  // soon as the function returns.
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pendyx::testing
