#include "store/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace queue_service {
namespace {

constexpr std::string_view kUniqueSuffix = "XXXXXX";

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// ".NAME.XXXXXX", the new file's name beside NAME.
std::string replacement_pattern(const std::filesystem::path& target) {
  return "." + target.filename().string() + "." + std::string(kUniqueSuffix);
}

// Whether `name` is what mkostemp made of `pattern`: its six letters and digits in place of
// the X's.
bool made_from(std::string_view name, std::string_view pattern) {
  const std::size_t stem = pattern.size() - kUniqueSuffix.size();
  return name.size() == pattern.size() && name.substr(0, stem) == pattern.substr(0, stem) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

[[noreturn]] void fail(const std::string& path, int error) {
  throw FileReplacementError("cannot write " + path + ": " + std::strerror(error));
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void replace_file(const std::string& path, std::string_view content, mode_t mode,
                  std::optional<FileOwner> owner) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = folder_of(target);
  // Beside the target, so that the rename stays within one file system; mkostemp creates it
  // with O_EXCL and mode 0600, so nobody else can open it, nor slip a link in its place.
  std::string temporary = (folder / replacement_pattern(target)).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail(path, errno);

  const bool written = ::fchmod(fd, mode) == 0 &&
                       (!owner || ::fchown(fd, owner->user, owner->group) == 0) &&
                       write_all(fd, content) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    fail(path, written ? errno : error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    fail(path, rename_error);
  }
  // The rename itself reaches the disk only with its folder.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}

void remove_unfinished_replacements(const std::string& path) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = folder_of(target);
  const std::string pattern = replacement_pattern(target);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (made_from(entry.path().filename().string(), pattern))
      std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace queue_service
