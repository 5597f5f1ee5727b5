// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pendyx::testing {

class TempFolder {
 public:
  TempFolder() {
    // The six trailing X's are required by mkdtemp, which replaces them in this buffer to make the
    // name unique.
    std::string pattern = (std::filesystem::temp_directory_path() / "pendyx-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The destructor deletes the folder, so a copy going out of scope would remove it while the
  // other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  // A missing or empty file puts no characters in the buffer, and the result is an empty string in
  // both cases.
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& content) {
  // A folder that cannot be made raises no exception here.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace pendyx::testing
