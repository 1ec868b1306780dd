// The stream clipboard against an in-memory clipboard: no echo in either direction, one write per new host
// text, local copies handed out once, and a local copy the host has not had is never overwritten.
#include <gtest/gtest.h>

#include "StreamTestSupport.hpp"
#include "streaming/StreamClipboard.hpp"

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

TEST(StreamClipboard, HostNeverOverwritesALocalCopyItHasNotHad) {
  Fixture f;
  f.clipboard.applyFromHost("host 1");
  f.pasteboard->userCopies("copied here afterwards");
  f.clipboard.applyFromHost("host 2");
  EXPECT_EQ(f.pasteboard->text(), "copied here afterwards");
  // Once the local copy went to the host, the host's texts come through again.
  EXPECT_EQ(f.clipboard.takeLocalIfChanged(), "copied here afterwards");
  f.clipboard.applyFromHost("host 3");
  EXPECT_EQ(f.pasteboard->text(), "host 3");

  // The user copying the exchanged text again, or something that is not text, guards nothing.
  f.pasteboard->userCopies("host 3");
  f.clipboard.applyFromHost("host 4");
  EXPECT_EQ(f.pasteboard->text(), "host 4");
  f.pasteboard->userCopies(std::nullopt);
  f.clipboard.applyFromHost("host 5");
  EXPECT_EQ(f.pasteboard->text(), "host 5");
}

TEST(StreamClipboard, WhateverWasOnTheClipboardBeforeTheFirstExchangeMayBeReplaced) {
  Fixture f;
  f.pasteboard->userCopies("older than the stream");
  f.clipboard.applyFromHost("host");
  EXPECT_EQ(f.pasteboard->text(), "host");
}

}  // namespace
}  // namespace quarro::app
