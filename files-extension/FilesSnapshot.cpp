// Version texts and the JSON form of a snapshot.
#include "FilesSnapshot.hpp"

#include <nlohmann/json.hpp>

namespace quarro::files {

std::map<std::string, std::string> FilesSnapshot::of(const std::vector<DavEntry>& listing) {
  std::map<std::string, std::string> out;
  for (const auto& e : listing) {
    if (!e.version.empty()) {
      out[e.name] = e.version;
      continue;
    }
    if (!e.etag.empty()) {
      out[e.name] = e.etag;
      continue;
    }
    const long long seconds =
        e.mtime ? std::chrono::duration_cast<std::chrono::seconds>(e.mtime->time_since_epoch()).count() : 0;
    out[e.name] =
        std::string(e.isDir ? "d" : "f") + "-" + std::to_string(e.size) + "-" + std::to_string(seconds);
  }
  return out;
}

std::string FilesSnapshot::encode() const {
  // What dump() of the whole object gives (keys in order, strings escaped by the library), without a tree
  // that would hold a large folder's names and versions once more.
  std::string out = "{\"generation\":" + std::to_string(generation);
  if (path) out += ",\"path\":" + nlohmann::json(*path).dump();
  out += ",\"versions\":{";
  bool first = true;
  for (const auto& [name, version] : versions) {
    if (!first) out += ',';
    first = false;
    out += nlohmann::json(name).dump();
    out += ':';
    out += nlohmann::json(version).dump();
  }
  out += "}}";
  return out;
}

namespace {

// Reads a snapshot's JSON as it goes, straight into the map: the library's tree of a large folder would
// hold its names and versions twice more. Each of the three members found again replaces what came before,
// as in the tree; any other member is skipped whatever it holds.
class SnapshotReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Member { other, versions, generation, path };
  enum class Found { missing, good, bad };

  explicit SnapshotReader(bool withVersions) : withVersions_(withVersions) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t n) override {
    if (depth_ == 1 && member_ == Member::generation) {
      generation_ = Found::good;
      snapshot_.generation = n;
      return true;
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && member_ == Member::path) {
      path_ = Found::good;
      snapshot_.path = std::move(s);
      return true;
    }
    if (depth_ == 2 && member_ == Member::versions && versions_ == Found::good) {
      if (withVersions_) snapshot_.versions.insert_or_assign(std::move(name_), std::move(s));
      return true;
    }
    return scalar();
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 || (depth_ == 1 && member_ == Member::versions)) {
      if (depth_ == 1) versions_ = Found::good;
      ++depth_;
      return true;
    }
    return container();
  }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;
    return container();
  }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      member_ = k == "versions"     ? Member::versions
                : k == "generation" ? Member::generation
                : k == "path"       ? Member::path
                                    : Member::other;
      // Bad until a value of the right kind arrives.
      if (member_ == Member::versions) {
        versions_ = Found::bad;
        snapshot_.versions.clear();
      }
      if (member_ == Member::generation) generation_ = Found::bad;
      if (member_ == Member::path) path_ = Found::bad;
    } else if (depth_ == 2 && member_ == Member::versions) {
      name_ = std::move(k);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<FilesSnapshot> result() && {
    if (versions_ != Found::good || generation_ != Found::good || path_ == Found::bad) return std::nullopt;
    return std::move(snapshot_);
  }

 private:
  // A value other than the one looked for: the document is no object, or a version is not a string.
  bool scalar() {
    if (depth_ == 0) return false;
    if (depth_ == 2 && member_ == Member::versions) versions_ = Found::bad;
    return true;
  }
  bool container() {
    if (!scalar()) return false;
    ++depth_;
    return true;
  }

  const bool withVersions_;
  int depth_ = 0;
  Member member_ = Member::other;
  Found versions_ = Found::missing, generation_ = Found::missing, path_ = Found::missing;
  std::string name_;
  FilesSnapshot snapshot_;
};

}  // namespace

std::optional<FilesSnapshot> FilesSnapshot::decode(const std::string& json, bool withVersions) {
  SnapshotReader reader(withVersions);
  if (!nlohmann::json::sax_parse(json, &reader)) return std::nullopt;
  return std::move(reader).result();
}

std::vector<std::uint8_t> generationAnchor(std::uint64_t generation) {
  const std::string digits = std::to_string(generation);
  return {digits.begin(), digits.end()};
}

}  // namespace quarro::files
