// Moves one file's bytes through a byte transport while keeping a progress object current and honouring
// its cancellation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "FilesByteTransport.hpp"
#include "quarro/platform/fileprovider/GrowingContents.hpp"
#include "quarro/platform/fileprovider/Progress.hpp"

namespace quarro::files {

struct FilesTransfer {
  using FileProviderError = platform::fileprovider::FileProviderError;
  using Progress = platform::fileprovider::Progress;
  // Puts bytes at their place in the destination; parts of one download may come from several threads.
  using Writer = std::function<std::expected<void, FileProviderError>(std::uint64_t at, const std::uint8_t*,
                                                                      std::size_t)>;

  static FilesByteTransport::Written upload(const std::string& path, const std::filesystem::path& source,
                                            FilesByteTransport& transport, Progress& progress,
                                            const bridge::QuarroDavPrecondition& precondition = {});
  // Sends a file while it is still being written, as far as `contents` says it is final, with the progress
  // counting the bytes sent. The upload is given up (cancelled) when the contents are, when the progress is
  // cancelled, when no new bytes come for a while (the link would be cut meanwhile anyway), or when
  // `beforeEnd` says no once everything is sent. How a given-up upload ends: cut, so the server keeps
  // nothing of it; or, to a name nobody else reads, ended where it is, so the server is done with it (and
  // the caller may remove it) once it answers.
  enum class GivenUp { cut, ended };
  static FilesByteTransport::Written uploadGrowing(const std::string& path,
                                                   const platform::fileprovider::GrowingContents& contents,
                                                   FilesByteTransport& transport, Progress& progress,
                                                   const bridge::QuarroDavPrecondition& precondition,
                                                   const std::function<bool()>& beforeEnd,
                                                   std::string* sentHead = nullptr,
                                                   GivenUp givenUp = GivenUp::cut);
  // How many of the first bytes sent `sentHead` keeps: enough to know a partial upload as ours.
  static constexpr std::size_t kSentHeadBytes = 64 * 1024;
  // With the strong tag of the version being read, a transfer that breaks after bytes arrived goes on from
  // where it broke, as long as each attempt brings more bytes, and a large file comes in parts over two
  // connections, each part of that version only. The progress counts the bytes written without a gap from
  // the start.
  static std::expected<void, FileProviderError> download(const std::string& path, std::uint64_t expectedSize,
                                                         FilesByteTransport& transport, Progress& progress,
                                                         const Writer& write, const std::string& etag = {});
  // Marks the progress complete: at least 1 unit, all done, and the file counted for a file progress.
  static void finish(Progress& progress);
};

}  // namespace quarro::files
