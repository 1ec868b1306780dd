// The stream clipboard against an in-memory clipboard: no echo in either direction, one write per new host
// text, whatever was copied locally before it, and local copies handed out once.
#include <gtest/gtest.h>

#include "StreamTestSupport.hpp"
#include "streaming/media/StreamClipboard.hpp"

namespace quarro::app {
namespace {

using streamtest::MemoryPasteboard;

struct Fixture {
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  StreamClipboard clipboard{pasteboard};
};

TEST(StreamClipboard, HostTextIsWrittenOnceAndNotSentBack) {
  Fixture f;
  f.clipboard.applyFromHost("from host");
  f.clipboard.applyFromHost("from host");
  EXPECT_EQ(f.pasteboard->text(), "from host");
  EXPECT_EQ(f.pasteboard->writes, 1);
  EXPECT_FALSE(f.clipboard.takeLocalIfChanged());  // pasting it into the stream sends nothing back
}

TEST(StreamClipboard, LocalTextIsHandedOutOncePerChange) {
  Fixture f;
  f.pasteboard->userCopies("local one");
  EXPECT_EQ(f.clipboard.takeLocalIfChanged(), "local one");
  EXPECT_FALSE(f.clipboard.takeLocalIfChanged());
  f.pasteboard->userCopies("local two");
  EXPECT_EQ(f.clipboard.takeLocalIfChanged(), "local two");
  // The host echoing what it was sent changes nothing here.
  f.clipboard.applyFromHost("local two");
  EXPECT_EQ(f.pasteboard->writes, 0);
}

TEST(StreamClipboard, EmptyOrNonTextChangesNothing) {
  Fixture f;
  f.pasteboard->userCopies("kept");
  f.clipboard.applyFromHost("");
  EXPECT_EQ(f.pasteboard->text(), "kept");
  f.pasteboard->userCopies(std::nullopt);  // an image, say
  EXPECT_FALSE(f.clipboard.takeLocalIfChanged());
  f.pasteboard->userCopies("");
  EXPECT_FALSE(f.clipboard.takeLocalIfChanged());

  StreamClipboard detached(nullptr);
  detached.applyFromHost("x");
  EXPECT_FALSE(detached.takeLocalIfChanged());
}

TEST(StreamClipboard, HostTextReachesTheClipboardWhateverWasCopiedLocallyBefore) {
  Fixture f;
  f.pasteboard->userCopies("older than the stream");
  f.clipboard.applyFromHost("host 1");
  EXPECT_EQ(f.pasteboard->text(), "host 1");
  // A local copy made since, and never pasted into the stream, does not hold the host's next copy back.
  f.pasteboard->userCopies("copied here afterwards");
  f.clipboard.applyFromHost("host 2");
  EXPECT_EQ(f.pasteboard->text(), "host 2");
  EXPECT_EQ(f.pasteboard->writes, 2);
  EXPECT_FALSE(f.clipboard.takeLocalIfChanged());
}

}  // namespace
}  // namespace quarro::app
