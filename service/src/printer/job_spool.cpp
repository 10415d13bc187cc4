/*
 * Stores print jobs as numbered files in one directory. begin() takes the next number and opens a
 * draft, append() writes to it while it is whole, and keep() syncs it and renames it to its final
 * name; from then on it counts in jobs_ and bytes_. A draft that is not kept deletes its file when
 * destroyed. The constructor rebuilds the counts from the file names and sizes it finds, so the
 * directory is the only lasting record.
 */
#include "printer/job_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

namespace queue_service {
namespace {

constexpr std::string_view kJobSuffix = ".job";
constexpr std::string_view kDraftPrefix = "draft-";

// Accepts only digits before the suffix: "000000000042.job" gives 42, while "42x.job" fails
// because parsing stops before `end`. Zero is refused, since numbering starts at 1.
std::optional<std::uint64_t> job_number(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (!name.ends_with(kJobSuffix)) return std::nullopt;
  std::uint64_t number = 0;
  const char* end = name.data() + name.size() - kJobSuffix.size();
  const auto [last, error] = std::from_chars(name.data(), end, number);
  if (error != std::errc{} || last != end || number == 0) return std::nullopt;
  return number;
}

// write() may take only part of the bytes, so the rest is offered again; a signal just repeats the
// call. On false, some bytes may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// The members' defaults (no descriptor, empty path) leave the drop() inside the assignment nothing
// to do.
JobSpool::Draft::Draft(Draft&& other) noexcept { *this = std::move(other); }

JobSpool::Draft& JobSpool::Draft::operator=(Draft&& other) noexcept {
  if (this == &other) return *this;
  drop();
  fd_ = std::exchange(other.fd_, -1);
  number_ = other.number_;
  path_ = std::move(other.path_);
  // A moved-from path has no guaranteed value; left as it was, the other draft's destructor could
  // delete the file that now belongs here.
  other.path_.clear();
  bytes_ = other.bytes_;
  whole_ = other.whole_;
  return *this;
}

JobSpool::Draft::~Draft() { drop(); }

void JobSpool::Draft::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

JobSpool::JobSpool(std::filesystem::path directory, std::size_t max_jobs, std::uint64_t max_bytes)
    : directory_(std::move(directory)), max_jobs_(max_jobs), max_bytes_(max_bytes) {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) throw SpoolError("cannot create the printer spool " + directory_.string() + ": " + error.message());
  directory_fd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0)
    throw SpoolError("cannot open the printer spool " + directory_.string() + ": " + std::strerror(errno));
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (entry.path().filename().string().starts_with(kDraftPrefix)) {
      std::filesystem::remove(entry.path(), error);
    } else if (const auto number = job_number(entry.path())) {
      const std::uint64_t size = entry.file_size(error);
      // A job whose size cannot be read stays in line, counted as 0 bytes.
      jobs_[*number] = error ? 0 : size;
      bytes_ += jobs_[*number];
    }
  }
  // Numbers go on after the highest one left: with jobs 3 and 7 on disk the next is 8, so a new
  // job neither takes a waiting job's name nor goes ahead of it.
  if (!jobs_.empty()) next_job_ = jobs_.rbegin()->first + 1;
}

JobSpool::~JobSpool() {
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

std::filesystem::path JobSpool::path_of(std::uint64_t number) const {
  // Zero-padded, so that a listing shows them in order.
  std::string name = std::to_string(number);
  // 42 gets ten zeros, "000000000042.job". The size test keeps the unsigned subtraction from
  // wrapping around for numbers longer than 12 digits.
  name.insert(0, name.size() < 12 ? 12 - name.size() : 0, '0');
  return directory_ / (name + std::string(kJobSuffix));
}

JobSpool::Draft JobSpool::begin() {
  Draft draft;
  draft.number_ = next_job_++;
  draft.path_ = directory_ / (std::string(kDraftPrefix) + std::to_string(draft.number_));
  draft.fd_ = ::open(draft.path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (draft.fd_ < 0) {
    // An empty path and a descriptor of -1 mark a draft that never had a file: append() then
    // ignores it and keep() refuses it.
    draft.path_.clear();
    draft.whole_ = false;
  }
  return draft;
}

void JobSpool::append(Draft& draft, std::string_view bytes) {
  if (!draft.whole_) return;
  // bytes_ covers kept jobs only, not other drafts still open. Once a draft is not whole it stays
  // so, and later bytes are ignored, so that no job is kept with a gap in it.
  if (bytes_ + draft.bytes_ + bytes.size() > max_bytes_ || !write_all(draft.fd_, bytes)) {
    draft.whole_ = false;
    return;
  }
  draft.bytes_ += bytes.size();
}

std::optional<std::string> JobSpool::keep(Draft&& taken) {
  // Taking the draft over here means every refusal below deletes its file on return.
  Draft draft = std::move(taken);
  if (!draft.whole_) {
    if (draft.fd_ < 0) return "the spool cannot be written";
    return "the job is larger than the spool's room (" + std::to_string(max_bytes_ - bytes_) +
           " bytes free)";
  }
  if (jobs_.size() >= max_jobs_) return "the spool is full (" + std::to_string(max_jobs_) + " jobs)";
  // Checked again because other jobs may have been kept since the last append().
  if (bytes_ + draft.bytes_ > max_bytes_) return "the spool is full (" + std::to_string(bytes_) + " bytes)";
  const std::uint64_t number = draft.number_;
  const std::filesystem::path path = path_of(number);
  // The job's bytes, then its name, then the directory: each on disk before the next.
  if (::fsync(draft.fd_) != 0 || ::rename(draft.path_.c_str(), path.c_str()) != 0)
    return std::string("the spool cannot be written: ") + std::strerror(errno);
  // The file now belongs to the spool, so the draft gives up its path and only closes its
  // descriptor.
  draft.path_.clear();
  // Without this sync a power cut could undo the rename. If it fails, the file goes too, so that a
  // job reported as refused does not come back at the next start.
  if (::fsync(directory_fd_) != 0) {
    ::unlink(path.c_str());
    return std::string("the spool cannot be written: ") + std::strerror(errno);
  }
  jobs_[number] = draft.bytes_;
  bytes_ += draft.bytes_;
  return std::nullopt;
}

std::optional<std::uint64_t> JobSpool::oldest() const {
  if (jobs_.empty()) return std::nullopt;
  // The map is sorted by number, so its first key is the job that began first.
  return jobs_.begin()->first;
}

void JobSpool::remove(std::uint64_t number) {
  const auto job = jobs_.find(number);
  if (job == jobs_.end()) return;
  ::unlink(path_of(number).c_str());
  // A job printed twice after a crash beats one lost, so this is not synced.
  bytes_ -= job->second;
  jobs_.erase(job);
}

}  // namespace queue_service
