// Folders, removals and renames, each sent to the host before the replica shows it.
#include <linux/fs.h>

#include <cerrno>
#include <cstdio>

#include "DomainReplica.hpp"
#include "ExtensionCalls.hpp"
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
  if (!*result) return errnoOf(result->error());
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
  if (!*result) return errnoOf(result->error());
  {
    std::lock_guard guard(lock_);
    removeLocked(path);
    ++localChanges_;
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

DomainReplica::Errno DomainReplica::unlink(const std::string& path) {
  auto node = resolve(path);
  if (!node) return node.error();
  if (node->isDir) return EISDIR;
  if (node->pending) return EBUSY;
  return deleteOnHost(*node, path);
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
    if (!nodes_[path].children.empty()) return ENOTEMPTY;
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
  if (source->pending) return EBUSY;
  auto parent = resolve(parentOf(to));
  if (!parent) return parent.error();
  if (!parent->isDir) return ENOTDIR;
  if (from == to) return 0;
  // A rename over an item replaces it only as this replica last saw it; the host refuses when it changed.
  std::optional<ItemVersion> replacing;
  if (auto target = resolve(to); target) {
    if (flags & RENAME_NOREPLACE) return EEXIST;
    if (target->pending) return EBUSY;
    if (target->isDir && !source->isDir) return EISDIR;
    if (!target->isDir && source->isDir) return ENOTDIR;
    if (target->isDir) {
      if (const Errno e = enumerateFolder(to, target->listed); e != 0) return e;
      std::lock_guard guard(lock_);
      if (!nodes_[to].children.empty()) return ENOTEMPTY;
      replacing = nodes_[to].version;
    } else {
      replacing = target->version;
    }
  } else if (target.error() != ENOENT) {
    return target.error();
  }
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
      std::fprintf(stderr,
                   "quarro-files-host: %s changed on the host since it was read; not replaced by %s, which "
                   "stays as it is\n",
                   to.c_str(), from.c_str());
      if (options_.requestSync) options_.requestSync();
    } else if (result->error().isFileProvider(FileProviderError::filenameCollision)) {
      std::fprintf(stderr, "quarro-files-host: %s appeared on the host meanwhile; not replaced by %s\n",
                   to.c_str(), from.c_str());
      if (options_.requestSync) options_.requestSync();
    }
    return errnoOf(result->error());
  }
  {
    std::lock_guard guard(lock_);
    removeLocked(from);
    removeLocked(to);
    upsertLocked(***result, UINT64_MAX);
    markChangedLocked(to);
    ++localChanges_;
    // Open files follow the item to its new name.
    for (auto& [number, handle] : handles_) {
      if (handle.path == from) {
        handle.path = to;
        handle.id = (**result)->itemIdentifier();
      } else if (handle.path.starts_with(from + "/")) {
        handle.path = to + handle.path.substr(from.size());
        handle.id = ItemIdentifier{};  // unknown until the folder is listed again
      }
    }
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

}  // namespace quarro::platform::fileprovider
