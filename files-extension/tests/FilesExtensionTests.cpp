// The extension's entry points against Apache: the root without a configuration, reserved containers,
// creating, renaming, deleting and fetching, the session cache and the version check of uploads.
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "ExtensionTestSupport.hpp"
#include "FakeManager.hpp"
#include "FilesChangeFeed.hpp"
#include "FilesItem.hpp"

namespace quarro::files {
namespace {

namespace pfp = platform::fileprovider;
using pfp::FileProviderError;
using pfp::ItemIdentifier;
using test::await;
using ItemResult = std::expected<pfp::ItemPointer, FileProviderError>;

// The file is read in binary, so bytes arrive unchanged. A file that cannot be opened also gives
// an empty string, so a comparison with "" needs a separate check that the file exists.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The helpers turn the extension's callback calls into plain return values: await hands each one a
// done callback and gives back what it was called with. The server, manager and extension are
// members, so each test starts with fresh ones.
class FilesExtensionTest : public test::ExtensionFixture {
 protected:
  // The order matters: the configuration is made from the server, so Apache has to be started
  // first, and the manager must exist before the lambda below copies its pointer.
  void SetUp() override {
    QUARRO_START_APACHE(apache);
    useConfig(test::configFor(apache));
    manager = std::make_shared<test::FakeManager>(home.path() / "tmp");
    // The extension gets the same manager object the fixture keeps, so a test can still set a hook
    // on it after the extension was made.
    extension = makeExtension([m = manager](const pfp::Domain&) { return m; });
  }
  ItemResult item(const std::string& id) {
    return await<ItemResult>([&](auto done) { extension->item(ItemIdentifier{id}, done); });
  }
  // With the default options an existing name is an error, and without contents a file is created
  // empty. The flag isFolder decides nothing but the content type in the template.
  ItemResult create(const std::string& parent, const std::string& name, bool isFolder,
                    std::uint32_t options = 0, std::optional<std::filesystem::path> contents = {}) {
    return await<ItemResult>([&](auto done) {
      extension->createItem({ItemIdentifier{parent}, name,
                             isFolder ? std::optional<std::string>("inode/directory")
                                      : std::optional<std::string>("text/plain")},
                            contents, options, done);
    });
  }
  // The target always carries a parent and a name, and fields says which part of it is the change.
  // Base is the version of the item itself that the change started from, while replacing is the
  // version of another item at the destination that a move may overwrite.
  ItemResult modify(const std::string& id, const std::string& parent, const std::string& name,
                    std::uint32_t fields, pfp::ItemVersion base = {},
                    std::optional<std::filesystem::path> contents = {},
                    std::optional<pfp::ItemVersion> replacing = {}) {
    return await<ItemResult>([&](auto done) {
      pfp::ItemTemplate target{ItemIdentifier{parent}, name, std::nullopt};
      target.replacing = replacing;
      extension->modifyItem(ItemIdentifier{id}, target, base, fields, contents, done);
    });
  }

  quarro::testing::ApacheDavServer apache;
  std::shared_ptr<test::FakeManager> manager;
  std::shared_ptr<FilesExtension> extension;
};

// The root has to answer even with no configuration, while any path below it needs one. The
// configuration file is removed after SetUp wrote it, so this also covers an extension that loses
// its configuration while running.
TEST_F(FilesExtensionTest, RootAndReservedContainers) {
  std::filesystem::remove(configFile());
  auto root = await<ItemResult>([&](auto done) { extension->item(ItemIdentifier::rootContainer(), done); });
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)->filename(), "Shared");
  EXPECT_EQ((*root)->contentType(), "inode/directory");
  EXPECT_EQ(item("/anything").error(), FileProviderError::fileProvider(-1000)) << "no configuration";
  // The same extension object goes on after the file is back. From here -1005 can come from the
  // identifier and no longer stands behind the -1000 of a missing configuration.
  useConfig(test::configFor(apache));
  for (const auto& id : {ItemIdentifier::workingSet(), ItemIdentifier::trashContainer()}) {
    EXPECT_EQ(item(id.rawValue).error(), FileProviderError::fileProvider(-1005));
  }
  // The two reserved containers differ here: neither can be looked up as an item, but the working
  // set does have an enumerator and the trash has none.
  EXPECT_EQ(extension->enumerator(ItemIdentifier::trashContainer()).error(),
            FileProviderError::fileProvider(-1005));
  EXPECT_TRUE(extension->enumerator(ItemIdentifier::workingSet()).has_value());
  EXPECT_EQ(item("/missing").error(), FileProviderError::fileProvider(-1005));
}

TEST_F(FilesExtensionTest, CreatesFoldersAndFiles) {
  apache.put("docs/");
  // With mayAlreadyExist the folder that is already there is returned as the created item. The
  // same call without the option, below, fails with -1004.
  auto existing = create("/", "docs", true, pfp::createOption::mayAlreadyExist);
  ASSERT_TRUE(existing);
  EXPECT_EQ((*existing)->itemIdentifier().rawValue, "/docs");
  EXPECT_EQ(create("/", "docs", true).error(), FileProviderError::fileProvider(-1004));

  // The empty upload source goes to the process's temporary folder, which is this test's own here.
  const auto temp = home.path() / "process-tmp";
  // The folder is made before TMPDIR points to it, and nothing else writes there, so the emptiness
  // check further down sees just what the upload left.
  std::filesystem::create_directories(temp);
  const char* previous = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // previous serves just to tell an unset variable from one set to an empty text.
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  auto empty = create("/docs", "empty.txt", false);
  // The variable is restored before the first ASSERT on the result, since a failing ASSERT leaves
  // the test at once and later tests in this process would inherit the changed folder.
  if (previous) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->documentSize(), 0u);
  EXPECT_TRUE(std::filesystem::exists(apache.documentRoot() / "docs" / "empty.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "no temporary file left behind";

  const auto source = home.path() / "source";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
  // the text is on disk before the upload reads the file.
  std::ofstream(source) << "body";
  EXPECT_EQ(create("/docs", "empty.txt", false, 0, source).error(), FileProviderError::fileProvider(-1001))
      << "a create never overwrites a file that is there";
  // An empty text proves that "body" was not written over the file; that the file exists at all
  // was checked above, as readFile cannot tell the two apart.
  EXPECT_EQ(readFile(apache.documentRoot() / "docs" / "empty.txt"), "");
  ASSERT_TRUE(create("/docs", "body.txt", false, 0, source));
  EXPECT_EQ(readFile(apache.documentRoot() / "docs" / "body.txt"), "body");
}

TEST_F(FilesExtensionTest, RenamesDeletesAndChecksTheBaseVersion) {
  apache.put("docs/a.txt", "a");
  // Renaming a file to the name it already has must succeed and not be taken for a collision with
  // itself. The next rename starts from the same path, so the file must still be there.
  auto same = modify("/docs/a.txt", "/docs", "a.txt", pfp::field::filename);
  ASSERT_TRUE(same);
  auto moved = modify("/docs/a.txt", "/docs", "b.txt", pfp::field::filename);
  ASSERT_TRUE(moved);
  // The identifier is the path, so a rename changes it, and the later calls have to use
  // /docs/b.txt.
  EXPECT_EQ((*moved)->itemIdentifier().rawValue, "/docs/b.txt");
  EXPECT_TRUE(std::filesystem::exists(apache.documentRoot() / "docs" / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(apache.documentRoot() / "docs" / "a.txt"));

  const auto source = home.path() / "next";
  std::ofstream(source) << "next";
  // This version belongs to the one-byte text "a". It is right for the first upload and out of
  // date for the second upload and the first removal, because the first upload replaced that text
  // with "next".
  const pfp::ItemVersion base = (*moved)->itemVersion();
  auto updated = modify("/docs/b.txt", "/docs", "b.txt", pfp::field::contents, base, source);
  ASSERT_TRUE(updated);
  EXPECT_EQ(readFile(apache.documentRoot() / "docs" / "b.txt"), "next");
  EXPECT_EQ(modify("/docs/b.txt", "/docs", "b.txt", pfp::field::contents, base, source).error(),
            FileProviderError::fileProvider(FileProviderError::cannotSynchronize))
      << "the host's copy is newer than the base";

  const auto remove = [&](const std::string& path, const pfp::ItemVersion& version) {
    return await<std::expected<void, FileProviderError>>(
        [&](auto done) { extension->deleteItem(ItemIdentifier{path}, version, done); });
  };
  EXPECT_EQ(remove("/docs/b.txt", base).error(),
            FileProviderError::fileProvider(FileProviderError::cannotSynchronize))
      << "a removal never takes a version newer than the one it was decided on";
  EXPECT_EQ(readFile(apache.documentRoot() / "docs" / "b.txt"), "next");
  // The version returned by the upload is the one now on the host, so the same removal that was
  // refused with the older base goes through.
  EXPECT_TRUE(remove("/docs/b.txt", (*updated)->itemVersion()));
  EXPECT_FALSE(std::filesystem::exists(apache.documentRoot() / "docs" / "b.txt"));
  // The file is gone by now and no version is given, so a repeated deletion ends well and does not
  // report a missing item.
  auto again = await<std::expected<void, FileProviderError>>(
      [&](auto done) { extension->deleteItem(ItemIdentifier{"/docs/b.txt"}, {}, done); });
  EXPECT_TRUE(again) << "an item the host no longer has counts as deleted";
}

// A file is written beside the real one and then moved over it. The three moves differ in what
// they say about the destination: nothing, an outdated version, and the current one.
TEST_F(FilesExtensionTest, AMoveReplacesOnlyTheVersionItWasToldOf) {
  const auto root = apache.documentRoot();
  apache.put("doc.txt", "theirs");
  apache.put("doc.txt.tmp", "mine");
  auto seen = item("/doc.txt");
  ASSERT_TRUE(seen);
  // This is the version of "theirs". It is taken before the file changes, so it is out of date by
  // the second move.
  const pfp::ItemVersion read = (*seen)->itemVersion();

  EXPECT_EQ(modify("/doc.txt.tmp", "/", "doc.txt", pfp::field::filename).error(),
            FileProviderError::fileProvider(FileProviderError::filenameCollision))
      << "a move that was told of nothing there replaces nothing";
  // The text grows from 6 to 25 bytes, so the version differs even if it is made from size and
  // whole second and both writes fall within the same second.
  apache.put("doc.txt", "someone else's newer text");
  // The two empty arguments skip base and contents. The refusal therefore comes from the
  // destination's version and not from that of the moved file.
  EXPECT_EQ(modify("/doc.txt.tmp", "/", "doc.txt", pfp::field::filename, {}, {}, read).error(),
            FileProviderError::fileProvider(FileProviderError::cannotSynchronize));
  EXPECT_EQ(readFile(root / "doc.txt"), "someone else's newer text");
  EXPECT_EQ(readFile(root / "doc.txt.tmp"), "mine") << "what was written stays where it was";

  // The destination is looked up again because its earlier version was refused. With the current
  // version the same move replaces the file and takes the temporary name away.
  auto current = item("/doc.txt");
  ASSERT_TRUE(current);
  auto replaced =
      modify("/doc.txt.tmp", "/", "doc.txt", pfp::field::filename, {}, {}, (*current)->itemVersion());
  ASSERT_TRUE(replaced) << replaced.error().code;
  EXPECT_EQ(readFile(root / "doc.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(root / "doc.txt.tmp"));
}

// A base version that no longer matches refuses an upload when the file has changed, as tested
// above, but not when the file is missing: there is no newer text to lose, so the upload creates
// it again.
TEST_F(FilesExtensionTest, AnUploadOverAFileTheHostNoLongerHasRecreatesIt) {
  apache.put("gone.txt", "old");
  auto seen = item("/gone.txt");
  ASSERT_TRUE(seen);
  std::filesystem::remove(apache.documentRoot() / "gone.txt");
  const auto source = home.path() / "kept";
  std::ofstream(source) << "kept";
  ASSERT_TRUE(modify("/gone.txt", "/", "gone.txt", pfp::field::contents, (*seen)->itemVersion(), source));
  EXPECT_EQ(readFile(apache.documentRoot() / "gone.txt"), "kept");
}

TEST_F(FilesExtensionTest, FetchesIntoTheManagersFolderAndCancelsCleanly) {
  apache.put("big.bin", std::string(4'000'000, 'q'));
  using Fetch = std::expected<pfp::FetchedContents, FileProviderError>;
  // No version is asked for here, so the fetch takes the file as the host has it.
  auto fetched =
      await<Fetch>([&](auto done) { extension->fetchContents(ItemIdentifier{"/big.bin"}, {}, done); });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->location.parent_path(), home.path() / "tmp");
  EXPECT_EQ(std::filesystem::file_size(fetched->location), 4'000'000u);

  // The pointer lives outside the lambda, so the progress object stays alive until the cancelled
  // fetch has reported back.
  std::shared_ptr<pfp::Progress> progress;
  auto cancelled = await<Fetch>([&](auto done) {
    progress = extension->fetchContents(ItemIdentifier{"/big.bin"}, {}, done);
    // Cancelling right after the start must still lead to a call of done, or await would have
    // nothing to return. The result is an error marked as cancelled.
    progress->cancel();
  });
  EXPECT_TRUE(cancelled.error().isCancelled());
  // The one file left is that of the first, completed fetch, which is still in the folder; a
  // second one would be a remainder of the cancelled fetch.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / "tmp"), {}), 1)
      << "no partial file is left";
}

// A file is read at the version its listing showed without a look of its own; one that changed since it
// was listed is looked at again and comes as it is now, with what it is now.
TEST_F(FilesExtensionTest, AFileIsReadAtTheVersionItsListingShowed) {
  apache.put("notes.txt", "as listed");
  auto root = extension->enumerator(ItemIdentifier::rootContainer());
  ASSERT_TRUE(root);
  const auto listed = test::listAll(**root);
  ASSERT_EQ(listed.items.size(), 1u);
  const pfp::ItemVersion version = listed.items[0]->itemVersion();
  using Fetch = std::expected<pfp::FetchedContents, FileProviderError>;
  // The lambda passes the version of the first listing each time, so the first call asks for the
  // file as it is and the second for one that has since been replaced.
  const auto fetch = [&] {
    return await<Fetch>(
        [&](auto done) { extension->fetchContents(ItemIdentifier{"/notes.txt"}, version, done); });
  };
  auto first = fetch();
  ASSERT_TRUE(first);
  EXPECT_EQ(readFile(first->location), "as listed");
  // For an unchanged file the item handed over must carry the listed version, so that the caller
  // sees no change where there was none.
  EXPECT_EQ(first->item->itemVersion(), version);

  apache.put("notes.txt", "changed on the host since it was listed");
  auto second = fetch();
  ASSERT_TRUE(second);
  EXPECT_EQ(readFile(second->location), "changed on the host since it was listed");
  EXPECT_EQ(second->item->documentSize(), 39u) << "the item is the file as it is now";

  // The reader leaves once the listed size is in (the host then cancels): bytes that are not what the
  // listing said are not handed over as that version.
  const auto relisted = test::listAll(**root);
  // The second listing records 39 bytes. The text put next has 65, so a reader that stops at the
  // listed size holds just a part of the file.
  ASSERT_EQ(relisted.items.size(), 1u);
  apache.put("notes.txt", "changed once more on the host, and longer than it was when listed");
  std::promise<void> observed;
  // The hook blocks its caller until the promise is fulfilled. That happens after the observer is
  // attached, so the transfer cannot run past the point the observer waits for. A shared future
  // keeps the lambda copyable.
  manager->beforeFolder = [gate = observed.get_future().share()] { gate.wait(); };
  std::shared_ptr<pfp::Progress> progress;
  auto third = await<Fetch>([&](auto done) {
    progress = extension->fetchContents(ItemIdentifier{"/notes.txt"}, relisted.items[0]->itemVersion(), done);
    // The observer takes a raw pointer, because a shared one stored inside the object it points to
    // would keep that object alive for good. The outer variable holds the object during the call.
    progress->setObserver([p = progress.get()] {
      if (p->fileOperationKind() == pfp::Progress::FileOperation::downloading &&
          p->completedUnitCount() >= p->totalUnitCount())
        p->cancel();
    });
    observed.set_value();
  });
  manager->beforeFolder = {};
  // Cancelling races with the end of the transfer, so either outcome is accepted. What has to hold
  // is that a successful result has a file as long as its item says.
  if (third) {
    EXPECT_EQ(std::filesystem::file_size(third->location), third->item->documentSize().value_or(0))
        << "what is handed over is what its item says";
  } else {
    EXPECT_TRUE(third.error().isCancelled());
  }
}

// A GET that brings fewer bytes than the host lists (lighttpd within the second it noted the old size) is
// asked again; one that stays short fails, and nothing short is ever handed over as the file.
class FilesExtensionShortBodyTest : public test::ExtensionFixture {};

TEST_F(FilesExtensionShortBodyTest, AFileIsNeverShownShorterThanListed) {
  struct Case {
    const char* what;
    int shortGets;  // GETs answered with the first bytes only before one brings the whole
    bool whole;
  };
  const std::string text = "someone else's newer text\n";
  // With 1, the first GET is short and the second is whole. With 100, the fetch is expected to
  // give up long before a whole body would come.
  for (const Case& c : {Case{"short once", 1, true}, Case{"short every time", 100, false}}) {
    SCOPED_TRACE(c.what);
    quarro::testing::FakeChangeFeedServer fake;
    fake.start();
    std::atomic<int> gets = 0;
    fake.setHandler(
        [&](const quarro::testing::FakeDavRequest& r) -> std::optional<quarro::testing::FakeDavReply> {
          // The counter is compared before it goes up, so shortGets 1 shortens GET number 0 alone.
          // A short body is 6 of 26 bytes and still comes with status 200, so the status does not
          // give it away.
          if (r.method == "GET")
            return quarro::testing::FakeDavReply{.status = 200,
                                                 .body = gets++ < c.shortGets ? text.substr(0, 6) : text};
          if (r.method != "PROPFIND") return quarro::testing::FakeDavReply{.status = 405};
          // The listing names the full 26 bytes each time and has neither a tag nor a date, which
          // leaves the size as the sign that a body is short.
          return quarro::testing::FakeDavReply{
              .status = 207,
              .body =
                  "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/shared.txt</D:href><D:propstat>"
                  "<D:prop><D:resourcetype/><D:getcontentlength>" +
                  std::to_string(text.size()) +
                  "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                  "</D:response></D:multistatus>"};
        });
    useConfig(test::configFor(fake));
    // Each case has its own folder, so the count of files at the end is not disturbed by the file
    // the first case leaves behind.
    auto manager = std::make_shared<test::FakeManager>(home.path() / c.what);
    auto extension = makeExtension([m = manager](const pfp::Domain&) { return m; });
    using Fetch = std::expected<pfp::FetchedContents, FileProviderError>;
    std::shared_ptr<pfp::Progress> progress;
    auto fetched = await<Fetch>(
        [&](auto done) { progress = extension->fetchContents(ItemIdentifier{"/shared.txt"}, {}, done); });
    if (c.whole) {
      ASSERT_TRUE(fetched);
      EXPECT_EQ(readFile(fetched->location), text);
      // The progress must end at 26 and not at 32: the 6 bytes of the dropped attempt do not count
      // towards the file.
      EXPECT_EQ(progress->completedUnitCount(), static_cast<std::int64_t>(text.size()));
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / c.what), {}), 0)
          << "nothing short is left as the file";
    }
  }
}

TEST_F(FilesExtensionTest, TheSessionFollowsTheConfigurationFile) {
  auto first = session(*extension);
  EXPECT_EQ(session(*extension), first) << "same content, same session";
  // The token stands for the feed's stored state. Whether its file still exists shows, further
  // down, if the extension has started the feed over.
  FilesFeedTokenStore::save(extension->state()->store, std::string("tok"), kDomain);
  std::filesystem::remove(configFile());
  EXPECT_FALSE(extension->davSession());
  useConfig(test::configFor(apache));
  // The time without a configuration gave no session but did not drop the cached one, so the same
  // session returns with the same content, and the feed token survives too.
  EXPECT_EQ(session(*extension), first) << "identical content again: the cached session";
  EXPECT_TRUE(std::filesystem::exists(FilesFeedTokenStore::url(extension->state()->store, kDomain)));
  // Other bytes saying the same: still the same configuration.
  const std::string saved = readFile(configFile());
  // The content was read beforehand because opening with trunc empties the file. The added line
  // break changes the bytes but not the parsed configuration.
  std::ofstream(configFile(), std::ios::binary | std::ios::trunc) << saved << "\n";
  EXPECT_EQ(session(*extension), first) << "the same configuration written otherwise";
  EXPECT_TRUE(std::filesystem::exists(FilesFeedTokenStore::url(extension->state()->store, kDomain)));

  auto changed = test::configFor(apache);
  // A new display name is enough to count as another configuration, although the server stays the
  // same.
  changed.displayName = "Renamed";
  useConfig(changed);
  EXPECT_NE(session(*extension), first);
  EXPECT_FALSE(std::filesystem::exists(FilesFeedTokenStore::url(extension->state()->store, kDomain)))
      << "a new configuration starts the feed over";
}

TEST_F(FilesExtensionTest, DomainsKeepTheirStateApart) {
  auto other = FilesExtension::make({"ws-other", "Other"}, home.path(), {});
  EXPECT_NE(other->state()->store.folder(), extension->state()->store.folder());
  // A second extension for the same domain and home shares the very same state object, not an
  // equal copy, while another domain gets a folder of its own.
  EXPECT_EQ(FilesExtension::make({kDomain, "Shared"}, home.path(), {})->state(), extension->state());
}

}  // namespace
}  // namespace quarro::files
