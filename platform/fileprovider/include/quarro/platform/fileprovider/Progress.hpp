// A thread-safe progress object: what kind of work, how many files and units are done, and a cancel flag
// that anyone may set and the worker reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quarro::platform::fileprovider {

class Progress {
 public:
  enum class Kind { none, file };
  enum class FileOperation { none, downloading, uploading };

  static std::shared_ptr<Progress> withTotal(std::int64_t totalUnits);

  Kind kind() const;
  void setKind(Kind kind);
  FileOperation fileOperationKind() const;
  void setFileOperationKind(FileOperation kind);
  std::int64_t fileTotalCount() const;
  void setFileTotalCount(std::int64_t count);
  std::int64_t fileCompletedCount() const;
  void setFileCompletedCount(std::int64_t count);
  std::int64_t totalUnitCount() const;
  void setTotalUnitCount(std::int64_t units);
  std::int64_t completedUnitCount() const;
  void setCompletedUnitCount(std::int64_t units);
  bool isFinished() const;  // completed units reached a positive total
  // The file the work is about, when it names one (a download names its destination).
  std::optional<std::filesystem::path> fileUrl() const;
  void setFileUrl(std::filesystem::path file);
  // Called on the worker's thread, outside the lock, after every change of the unit counts or the file.
  void setObserver(std::function<void()> observer);

  bool isCancelled() const;
  // Sets the flag once and runs the cancellation handler, if any, on the calling thread.
  void cancel();
  // Runs at once when the progress is already cancelled.
  void setCancellationHandler(std::function<void()> handler);

 private:
  mutable std::mutex lock_;
  Kind kind_ = Kind::none;
  FileOperation operation_ = FileOperation::none;
  std::int64_t fileTotal_ = 0;
  std::int64_t fileCompleted_ = 0;
  std::int64_t total_ = 0;
  std::int64_t completed_ = 0;
  bool cancelled_ = false;
  std::optional<std::filesystem::path> file_;
  std::function<void()> onCancel_;
  std::shared_ptr<std::function<void()>> observer_;
  void changed() const;
};

}  // namespace quarro::platform::fileprovider
