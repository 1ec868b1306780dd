// The contents of a file that is still being written, for an upload that starts before the file is closed:
// the writer says how far the file holds its final bytes and, at the end, that it is whole or that the
// upload must be given up; the uploader reads the file no further than it was told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace quarro::platform::fileprovider {

class GrowingContents {
 public:
  struct State {
    std::uint64_t ready = 0;  // bytes [0, ready) of the file are final
    bool whole = false;       // and they are all there is
    bool givenUp = false;     // nothing of it may stay on the host
  };

  explicit GrowingContents(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

  // The writer's side. Nothing changes once the file is whole or given up.
  void grew(std::uint64_t ready);
  void finish(std::uint64_t size);
  void giveUp();

  State state() const;
  // Waits until more than `sent` bytes are ready, the file is whole or given up, or `limit` passed.
  State waitBeyond(std::uint64_t sent, std::chrono::milliseconds limit) const;

 private:
  const std::filesystem::path file_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  State state_;
};

}  // namespace quarro::platform::fileprovider
