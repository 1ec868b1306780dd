// The service's side of one domain: a replica of the items the extension reported, kept by path, that the
// mount serves. Listings enumerate through the extension, contents come through shared downloads into the
// content cache, writes go to staging files uploaded when the file is closed, and the working set is re-read
// on request.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ContentCache.hpp"
#include "ReplicaNode.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/Manager.hpp"
#include "quarro/platform/fileprovider/ReplicatedExtension.hpp"

namespace quarro::platform::fileprovider {

class Download;
struct StreamedUpload;

// What the mount shows of one item.
struct ReplicaAttributes {
  bool isDir = false;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point mtime{};
};

class DomainReplica : public std::enable_shared_from_this<DomainReplica> {
 public:
  struct Options {
    std::filesystem::path cacheFolder;
    std::filesystem::path stateFolder;  // staging/ and unsent/ live here
    std::uint64_t cacheBudgetBytes = 1ull << 30;
    // A call into the extension is given up once it went this long without progress: a transfer that keeps
    // moving, however slowly, is never cut.
    std::chrono::milliseconds stallLimit{120'000};
    // What the stall limit and the age of a listing are measured on, and local changes dated by; never null.
    dispatch::Clock* clock = &dispatch::Clock::system();
    // Whether the file operation being served was interrupted; called on the serving thread.
    std::function<bool()> interrupted;
    // Called after every local change and whenever the extension signals the working set.
    std::function<void()> requestSync;
    // A folder listed from the host less than this long ago is listed from the replica: the sweep and this
    // mount's own changes keep it current meanwhile.
    std::chrono::milliseconds listedFor{0};
  };
  using Errno = int;

  // Names longer than this cannot be served by the mount and are left out.
  static constexpr std::size_t kMaxNameBytes = 255;

  DomainReplica(Domain domain, Options options);
  ~DomainReplica();
  // The extension is set once, after the replica exists (the extension asks for the replica's manager).
  void attach(std::shared_ptr<ReplicatedExtension> extension);
  std::shared_ptr<Manager> manager();
  const Domain& domain() const { return domain_; }
  // Told of every path whose item the replica learnt is changed or gone, so what the kernel keeps of it is
  // dropped. Called with the replica's lock held: it may only take note.
  void onChanged(std::function<void(const std::string& path)> changed);

  std::expected<ReplicaAttributes, Errno> attributes(const std::string& path);
  // What an open file is, by its handle: the item it names, or what the handle holds once the item is gone.
  std::expected<ReplicaAttributes, Errno> attributesOf(std::uint64_t handle);
  std::expected<std::vector<std::pair<std::string, ReplicaAttributes>>, Errno> list(const std::string& path);
  // A file opened for reading only is served as its bytes arrive.
  std::expected<std::uint64_t, Errno> open(const std::string& path, int flags);
  std::expected<std::uint64_t, Errno> create(const std::string& path);
  std::expected<std::size_t, Errno> read(std::uint64_t handle, char* buffer, std::size_t size, off_t offset);
  std::expected<std::size_t, Errno> write(std::uint64_t handle, const char* buffer, std::size_t size,
                                          off_t offset);
  // The same without a copy through this process: the descriptor holding the bytes of a read, once they
  // are there (valid until the handle is released), and the staging file's descriptor around a write that
  // the caller makes itself.
  std::expected<int, Errno> readable(std::uint64_t handle, off_t offset, std::size_t size);
  std::expected<int, Errno> beginWrite(std::uint64_t handle);
  void endWrite(std::uint64_t handle, off_t offset, std::size_t written);
  Errno truncate(const std::string& path, off_t size, std::optional<std::uint64_t> handle);
  // Uploads what was written through the handle; on failure the staging file is kept under unsent/.
  Errno flush(std::uint64_t handle);
  // Makes what was written through the handle durable on this disk.
  Errno fsync(std::uint64_t handle);
  void release(std::uint64_t handle);
  Errno makeDirectory(const std::string& path);
  Errno unlink(const std::string& path);
  Errno removeDirectory(const std::string& path);
  Errno rename(const std::string& from, const std::string& to, unsigned flags);
  // Removes the name of a file that is still open, which stays reachable under `hidden` on this computer
  // alone until its last descriptor is closed.
  Errno hide(const std::string& path, const std::string& hidden);

  // Asks the working set for changes since the last answer and applies them.
  void syncWorkingSet();
  // The files kept after failed uploads.
  std::filesystem::path unsentFolder() const { return options_.stateFolder / "unsent"; }
  ContentCache& cache() { return cache_; }

  // One item as the replica knows it.
  struct ItemState {
    ItemIdentifier id;
    std::string name;
    bool isDir = false;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point mtime{};
    ItemVersion version;
    bool listed = false;   // children known
    bool pending = false;  // created here, not yet on the host
    std::optional<SyncAnchor> anchor;
    // The local change this item last had; what an enumeration that began before it reports is older.
    std::uint64_t localChange = 0;
  };
  // Materialized items (listed folders, cached files) and the log of their changes, for the extension.
  struct MaterializedView {
    std::vector<ItemState> items;
    std::uint64_t generation = 0;
  };
  MaterializedView materializedItems();
  // Changes since `generation`: updated items and deleted identifiers; none when the log no longer reaches
  // back.
  std::optional<std::pair<std::vector<ItemState>, std::vector<ItemIdentifier>>> materializedChanges(
      std::uint64_t generation, std::uint64_t& reached);
  const std::string& anchorNonce() const { return nonce_; }

 private:
  // A folder's children are the nodes whose path is the folder's joined with one more name: the tree is
  // the map's order, so no name or path is held twice.
  using Node = ReplicaNode;
  using NodeMap = std::map<std::string, Node>;
  // One file open on this computer, shared by every descriptor on it as on a local disk: once anything may
  // write it, every descriptor reads and writes the one staging file, and the last writer's close uploads.
  struct OpenFile {
    std::string path;
    ItemIdentifier id;  // empty while it is new, or moved with its folder and not looked up since
    ItemVersion baseVersion;
    int fd = -1;  // the staging file; -1 while it is only read
    bool dirty = false;
    bool isNew = false;
    bool removed = false;          // its name was removed or replaced while open: nothing is sent
    bool sharedWithCache = false;  // the staging file is also the cached copy of what was uploaded
    // The staging file names the item it was written for, so a restart keeps what was written: in an
    // attribute of its own, or where the file system has none, in staging/<file>.path.
    bool recorded = false;
    bool recordedAside = false;
    std::uint64_t writes = 0;          // changes made to it
    std::uint64_t tried = UINT64_MAX;  // changes the last upload was tried with (none yet)
    bool uploading = false;            // one upload at a time, each over the version the last one made
    int handles = 0;
    int writers = 0;
    std::filesystem::path staging;
    std::filesystem::path keptAs;            // the unsent/ copy made of this staging file, if any
    std::shared_ptr<StreamedUpload> stream;  // its upload, under way while it is written from empty
  };
  struct Handle {
    std::shared_ptr<OpenFile> file;
    bool writable = false;
    bool closing = false;  // a descriptor of it was closed, and nothing was written through it since
    int fd = -1;           // a reader's cached copy, while nothing writes the file
    std::shared_ptr<Download> download;  // a reader's file whose bytes are still arriving
  };

  // Starts a call into the extension and waits for its completion without holding the replica's lock.
  // `start` returns the call's progress (or none); the wait ends when the file operation is interrupted
  // (EINTR) or the call went `stallLimit` without progress (ETIMEDOUT), cancelling it either way.
  template <typename R>
  std::optional<R> wait(const std::function<std::shared_ptr<Progress>(std::function<void(R)>)>& start,
                        Errno& failure);
  bool interrupted() const { return options_.interrupted && options_.interrupted(); }

  std::expected<void, Errno> ensureListed(const std::string& folder);
  std::expected<ItemState, Errno> resolve(const std::string& path);
  // Applies what an enumeration that began at local change `since` reported; what changed here after that
  // moment is newer and stays.
  void upsertLocked(const Item& item, std::uint64_t since);
  void removeLocked(const std::string& path);
  void removeReportedLocked(const std::string& path, std::uint64_t since);
  // Whether a file open at `path` holds writes the host does not have yet.
  bool unsentHereLocked(const std::string& path) const;
  // Notes an item removed here by the local change `change`; answers that change.
  std::uint64_t noteRemovedHereLocked(const ItemIdentifier& id);
  void noteMaterializedLocked(const ItemIdentifier& id, bool deleted);
  // The item at `path` as the replica knows it; the node must be there.
  ItemState stateLocked(const std::string& path) const;
  std::uint64_t markChangedLocked(const std::string& path);
  std::optional<std::string> pathOfLocked(const ItemIdentifier& id) const;
  // Notes that the item `id` is at `path`.
  void indexLocked(const ItemIdentifier& id, const std::string& path);
  // The nodes right below `folder`, in name order; what lies deeper is skipped, not walked.
  std::vector<NodeMap::iterator> childrenLocked(const std::string& folder);
  bool hasChildrenLocked(const std::string& folder) const;
  // Forgets everything below `path`, keeping the node itself.
  void removeBelowLocked(const std::string& path);
  NodeMap::iterator dropLocked(NodeMap::iterator it);
  Errno enumerateFolder(const std::string& folder, bool changesOnly);

  std::shared_ptr<Download> joinDownload(const ItemState& node);
  void startFetch(const std::shared_ptr<Download>& download);
  void fetched(const std::shared_ptr<Download>& download,
               std::expected<FetchedContents, FileProviderError> result);
  Errno awaitBytes(Download& download, std::uint64_t until);
  void leaveDownload(const std::shared_ptr<Download>& download);

  // Starts the upload of a file opened for writing from empty, as far as the limit on such uploads allows.
  void startStream(const std::shared_ptr<OpenFile>& file, const ItemTemplate& itemTemplate,
                   const std::optional<ItemIdentifier>& identifier, const ItemVersion& baseVersion);
  void giveUpStreamLocked(OpenFile& file);
  // Gives up the streams of the open files at `path` and below it, and waits until each upload given up
  // there has ended: a server may still store what it got of one, and that has to happen (and what is ours
  // of it be removed) before the name changes, goes or is made again.
  // Without `giveUp`, only waits for those given up already.
  void settleStreams(const std::string& path, bool giveUp = true);
  // Ends the stream at what was written and waits for the host's answer: the item when it took the file,
  // none when the upload at close has to send it after all, or none with `failure` set.
  std::optional<ItemPointer> finishStream(const std::shared_ptr<OpenFile>& file, Errno& failure);
  void markDirtyLocked(OpenFile& file);
  // What was written to it is no longer kept after a restart.
  void forgetRecordLocked(OpenFile& file);
  Errno keepUnsent(OpenFile& file);
  // Uploads the file as the last writer leaves it, after the upload of it under way, if any.
  Errno upload(const std::shared_ptr<OpenFile>& file);
  Errno uploadNow(const std::shared_ptr<OpenFile>& file);
  // After a failed upload the item shows the host's version again, whole, not what failed to replace it.
  void showHostVersion(const std::shared_ptr<OpenFile>& file);
  // The open file at `path`, made when none is.
  std::shared_ptr<OpenFile> openFileLocked(const std::string& path);
  // Where open files are once the item at `from` is at `to`; those under a moved folder learn their new
  // identifier when they are next sent.
  void moveOpenFilesLocked(const std::string& from, const std::string& to, const ItemIdentifier& id);
  // Open files at `path` (and below it) lose their name: what is written to them is not sent.
  void dropOpenFilesLocked(const std::string& path);
  void recoverStaging();
  Errno deleteOnHost(const ItemState& node, const std::string& path);
  // Renames a file created here that the host does not have yet, over `replaced` when an item is there.
  Errno renameUnsent(const std::string& from, const std::string& to,
                     const std::optional<ItemState>& replaced);

  const Domain domain_;
  Options options_;
  ContentCache cache_;
  std::shared_ptr<ReplicatedExtension> extension_;
  std::shared_ptr<Manager> manager_;
  std::string nonce_;

  std::mutex lock_;
  std::function<void(const std::string&)> changed_;
  NodeMap nodes_;
  // Where the items are that are not named by their own path (most are, and are found in nodes_ by it).
  std::unordered_map<ItemIdentifier, std::string> byId_;
  std::map<std::uint64_t, Handle> handles_;
  std::map<std::string, std::shared_ptr<OpenFile>> openFiles_;  // by path
  // Streams given up whose upload may not have ended, by the path they went to.
  std::multimap<std::string, std::shared_ptr<StreamedUpload>> givenUp_;
  std::condition_variable uploaded_;  // an open file's upload ended
  std::map<ItemIdentifier, std::shared_ptr<Download>> downloads_;
  std::uint64_t nextHandle_ = 1;
  // Each holds one of the client's few connections for as long as its file is open.
  static constexpr int kMaxStreams = 2;
  int streams_ = 0;
  std::uint64_t localChanges_ = 0;
  // Items removed here, by the local change that removed them: a report that began before it may still
  // show them. The oldest go first; a report is not that many local changes old.
  std::unordered_map<ItemIdentifier, std::uint64_t> removedHere_;
  std::deque<std::pair<std::uint64_t, ItemIdentifier>> removedOrder_;
  std::optional<SyncAnchor> workingSetAnchor_;
  std::mutex syncLock_;
  std::uint64_t generation_ = 0;
  std::uint64_t logStart_ = 0;
  std::vector<std::tuple<std::uint64_t, ItemIdentifier, bool>> log_;  // generation, item, deleted
};

// errno for an error the extension gave.
int errnoOf(const FileProviderError& error);

}  // namespace quarro::platform::fileprovider
