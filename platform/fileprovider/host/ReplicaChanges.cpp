// Folders, removals and renames, each sent to the host before the replica shows it.
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "DomainReplica.hpp"
#include "ExtensionCalls.hpp"
#include "HostLog.hpp"
#include "ReplicaPaths.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"

namespace quarro::platform::fileprovider {

using replicapath::nameOf;
using replicapath::parentOf;

DomainReplica::Errno DomainReplica::makeDirectory(const std::string& path) {
  const std::string name = nameOf(path);
  if (replicapath::unusableName(name)) return EINVAL;
  if (name.size() > kMaxNameBytes) return ENAMETOOLONG;
  auto parent = resolve(parentOf(path));
  if (!parent) return parent.error();
  if (auto listed = ensureListed(parentOf(path)); !listed) return listed.error();
  {
    std::lock_guard guard(lock_);
    if (nodes_.contains(path)) return EEXIST;
  }
  Errno failure = 0;
  auto result = wait<std::expected<ItemPointer, FileProviderError>>(
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        return extension_->createItem({parent->id, name, std::string(contentType::kFolder)}, std::nullopt, 0,
                                      std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) {
    // The host refuses a folder that is there already; someone may have made it since the listing.
    if (enumerateFolder(parentOf(path), true) == 0) {
      std::lock_guard guard(lock_);
      if (nodes_.contains(path)) return EEXIST;
    }
    return errnoOf(result->error());
  }
  {
    std::lock_guard guard(lock_);
    upsertLocked(***result, UINT64_MAX);
    markChangedLocked(path);
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

DomainReplica::Errno DomainReplica::deleteOnHost(const ItemState& node, const std::string& path) {
  Errno failure = 0;
  auto result = wait<std::expected<void, FileProviderError>>(
      [&](std::function<void(std::expected<void, FileProviderError>)> done) {
        return extension_->deleteItem(node.id, node.version, std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) {
    if (result->error().isFileProvider(FileProviderError::cannotSynchronize)) {
      hostLog().warning("{} changed on the host since it was read; not removed", path);
      if (options_.requestSync) options_.requestSync();
    }
    return errnoOf(result->error());
  }
  {
    std::lock_guard guard(lock_);
    removeLocked(path);
    dropOpenFilesLocked(path);
    noteRemovedHereLocked(node.id);
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

void DomainReplica::dropOpenFilesLocked(const std::string& path) {
  const std::string below = path + "/";
  for (auto it = openFiles_.lower_bound(path); it != openFiles_.end();) {
    if (it->first != path && !it->first.starts_with(below)) {
      if (it->first > below) break;
      ++it;
      continue;
    }
    OpenFile& file = *it->second;
    file.removed = true;
    giveUpStreamLocked(file);
    file.path.clear();  // the name may soon be another file's
    // What is written to it from now on goes nowhere, after a crash too.
    forgetRecordLocked(file);
    it = openFiles_.erase(it);
  }
}

void DomainReplica::moveOpenFilesLocked(const std::string& from, const std::string& to,
                                        const ItemIdentifier& id) {
  const std::string below = from + "/";
  std::vector<std::shared_ptr<OpenFile>> moved;
  for (auto it = openFiles_.lower_bound(from); it != openFiles_.end();) {
    if (it->first != from && !it->first.starts_with(below)) {
      if (it->first > below) break;
      ++it;
      continue;
    }
    moved.push_back(it->second);
    it = openFiles_.erase(it);
  }
  for (const auto& file : moved) {
    // An upload under way is to the old name.
    giveUpStreamLocked(*file);
    const bool self = file->path == from;
    file->path = to + file->path.substr(from.size());
    // Identifiers follow paths on the host: one below a moved folder is looked up when it is sent.
    if (!file->isNew) file->id = self ? id : ItemIdentifier{};
    if (file->recorded) {
      file->recorded = false;
      markDirtyLocked(*file);
    }
    openFiles_[file->path] = file;
  }
}

DomainReplica::Errno DomainReplica::unlink(const std::string& path) {
  auto node = resolve(path);
  if (!node) return node.error();
  if (node->isDir) return EISDIR;
  settleStreams(path);
  if (node->pending) {
    // Never sent: removing it is only a local matter, and its open descriptors keep what they wrote.
    std::lock_guard guard(lock_);
    removeLocked(path);
    dropOpenFilesLocked(path);
    ++localChanges_;
    return 0;
  }
  return deleteOnHost(*node, path);
}

DomainReplica::Errno DomainReplica::hide(const std::string& path, const std::string& hidden) {
  auto node = resolve(path);
  if (!node) return node.error();
  if (node->isDir) return EISDIR;
  settleStreams(path);
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard guard(lock_);
    if (auto it = openFiles_.find(path); it != openFiles_.end()) file = it->second;
  }
  if (!node->pending) {
    // libfuse hides a file that a rename replaces the same way, and a rename replaces only the version
    // this replica saw, and the one its descriptors opened even when the replica learnt of a newer one
    // meanwhile: a newer one on the host stays. Without a look at the host nothing is removed. The look is
    // at the item alone: a listing of its folder can fail while another file there is being sent (rclone
    // answers it broken after 5 s).
    std::uint64_t since = 0;
    {
      std::lock_guard guard(lock_);
      since = localChanges_;
    }
    Errno failure = 0;
    auto looked = wait<std::expected<ItemPointer, FileProviderError>>(
        [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
          return extension_->item(node->id, std::move(done));
        },
        failure);
    if (looked && !*looked && !looked->error().isFileProvider(FileProviderError::noSuchItem))
      failure = errnoOf(looked->error());
    if (failure != 0) {
      hostLog().warning("{} could not be looked at on the host ({}); not removed", path,
                        std::strerror(failure));
      return failure;
    }
    std::lock_guard guard(lock_);
    // Gone from the host already, it has no version left to keep.
    const bool newer = *looked && (**looked)->itemVersion() != node->version;
    if (*looked) upsertLocked(***looked, since);
    const bool openedOlder = file && file->id == node->id && !file->baseVersion.contentVersion.empty() &&
                             file->baseVersion != node->version;
    if (openedOlder || newer) {
      hostLog().warning("{} changed on the host since it was read; not removed", path);
      return EIO;
    }
  }
  if (!node->pending) {
    if (const Errno e = deleteOnHost(*node, path); e != 0) return e;
  }
  std::lock_guard guard(lock_);
  removeLocked(path);
  dropOpenFilesLocked(path);
  ++localChanges_;
  // Only this computer's open descriptors reach it now, under the name the mount gave it.
  Node kept;
  kept.pending = true;
  kept.size = node->size;
  kept.mtime = node->mtime;
  nodes_[hidden] = kept;
  if (file) {
    file->path = hidden;
    openFiles_[hidden] = file;
  }
  return 0;
}

DomainReplica::Errno DomainReplica::removeDirectory(const std::string& path) {
  if (path == "/") return EBUSY;
  auto node = resolve(path);
  if (!node) return node.error();
  if (!node->isDir) return ENOTDIR;
  // The host deletes a folder with everything in it; rmdir must not, so look at the folder as it is now.
  if (const Errno e = enumerateFolder(path, node->listed); e != 0) return e;
  {
    std::lock_guard guard(lock_);
    if (hasChildrenLocked(path)) return ENOTEMPTY;
  }
  return deleteOnHost(*node, path);
}

DomainReplica::Errno DomainReplica::rename(const std::string& from, const std::string& to, unsigned flags) {
  if (flags & RENAME_EXCHANGE) return EINVAL;
  if (from == "/" || to == "/") return EBUSY;
  const std::string name = nameOf(to);
  if (replicapath::unusableName(name)) return EINVAL;
  if (name.size() > kMaxNameBytes) return ENAMETOOLONG;
  if (to.starts_with(from + "/")) return EINVAL;
  auto source = resolve(from);
  if (!source) return source.error();
  auto parent = resolve(parentOf(to));
  if (!parent) return parent.error();
  if (!parent->isDir) return ENOTDIR;
  if (from == to) return 0;
  // A rename over an item replaces it only as this replica last saw it; the host refuses when it changed.
  std::optional<ItemVersion> replacing;
  std::optional<ItemState> replaced;
  if (auto target = resolve(to); target) {
    if (flags & RENAME_NOREPLACE) return EEXIST;
    if (target->isDir && !source->isDir) return EISDIR;
    if (!target->isDir && source->isDir) return ENOTDIR;
    if (target->isDir) {
      if (const Errno e = enumerateFolder(to, target->listed); e != 0) return e;
      std::lock_guard guard(lock_);
      if (hasChildrenLocked(to)) return ENOTEMPTY;
      replacing = nodes_[to].version();
    } else if (!target->pending) {
      replacing = target->version;
    }
    replaced = *target;
  } else if (target.error() != ENOENT) {
    return target.error();
  }
  settleStreams(from);
  settleStreams(to);
  if (source->pending) return renameUnsent(from, to, replaced);
  Errno failure = 0;
  auto result = wait<std::expected<ItemPointer, FileProviderError>>(
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        ItemTemplate moved{parent->id, name, std::nullopt};
        moved.replacing = replacing;
        return extension_->modifyItem(source->id, moved, source->version,
                                      field::filename | field::parentItemIdentifier, std::nullopt,
                                      std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) {
    if (result->error().isFileProvider(FileProviderError::cannotSynchronize)) {
      hostLog().warning("{} changed on the host since it was read; not replaced by {}, which stays as it is",
                        to, from);
      if (options_.requestSync) options_.requestSync();
    } else if (result->error().isFileProvider(FileProviderError::filenameCollision)) {
      hostLog().warning("{} appeared on the host meanwhile; not replaced by {}", to, from);
      if (options_.requestSync) options_.requestSync();
    }
    return errnoOf(result->error());
  }
  {
    std::lock_guard guard(lock_);
    // Files created here and not sent yet move with their folder.
    const std::string below = from + "/";
    std::vector<std::pair<std::string, Node>> unsent;
    for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below); ++it) {
      if (!it->second.pending) continue;
      unsent.emplace_back(to + it->first.substr(from.size()), it->second);
      unsent.back().second.movedFrom(it->first);
    }
    removeLocked(from);
    removeLocked(to);
    dropOpenFilesLocked(to);
    upsertLocked(***result, UINT64_MAX);
    for (auto& [path, node] : unsent) {
      if (!nodes_.contains(parentOf(path))) continue;
      nodes_[path] = std::move(node);
    }
    markChangedLocked(to);
    ++localChanges_;
    // Open files follow the item to its new name.
    moveOpenFilesLocked(from, to, (**result)->itemIdentifier());
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

DomainReplica::Errno DomainReplica::renameUnsent(const std::string& from, const std::string& to,
                                                 const std::optional<ItemState>& replaced) {
  std::lock_guard guard(lock_);
  auto it = nodes_.find(from);
  auto open = openFiles_.find(from);
  if (it == nodes_.end() || !it->second.pending || open == openFiles_.end()) return ENOENT;
  const std::shared_ptr<OpenFile> file = open->second;
  Node node = std::move(it->second);
  removeLocked(from);
  if (replaced && !replaced->pending) {
    // It takes the place of the item there, which its upload replaces only at the version seen now.
    file->isNew = false;
    file->id = replaced->id;
    file->baseVersion = replaced->version;
    node.setId(replaced->id, to);
    node.setVersion(replaced->version);
  } else {
    node.movedFrom(from);
  }
  removeLocked(to);
  dropOpenFilesLocked(to);
  if (node.known()) indexLocked(node.id(to), to);
  nodes_[to] = std::move(node);
  markChangedLocked(to);
  ++localChanges_;
  moveOpenFilesLocked(from, to, file->id);
  return 0;
}

}  // namespace quarro::platform::fileprovider
