// Version texts and the JSON form of a snapshot.
#include "FilesSnapshot.hpp"

#include <nlohmann/json.hpp>

namespace quarro::files {

std::map<std::string, std::string> FilesSnapshot::of(const std::vector<DavEntry>& listing) {
  std::map<std::string, std::string> out;
  for (const auto& e : listing) {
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

std::optional<FilesSnapshot> FilesSnapshot::decode(const std::string& json) {
  const auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto versions = j.find("versions");
  const auto generation = j.find("generation");
  if (versions == j.end() || !versions->is_object() || generation == j.end() ||
      !generation->is_number_unsigned()) {
    return std::nullopt;
  }
  FilesSnapshot s;
  for (const auto& [name, version] : versions->items()) {
    if (!version.is_string()) return std::nullopt;
    s.versions[name] = version.get<std::string>();
  }
  s.generation = generation->get<std::uint64_t>();
  if (const auto p = j.find("path"); p != j.end()) {
    if (!p->is_string()) return std::nullopt;
    s.path = p->get<std::string>();
  }
  return s;
}

std::vector<std::uint8_t> generationAnchor(std::uint64_t generation) {
  const std::string digits = std::to_string(generation);
  return {digits.begin(), digits.end()};
}

}  // namespace quarro::files
