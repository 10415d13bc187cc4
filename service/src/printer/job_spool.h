#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

class SpoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Print jobs waiting for the kitchen printer, a file each, in the order they began to arrive:
// a job that was already on its way to the printer when a later one was kept still goes first.
// A job is on disk, synced, before keep() returns, so that it outlives a kill -9 or a power cut.
// Used from one thread.
class JobSpool {
 public:
  static constexpr std::size_t kMaxJobs = 1000;
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{50} * 1024 * 1024;

  // A job as it arrives, written to a draft file rather than held in memory. Dropped with
  // its file unless kept.
  class Draft {
   public:
    Draft() = default;
    Draft(Draft&& other) noexcept;
    Draft& operator=(Draft&& other) noexcept;
    ~Draft();
    std::uint64_t number() const { return number_; }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t bytes() const { return bytes_; }
    // False once some of the job could not be written, or no longer fits the spool.
    bool whole() const { return whole_; }

   private:
    friend class JobSpool;
    void drop() noexcept;

    int fd_ = -1;
    std::uint64_t number_ = 0;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
    bool whole_ = true;
  };

  // Takes the jobs a previous run left; drafts it left were never acknowledged and go.
  explicit JobSpool(std::filesystem::path directory, std::size_t max_jobs = kMaxJobs,
                    std::uint64_t max_bytes = kMaxBytes);
  ~JobSpool();
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;

  Draft begin();
  void append(Draft& draft, std::string_view bytes);
  // Keeps the draft as the newest job; otherwise says why not, in a few words.
  std::optional<std::string> keep(Draft&& draft);

  std::size_t jobs() const { return jobs_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  bool full() const { return jobs_.size() >= max_jobs_ || bytes_ >= max_bytes_; }
  // The number of the job that goes first, while there is one.
  std::optional<std::uint64_t> oldest() const;
  std::filesystem::path path_of(std::uint64_t number) const;
  void remove(std::uint64_t number);
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::size_t max_jobs_;
  std::uint64_t max_bytes_;
  int directory_fd_ = -1;
  std::map<std::uint64_t, std::uint64_t> jobs_;  // number -> size
  std::uint64_t bytes_ = 0;
  std::uint64_t next_job_ = 1;  // taken by begin(), so that a job keeps its place in line
};

}  // namespace queue_service
