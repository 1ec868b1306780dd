// A small reader of shared-mime-info's globs2 files ("weight:type:glob[:flags]"), loaded once.
#include "quarro/platform/fileprovider/ContentType.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace quarro::platform::fileprovider::contentType {

namespace fs = std::filesystem;

namespace {

struct Glob {
  int weight = 50;
  std::string type;
  std::string pattern;
  bool caseSensitive = false;
};

struct Table {
  std::mutex lock;
  std::vector<fs::path> files;
  bool loaded = false;
  std::vector<Glob> globs;
};

Table& table() {
  static Table t;
  return t;
}

std::vector<fs::path> defaultFiles() {
  std::vector<fs::path> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) {
    out.push_back(fs::path(dataHome) / "mime" / "globs2");
  } else if (home && *home) {
    out.push_back(fs::path(home) / ".local" / "share" / "mime" / "globs2");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty()) out.push_back(fs::path(dir) / "mime" / "globs2");
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

void load(Table& t) {
  for (const auto& file : t.files.empty() ? defaultFiles() : t.files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> parts;
      std::stringstream fields(line);
      for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
      if (parts.size() < 3 || parts[1].empty() || parts[2].empty()) continue;
      Glob g;
      g.weight = std::atoi(parts[0].c_str());
      g.type = parts[1];
      g.pattern = parts[2];
      g.caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string::npos;
      if (!g.caseSensitive) g.pattern = lower(g.pattern);
      t.globs.push_back(std::move(g));
    }
  }
  t.loaded = true;
}

}  // namespace

std::string pathExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return {};
  return std::string(fileName.substr(dot + 1));
}

std::string forExtension(std::string_view extension) {
  if (extension.empty()) return kData;
  const std::string name = "x." + std::string(extension);
  const std::string folded = lower(name);
  Table& t = table();
  std::lock_guard guard(t.lock);
  if (!t.loaded) load(t);
  const Glob* best = nullptr;
  for (const auto& g : t.globs) {
    // Only globs that name an extension count: the type is the extension's, not the whole name's.
    if (g.pattern.size() < 3 || g.pattern[0] != '*' || g.pattern[1] != '.') continue;
    const std::string& subject = g.caseSensitive ? name : folded;
    if (::fnmatch(g.pattern.c_str(), subject.c_str(), 0) != 0) continue;
    if (!best || g.weight > best->weight ||
        (g.weight == best->weight && g.pattern.size() > best->pattern.size())) {
      best = &g;
    }
  }
  return best ? best->type : kData;
}

std::string forFileName(std::string_view fileName) {
  return forExtension(pathExtension(fileName));
}

void setGlobFiles(std::vector<fs::path> files) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  t.files = std::move(files);
  t.globs.clear();
  t.loaded = false;
}

}  // namespace quarro::platform::fileprovider::contentType
