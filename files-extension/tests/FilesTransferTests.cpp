// Transfers over a scripted transport: progress figures, cancellation, and whose error wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "FilesTransfer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::files {
namespace {

using platform::fileprovider::FileProviderError;
using platform::fileprovider::Progress;

// Plays back a fixed script instead of talking to a host: the path, offset and length of a read
// are ignored and the chunks are delivered from the first one each time. An error set in readError
// comes after the chunks, so a test can have a whole body arrive and the read still fail.
struct ScriptedTransport final : FilesByteTransport {
  std::vector<std::string> chunks;
  std::optional<FileProviderError> readError;
  std::uint64_t reportedTotal = 0;
  bool putCalled = false;
  int chunksRead = 0;
  std::function<void()> afterFirstChunk;

  std::expected<void, FileProviderError> read(const std::string&, std::uint64_t, std::uint64_t,
                                              const Sink& sink) override {
    for (const auto& c : chunks) {
      // Counted before the sink is asked, so a chunk the sink refuses still counts as read. That
      // is why a writer failing on its first chunk leaves this at 1, not 0.
      ++chunksRead;
      // A refusing sink ends the loop but not with an error: unless readError is set, read() still
      // reports success. The download has to remember for itself why it stopped.
      if (!sink(reinterpret_cast<const std::uint8_t*>(c.data()), c.size())) break;
      // The callback is taken out of the member before it runs, so it fires once per assignment,
      // after the sink has returned for the first chunk. Later reads on the same transport find it
      // empty.
      if (afterFirstChunk) std::exchange(afterFirstChunk, nullptr)();
    }
    if (readError) return std::unexpected(*readError);
    return {};
  }
  std::expected<void, FileProviderError> put(const std::string&, const std::filesystem::path&,
                                             const Progress& progress) override {
    putCalled = true;
    // Reports half, then the whole, of reportedTotal whatever the file holds; with the default 0
    // both reports are 0 of 0. A false answer to the first report stands for a cancelled upload
    // and ends the put before the second.
    if (progress && !progress(reportedTotal / 2, reportedTotal))
      return std::unexpected(FileProviderError::cancelled());
    if (progress) progress(reportedTotal, reportedTotal);
    return {};
  }
};

// A file read in attempts: each attempt delivers its bytes from the offset asked for, then breaks (no
// status) until the last one; every request is recorded.
struct BreakingTransport final : FilesByteTransport {
  std::string file;
  std::vector<std::size_t> breaksAt;  // bytes delivered before each break, counted from the start
  std::vector<std::pair<std::uint64_t, std::string>> asked;  // offset and tag of each read

  std::expected<void, FileProviderError> attempt(std::uint64_t offset, const Sink& sink,
                                                 const std::string& tag) {
    asked.emplace_back(offset, tag);
    // The request was recorded just above, so asked.size() is the attempt's number counted from 1.
    // With breaksAt {3, 7} and ten bytes, attempt 1 ends at 3, attempt 2 at 7, and attempt 3, past
    // the list, at 10.
    const std::size_t end = asked.size() <= breaksAt.size() ? breaksAt[asked.size() - 1] : file.size();
    // An attempt whose break lies at its own offset sends nothing, and the comparison also keeps
    // end - offset from wrapping below zero. With {3, 3} the second attempt starts at 3, ends at 3
    // and goes straight to the failure below.
    if (end > offset && !sink(reinterpret_cast<const std::uint8_t*>(file.data()) + offset, end - offset))
      return {};
    if (end < file.size()) return std::unexpected(FileProviderError{"quarro.dav", 0, "connection reset"});
    return {};
  }
  std::expected<void, FileProviderError> read(const std::string&, std::uint64_t offset, std::uint64_t,
                                              const Sink& sink) override {
    // A plain read is recorded with an empty tag, which is how a test tells it from a read that
    // names a version.
    return attempt(offset, sink, {});
  }
  std::expected<void, FileProviderError> readVersion(const std::string&, std::uint64_t offset, std::uint64_t,
                                                     const Sink& sink, const std::string& etag) override {
    return attempt(offset, sink, etag);
  }
  std::expected<void, FileProviderError> put(const std::string&, const std::filesystem::path&,
                                             const Progress&) override {
    return {};
  }
};

// Drains a streamed upload's source as a client would, letting the test act after each chunk.
struct StreamingTransport final : FilesByteTransport {
  std::string body;
  bool gaveUp = false;
  std::function<void()> afterChunk;

  std::expected<void, FileProviderError> putStream(const std::string&, const StreamSource& source,
                                                   const bridge::QuarroDavPrecondition&) override {
    // Four bytes hold exactly the "abcd" the growing-file test starts with, so its first chunk is
    // the whole of what has been written by then.
    std::uint8_t buffer[4];
    for (;;) {
      const std::size_t n = source(buffer, sizeof buffer);
      // kGiveUp is a marker, not a length, so it has to be recognised before n is used to append
      // from the four-byte buffer. It ends the put with an error, while 0 below is the ordinary
      // end of the body and a success.
      if (n == kGiveUp) {
        gaveUp = true;
        return std::unexpected(FileProviderError{"quarro.dav", 0, "the upload was given up"});
      }
      if (n == 0) return {};
      body.append(reinterpret_cast<const char*>(buffer), n);
      // Runs on the uploading thread between two calls of the source, so whatever the test does to
      // the file here is in place before the source is asked for more.
      if (afterChunk) afterChunk();
    }
  }
  std::expected<void, FileProviderError> read(const std::string&, std::uint64_t, std::uint64_t,
                                              const Sink&) override {
    return {};
  }
  std::expected<void, FileProviderError> put(const std::string&, const std::filesystem::path&,
                                             const Progress&) override {
    return {};
  }
};

// Builds a writer that places each run at its offset rather than appending it, so a resumed or
// repeated download overwrites the same positions. The string is held by reference and must
// outlive the writer.
FilesTransfer::Writer collect(std::string& into) {
  return [&into](std::uint64_t at, const std::uint8_t* b,
                 std::size_t n) -> std::expected<void, FileProviderError> {
    // Grows the string when a run ends past it; a gap before the run would be filled with zero
    // bytes and show up in a comparison. For "efgh" at 4 the string grows from 4 to 8, then the
    // four new places are replaced.
    if (into.size() < at + n) into.resize(at + n);
    into.replace(at, n, reinterpret_cast<const char*>(b), n);
    return {};
  };
}

TEST(FilesTransfer, DownloadsKeepTheirFiguresWithinTheTotal) {
  ScriptedTransport t;
  std::string got;
  Progress empty;
  // With size 0 and no chunks the writer has nothing to do, yet the progress must end at 1 of 1: a
  // total of 0 would leave no figure that reads as complete.
  ASSERT_TRUE(FilesTransfer::download("/e", 0, t, empty, collect(got)));
  EXPECT_EQ(empty.totalUnitCount(), 1);
  EXPECT_EQ(empty.completedUnitCount(), 1);
  EXPECT_EQ(empty.fileCompletedCount(), 1);
  EXPECT_EQ(empty.fileOperationKind(), Progress::FileOperation::downloading);

  t.chunks = {"abcd", "efgh"};
  Progress longer;
  // Runs once the sink has returned for "abcd", so the first chunk must already be counted by
  // then, not merely queued.
  t.afterFirstChunk = [&] { EXPECT_EQ(longer.completedUnitCount(), 4); };
  // The listed size is 5 but the host sends 4 + 4 = 8 bytes. The figures stop at 5 of 5, while all
  // eight bytes still reach the writer.
  ASSERT_TRUE(FilesTransfer::download("/l", 5, t, longer, collect(got)));
  EXPECT_EQ(longer.totalUnitCount(), 5);
  EXPECT_EQ(longer.completedUnitCount(), 5) << "never above the total";
  EXPECT_EQ(got, "abcdefgh");
}

TEST(FilesTransfer, CancellationAndFailures) {
  ScriptedTransport t;
  t.chunks = {"one", "two", "three"};
  std::string got;
  Progress cancelledEarly;
  cancelledEarly.cancel();
  // The size 11 is the sum of the three chunks, 3 + 3 + 5. The progress is cancelled before the
  // call, so the download must look at it before it starts a read; got stays empty, which the
  // later check for "one" relies on.
  EXPECT_TRUE(FilesTransfer::download("/x", 11, t, cancelledEarly, collect(got)).error().isCancelled());
  EXPECT_EQ(t.chunksRead, 0) << "nothing is read";

  Progress midway;
  // Cancels after "one" has been taken, so the sink refuses "two". The transport then returns
  // success because readError is not set, and the cancellation has to come from the download
  // itself.
  t.afterFirstChunk = [&] { midway.cancel(); };
  auto r = FilesTransfer::download("/x", 11, t, midway, collect(got));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().isCancelled()) << "although the transport reports success";
  EXPECT_EQ(got, "one");
  EXPECT_FALSE(midway.isFinished());

  const FileProviderError full = FileProviderError::posix(ENOSPC);
  Progress p;
  // The cancelled download above left its own count here; without the reset the check for one
  // chunk would include it.
  t.chunksRead = 0;
  auto failing = FilesTransfer::download(
      "/x", 11, t, p,
      [&](auto, auto, auto) -> std::expected<void, FileProviderError> { return std::unexpected(full); });
  EXPECT_EQ(failing.error(), full) << "the writer's own error, not the transport's";
  EXPECT_EQ(t.chunksRead, 1) << "the rest of the body is not read";

  Progress q;
  // All eleven bytes arrive and the read fails afterwards, so a complete body must not hide the
  // error. No tag is given, so there is no version to go on with.
  t.readError = FileProviderError{"quarro.dav", 0, "cut"};
  EXPECT_EQ(FilesTransfer::download("/x", 11, t, q, collect(got)).error(), *t.readError)
      << "passed on unchanged";
}

// Hands over `parts` parts of `size` bytes as fast as the sink takes them, each part filled with its index.
struct FastTransport final : FilesByteTransport {
  int parts = 0;
  std::size_t size = 0;
  // Atomic, like done, because a disk function may look at it from another thread while read() is
  // still handing over parts.
  std::atomic<std::uint64_t> handedOver{0};
  std::atomic<bool> done{false};

  // The expected file, built from the same letters read() uses: part 0 is all 'a', part 25 all
  // 'z', and part 26 starts again at 'a'. A lost or swapped part among neighbours therefore
  // changes the text.
  std::string whole() const {
    std::string all;
    for (int i = 0; i < parts; ++i) all.append(size, static_cast<char>('a' + i % 26));
    return all;
  }
  std::expected<void, FileProviderError> read(const std::string&, std::uint64_t, std::uint64_t,
                                              const Sink& sink) override {
    std::vector<std::uint8_t> part(size);
    for (int i = 0; i < parts; ++i) {
      std::fill(part.begin(), part.end(), static_cast<std::uint8_t>('a' + i % 26));
      if (!sink(part.data(), part.size())) break;
      // Added after the sink has returned, so a part the sink is still holding up is not counted.
      // The figure is what the download has accepted, whether written or waiting.
      handedOver += size;
    }
    done = true;
    return {};
  }
  std::expected<void, FileProviderError> put(const std::string&, const std::filesystem::path&,
                                             const Progress&) override {
    return {};
  }
};

// A listed size no offset reaches would size the download's bookkeeping from a number that cannot be true.
TEST(FilesTransfer, ASizePastAnyOffsetIsRefusedBeforeAnythingIsRead) {
  // The first size is one more than the largest signed 64-bit number, the second the largest
  // unsigned one. Together they cover both ends of the range that must be refused with EFBIG.
  for (const std::uint64_t size : {std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    ScriptedTransport t;
    t.chunks = {"x"};
    std::string got;
    Progress p;
    // The tag has no W/ in front, so this is the kind of download that could go by parts; the
    // refusal has to come before that choice as well.
    const auto done = FilesTransfer::download("/huge", size, t, p, collect(got), "\"strong\"");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EFBIG);
    EXPECT_EQ(t.chunksRead, 0) << "nothing is read";
  }
}

TEST(FilesTransfer, ADownloadReadsOnWhileTheDiskIsBusyAndCountsOnlyWhatIsWritten) {
  FastTransport t;
  t.parts = 8;
  t.size = 64 * 1024;
  std::mutex m;
  std::string file;
  Progress progress;
  // Whoever reads the file as far as the progress says must find the bytes there.
  progress.setObserver([&] {
    // The observer and the disk function share this mutex, so the size compared here is never read
    // in the middle of an append. The count may lag behind the file but must not run ahead of it.
    std::lock_guard guard(m);
    EXPECT_LE(static_cast<std::uint64_t>(progress.completedUnitCount()), file.size());
  });
  bool sawAllHandedOver = false;
  const auto slowDisk = [&](std::uint64_t, const std::uint8_t* b,
                            std::size_t n) -> std::expected<void, FileProviderError> {
    // True on the second write, when exactly one part of 64 KiB is in the file. The first part
    // cannot be the one that waits, since the transport may be held until it is written.
    if (file.size() == t.size) {
      // The second part waits for the transport to hand over the rest; a download that wrote each part
      // before reading the next would wait here in vain.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Waits without holding the mutex, so an observer call is not blocked meanwhile. The
      // five-second limit turns a download that does not read ahead into a failed expectation
      // instead of a test that hangs.
      while (!t.done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sawAllHandedOver = t.done;
    }
    std::lock_guard guard(m);
    file.append(reinterpret_cast<const char*>(b), n);
    return {};
  };
  ASSERT_TRUE(FilesTransfer::download("/big", t.parts * t.size, t, progress, slowDisk));
  EXPECT_TRUE(sawAllHandedOver) << "the network is read on while the disk takes the last part";
  EXPECT_EQ(file, t.whole()) << "every byte, in order";
  EXPECT_EQ(progress.completedUnitCount(), static_cast<std::int64_t>(t.parts * t.size));
  EXPECT_TRUE(progress.isFinished());
}

TEST(FilesTransfer, WhatWaitsForTheDiskIsBoundedAndALaterWriteFailureIsTheDownloadsError) {
  {
    FastTransport t;
    t.parts = 64;
    t.size = 256 * 1024;
    std::string file;
    std::uint64_t handedOverWhileStuck = 0;
    Progress progress;
    const auto stuckDisk = [&](std::uint64_t, const std::uint8_t* b,
                               std::size_t n) -> std::expected<void, FileProviderError> {
      // Again the second write. The 300 ms give the transport time to hand over as much as the
      // download will take before the figure is sampled; a slow machine can only make the figure
      // smaller, so it cannot break the upper bound.
      if (file.size() == t.size) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handedOverWhileStuck = t.handedOver;
      }
      file.append(reinterpret_cast<const char*>(b), n);
      return {};
    };
    ASSERT_TRUE(FilesTransfer::download("/big", t.parts * t.size, t, progress, stuckDisk));
    // The bound is 2 MiB plus three parts of 256 KiB, 2.75 MiB in all, against 64 parts or 16 MiB
    // for the file. The extra parts leave room for those being written or handed over around the
    // limit.
    EXPECT_LE(handedOverWhileStuck, (2u << 20) + 3 * t.size) << "a few MiB wait, not the whole 16 MiB";
    EXPECT_EQ(file, t.whole());
  }
  {
    FastTransport t;
    t.parts = 8;
    t.size = 1000;
    const FileProviderError full = FileProviderError::posix(ENOSPC);
    std::size_t writes = 0;
    Progress progress;
    const auto fillsUp = [&](std::uint64_t, const std::uint8_t*,
                             std::size_t) -> std::expected<void, FileProviderError> {
      // Parts 1 and 2 succeed and the third write fails, so 2 x 1000 bytes count as done. By then
      // the transport may have handed over later parts; those must be dropped, which the count of
      // three writes shows.
      if (++writes == 3) return std::unexpected(full);
      return {};
    };
    const auto done = FilesTransfer::download("/big", t.parts * t.size, t, progress, fillsUp);
    ASSERT_FALSE(done) << "although the transport handed over everything";
    EXPECT_EQ(done.error(), full);
    EXPECT_EQ(writes, 3u) << "nothing is written after the failure";
    EXPECT_EQ(progress.completedUnitCount(), 2000) << "what was written, no more";
    EXPECT_FALSE(progress.isFinished());
  }
}

// A large file served in ranges, its bytes a function of their offset so nothing is kept: records each
// read, how many ran at once, and can refuse or break reads.
struct RangedTransport final : FilesByteTransport {
  std::uint64_t size = 0;
  std::string etag = "v1";
  bool servesRanges = true;
  std::optional<std::uint64_t> otherVersionAt;  // a read from here on finds another version
  std::optional<std::uint64_t> breaksAt;        // the first read over this offset breaks there, once
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // offset and length
  std::vector<std::string> tags;
  int running = 0;
  int mostAtOnce = 0;

  // Computes a byte from its position alone, so a disk function can check what it receives at any
  // offset. Offset 0 gives 0 and offset 1 gives 187; the unsigned multiplication wraps harmlessly
  // for large offsets.
  static std::uint8_t byteAt(std::uint64_t at) { return static_cast<std::uint8_t>((at * 2654435761u) >> 13); }

  std::expected<void, FileProviderError> serve(std::uint64_t offset, std::uint64_t length, const Sink& sink,
                                               const std::string& tag) {
    // kToEnd is handled apart so that it is not added to the offset. An explicit length is cut at
    // the end of the file.
    std::uint64_t end = length == kToEnd ? size : std::min(size, offset + length);
    {
      std::lock_guard guard(m);
      reads.emplace_back(offset, length);
      tags.push_back(tag);
      mostAtOnce = std::max(mostAtOnce, ++running);
      // Applies to a read that starts before the break and ends after it, and clears the break so
      // the resumed read gets through. With a break at 17 MiB the part from 16 to 32 MiB is
      // shortened to end at 17.
      if (breaksAt && *breaksAt > offset && *breaksAt < end) {
        end = *std::exchange(breaksAt, std::nullopt);
      } else if (!tag.empty() && otherVersionAt && end > *otherVersionAt) {
        // The early return skips the decrement at the end, so the count is put right here, still
        // under the mutex.
        --running;
        return std::unexpected(FileProviderError{"quarro.dav", 0, "the file changed on the host"});
      }
    }
    // The end the caller asked for, worked out again because end may have been shortened by a
    // break. Comparing the two at the bottom tells a broken read from a complete one.
    const std::uint64_t wanted = length == kToEnd ? size : std::min(size, offset + length);
    std::vector<std::uint8_t> chunk(256 * 1024);
    bool stopped = false;
    for (std::uint64_t at = offset; at < end && !stopped;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
      for (std::size_t i = 0; i < n; ++i) chunk[i] = byteAt(at + i);
      stopped = !sink(chunk.data(), n);
      at += n;
    }
    std::lock_guard guard(m);
    --running;
    // A read the sink stopped is not reported as broken, even if a break was due; the caller
    // already knows it refused the bytes.
    if (!stopped && end < wanted)
      return std::unexpected(FileProviderError{"quarro.dav", 0, "connection reset"});
    return {};
  }
  std::expected<void, FileProviderError> read(const std::string&, std::uint64_t offset, std::uint64_t length,
                                              const Sink& sink) override {
    return serve(offset, length, sink, {});
  }
  std::expected<void, FileProviderError> readVersion(const std::string&, std::uint64_t offset,
                                                     std::uint64_t length, const Sink& sink,
                                                     const std::string& tag) override {
    // The refused request is recorded but does not count as running, so mostAtOnce reflects just
    // the plain read that follows. That is why the case without ranges expects one connection.
    if (!servesRanges) {
      std::lock_guard guard(m);
      reads.emplace_back(offset, length);
      tags.push_back(tag);
      return std::unexpected(FileProviderError{"quarro.dav", 0, "the host answered a different range"});
    }
    return serve(offset, length, sink, tag);
  }
  std::expected<void, FileProviderError> put(const std::string&, const std::filesystem::path&,
                                             const Progress&) override {
    return {};
  }
};

TEST(FilesTransfer, ALargeFileComesInPartsOverTwoConnectionsEachOfTheVersionAsked) {
  constexpr std::uint64_t kMiB = 1u << 20;
  struct Case {
    const char* what;
    std::uint64_t size;
    std::string etag;
    bool servesRanges;
    std::optional<std::uint64_t> otherVersionAt, breaksAt;
    bool whole;
    int connections;    // the most reads at once
    // Five parts of 16 MiB make 80 MiB; 72 MiB + 12288 also takes five, the last being 8 MiB +
    // 12288. A break adds one resumed read, hence six.
    std::size_t reads;  // 0: as many as the race between the two connections makes
  } cases[] = {
      {"80 MiB in five parts", 80 * kMiB, "v1", true, {}, {}, true, 2, 5},
      {"a short last part completes the download", 72 * kMiB + 12288, "v1", true, {}, {}, true, 2, 5},
      {"a part that breaks goes on from where it broke", 80 * kMiB, "v1", true, {}, 17 * kMiB, true, 2, 6},
      {"a part of another version ends the download", 80 * kMiB, "v1", true, 40 * kMiB, {}, false, 2, 0},
      {"a host that serves no ranges is read in one piece", 80 * kMiB, "v1", false, {}, {}, true, 1, 0},
      {"a weak tag cannot vouch for parts", 80 * kMiB, "W/v1", true, {}, {}, true, 1, 1},
      {"a smaller file is one read", 8 * kMiB, "v1", true, {}, {}, true, 1, 1},
  };
  for (const auto& c : cases) {
    RangedTransport t;
    t.size = c.size;
    t.servesRanges = c.servesRanges;
    t.otherVersionAt = c.otherVersionAt;
    t.breaksAt = c.breaksAt;
    std::mutex m;
    // One flag per 4096-byte page instead of the bytes themselves. The odd size still fits: 12288
    // is three pages.
    std::vector<bool> written(c.size / 4096, false);  // the tests' sizes are whole pages
    std::uint64_t wrong = 0;
    std::uint64_t total = 0;
    const auto disk = [&](std::uint64_t at, const std::uint8_t* b,
                          std::size_t n) -> std::expected<void, FileProviderError> {
      // Two connections may write at the same time, and the flags and sums are shared between them
      // and the observer.
      std::lock_guard guard(m);
      for (std::size_t i = 0; i < n; ++i) wrong += b[i] != RangedTransport::byteAt(at + i);
      // Marks the pages from the run's start up to its end, which is exact because offsets and
      // lengths are whole pages here. A run of 256 KiB at 256 KiB marks pages 64 to 127.
      for (std::uint64_t page = at / 4096; page < (at + n) / 4096; ++page) written[page] = true;
      total += n;
      return {};
    };
    Progress progress;
    // Whoever reads the file as far as the progress says must find every byte below it written.
    progress.setObserver([&] {
      std::lock_guard guard(m);
      // Rounds down, so a page the progress reaches only partly is not demanded. When a later part
      // is finished before an earlier one, the count has to wait for the gap, or this finds an
      // unwritten page.
      const auto upTo = static_cast<std::uint64_t>(progress.completedUnitCount()) / 4096;
      for (std::uint64_t page = 0; page < upTo && page < written.size(); ++page) {
        if (!written[page]) {
          ADD_FAILURE() << c.what << ": the progress counts page " << page << ", which is not written";
          break;
        }
      }
    });
    const auto done = FilesTransfer::download("/big", c.size, t, progress, disk, c.etag);
    EXPECT_EQ(done.has_value(), c.whole) << c.what;
    EXPECT_EQ(wrong, 0u) << c.what << ": every byte is the one at its place";
    EXPECT_EQ(t.mostAtOnce, c.connections) << c.what;
    if (c.whole) {
      EXPECT_EQ(progress.completedUnitCount(), static_cast<std::int64_t>(c.size)) << c.what;
      EXPECT_EQ(std::count(written.begin(), written.end(), false), 0) << c.what;
      // Together with the check that no page is missing, an exact sum rules out a part that was
      // fetched and written again after a break.
      EXPECT_EQ(total, c.size) << c.what << ": nothing written twice";
      if (c.reads != 0) {
        EXPECT_EQ(t.reads.size(), c.reads) << c.what;
      }
      // A single read has offset 0 and length kToEnd, so the sum is kToEnd itself; a part has an
      // explicit length and the last one must end at the file's size.
      EXPECT_EQ(t.reads.back().first + t.reads.back().second,
                c.connections == 1 ? FilesByteTransport::kToEnd : c.size)
          << c.what << ": the last read ends the file";
    } else {
      EXPECT_EQ(done.error().description, "the file changed on the host") << c.what;
      EXPECT_FALSE(progress.isFinished()) << c.what;
    }
    // Left out for one connection, where a plain read records an empty tag.
    if (c.connections == 2) {
      for (const auto& tag : t.tags) EXPECT_EQ(tag, c.etag) << c.what << ": every part names the version";
    }
  }
}

TEST(FilesTransfer, UploadsFollowTheTransportsTotal) {
  quarro::testing::TempDir dir("upload");
  const auto empty = dir.path() / "empty";
  std::ofstream(empty).flush();
  ScriptedTransport t;
  Progress p;
  // The transport reports 0 of 0 for the empty file, and the upload must still end at 1 of 1.
  ASSERT_TRUE(FilesTransfer::upload("/e", empty, t, p));
  EXPECT_EQ(p.totalUnitCount(), 1);
  EXPECT_EQ(p.completedUnitCount(), 1);

  const auto data = dir.path() / "data";
  std::ofstream(data) << "0123456789";
  // Deliberately not the ten bytes of the file: the progress must take the total the transport
  // gives, 40, rather than the file's own size.
  t.reportedTotal = 40;
  Progress moved;
  ASSERT_TRUE(FilesTransfer::upload("/d", data, t, moved));
  EXPECT_EQ(moved.totalUnitCount(), 40);
  EXPECT_EQ(moved.completedUnitCount(), 40);

  // A new transport, because the one above already has putCalled set by the earlier uploads.
  ScriptedTransport untouched;
  Progress cancelled;
  cancelled.cancel();
  EXPECT_TRUE(FilesTransfer::upload("/d", data, untouched, cancelled).error().isCancelled());
  EXPECT_FALSE(untouched.putCalled);

  Progress zero;
  FilesTransfer::finish(zero);
  EXPECT_EQ(zero.totalUnitCount(), 1);
  EXPECT_EQ(zero.completedUnitCount(), 1);
}

TEST(FilesTransfer, ABrokenDownloadGoesOnFromWhereItBrokeWhileEachAttemptBringsBytes) {
  struct Case {
    const char* what;
    std::string etag;
    std::vector<std::size_t> breaksAt;
    bool whole;
    // The offset of each read expected, in order. For breaks at 3 and 7 they are 0, 3 and 7; with
    // {3, 3} the second read starts at 3, brings nothing, and there is no third.
    std::vector<std::uint64_t> offsets;
  } cases[] = {
      {"two breaks, a strong tag", "abc", {3, 7}, true, {0, 3, 7}},
      {"a weak tag cannot vouch for the rest", "W/abc", {3}, false, {0}},
      {"no tag at all", "", {3}, false, {0}},
      {"an attempt that brings nothing ends it", "abc", {3, 3}, false, {0, 3}},
  };
  for (const auto& c : cases) {
    BreakingTransport t;
    t.file = "0123456789";
    t.breaksAt = c.breaksAt;
    std::string got;
    Progress progress;
    const auto done = FilesTransfer::download("/f", t.file.size(), t, progress, collect(got), c.etag);
    EXPECT_EQ(done.has_value(), c.whole) << c.what;
    std::vector<std::uint64_t> offsets;
    for (const auto& [offset, tag] : t.asked) {
      offsets.push_back(offset);
      // The first read starts the file and may go either way; just the resumed ones have to carry
      // the tag, since they add to bytes already written.
      if (offset != 0) {
        EXPECT_EQ(tag, c.etag) << c.what << ": a resumed read names the version it goes on with";
      }
    }
    EXPECT_EQ(offsets, c.offsets) << c.what;
    if (c.whole) {
      EXPECT_EQ(got, t.file) << c.what;
    } else {
      EXPECT_EQ(done.error().code, 0) << c.what << ": the transport's failure";
    }
  }
}

TEST(FilesTransfer, AFileBeingWrittenIsSentAsItGrowsAndGivenUpWhenItMayNotStay) {
  using platform::fileprovider::GrowingContents;
  quarro::testing::TempDir dir("growing");
  struct Case {
    const char* what;
    // What the writer does once the first bytes went out; whether the server may take it at the end.
    std::function<void(GrowingContents&, std::ofstream&)> then;
    // The answer given when the upload asks whether it may end. It is true in the case that gives
    // up, so that the cancellation there can come from giveUp() alone.
    bool mayEnd;
    std::string sent;  // nothing when the upload must be given up
  };
  const std::vector<Case> cases = {
      {"written on and closed",
       [](GrowingContents& c, std::ofstream& f) {
         // Flushed before finish(10) announces the length: bytes still in the stream's buffer
         // would not be in the file when the upload reads on.
         f << "efghij" << std::flush;
         c.finish(10);
       },
       true, "abcdefghij"},
      {"written out of order", [](GrowingContents& c, std::ofstream&) { c.giveUp(); }, true, ""},
      {"changed on the server meanwhile", [](GrowingContents& c, std::ofstream&) { c.finish(4); }, false, ""},
  };
  int n = 0;
  // Given up, an upload to a name nobody reads is ended where it is, so the server is done with it once it
  // answers; any other is cut.
  for (const auto how : {FilesTransfer::GivenUp::cut, FilesTransfer::GivenUp::ended})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(how == FilesTransfer::GivenUp::cut ? "cut" : "ended");
      // Two ways of giving up times three cases make six rounds, each with a file of its own, so
      // no round sees bytes another one wrote.
      const auto file = dir.path() / std::to_string(n++);
      std::ofstream out(file, std::ios::binary);
      out << "abcd" << std::flush;
      GrowingContents contents(file);
      // Announces the four bytes just flushed. Nothing says yet that the file is complete, so the
      // upload has to expect more after them.
      contents.grew(4);
      StreamingTransport t;
      Progress p;
      bool firstChunk = true;
      t.afterChunk = [&] {
        // The writer acts once, after "abcd". In the first case further chunks follow, "efgh" and
        // "ij", and must not run it again.
        if (!std::exchange(firstChunk, false)) return;
        EXPECT_EQ(p.completedUnitCount(), 4);
        EXPECT_GT(p.totalUnitCount(), 4) << "not complete while the file is being written";
        c.then(contents, out);
      };
      int asked = 0;
      auto sent = FilesTransfer::uploadGrowing(
          "/f", contents, t, p, {},
          [&] {
            ++asked;
            return c.mayEnd;
          },
          nullptr, how);
      if (c.sent.empty()) {
        ASSERT_FALSE(sent.has_value());
        EXPECT_TRUE(sent.error().isCancelled());
        // Cut, the source answers kGiveUp and the transport fails. Ended, the source answers 0 and
        // the transport reports success with "abcd" sent, yet the upload must still come back as
        // cancelled.
        EXPECT_EQ(t.gaveUp, how == FilesTransfer::GivenUp::cut);
        if (how == FilesTransfer::GivenUp::ended) {
          EXPECT_EQ(t.body, "abcd") << "what went out, ended";
        }
        EXPECT_FALSE(p.isFinished());
      } else {
        ASSERT_TRUE(sent.has_value()) << sent.error().localizedDescription();
        EXPECT_EQ(t.body, c.sent);
        // The question is put once, when the file is complete, not for each chunk.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(p.totalUnitCount(), 10);
        EXPECT_TRUE(p.isFinished());
      }
    }
}

}  // namespace
}  // namespace quarro::files
