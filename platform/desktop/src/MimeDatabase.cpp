// Matching follows the database's own rules: a literal name beats any pattern, a match in the name's own
// case beats a case-folded one, then the highest weight and the longest pattern win; patterns match
// case-insensitively unless marked "cs". A "__NOGLOBS__" entry drops a type's patterns from less important
// folders.
#include "quarro/platform/desktop/MimeDatabase.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace quarro::platform::desktop {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isLiteral(const std::string& pattern) {
  return pattern.find_first_of("*?[") == std::string::npos;
}

bool globMatches(const std::string& pattern, const std::string& name) {
  return isLiteral(pattern) ? pattern == name : ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// How a pattern matched: exactly as written, or only once case was folded (never for "cs" patterns).
enum class Match { none, folded, exact };

Match matchOf(const MimeDatabase::Glob& glob, const std::string& name, const std::string& lowerName) {
  if (globMatches(glob.pattern, name)) return Match::exact;
  if (!glob.caseSensitive && globMatches(lower(glob.pattern), lowerName)) return Match::folded;
  return Match::none;
}

// One "weight:type:pattern[:flags]" line, or nothing for comments and lines that do not parse.
std::optional<MimeDatabase::Glob> parseLine(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  auto first = line.find(':');
  auto second = first == std::string::npos ? first : line.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  MimeDatabase::Glob glob{0, line.substr(first + 1, second - first - 1), line.substr(second + 1), false};
  char* end = nullptr;
  long weight = std::strtol(line.c_str(), &end, 10);
  if (end != line.c_str() + first || weight < 0 || weight > 100 || glob.type.empty()) return std::nullopt;
  glob.weight = static_cast<int>(weight);
  if (auto flags = glob.pattern.rfind(':'); flags != std::string::npos) {
    std::string list = glob.pattern.substr(flags + 1);
    glob.pattern.resize(flags);
    std::stringstream items(list);
    for (std::string flag; std::getline(items, flag, ',');) glob.caseSensitive |= flag == "cs";
  }
  if (glob.pattern.empty()) return std::nullopt;
  return glob;
}

}  // namespace

MimeDatabase MimeDatabase::load(const std::vector<std::filesystem::path>& dataFolders) {
  MimeDatabase database;
  std::set<std::string> blocked;  // types whose patterns a more important folder replaced
  for (const auto& folder : dataFolders) {
    std::ifstream in(folder / "mime" / "globs2");
    if (!in) continue;
    std::set<std::string> blockedHere;
    for (std::string line; std::getline(in, line);) {
      auto glob = parseLine(line);
      if (!glob || blocked.contains(glob->type)) continue;
      if (glob->pattern == "__NOGLOBS__") {
        blockedHere.insert(glob->type);
        continue;
      }
      database.globs_.push_back(std::move(*glob));
    }
    blocked.insert(blockedHere.begin(), blockedHere.end());
  }
  return database;
}

std::vector<std::filesystem::path> MimeDatabase::xdgDataFolders() {
  std::vector<std::filesystem::path> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome == '/') {
    folders.emplace_back(dataHome);
  } else if (home && *home) {
    folders.push_back(std::filesystem::path(home) / ".local" / "share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  for (std::string folder; std::getline(list, folder, ':');) {
    if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
  }
  return folders;
}

const MimeDatabase& MimeDatabase::system() {
  static const MimeDatabase database = load(xdgDataFolders());
  return database;
}

std::string MimeDatabase::contentType(std::string_view fileName) const {
  std::string name = std::filesystem::path(fileName).filename().string();
  if (name.empty()) return std::string(kUnknownContentType);
  std::string lowerName = lower(name);
  const Glob* best = nullptr;
  Match bestMatch = Match::none;
  // A literal name beats a pattern, a match as written beats one that needed case folding ("main.c" is C,
  // "main.C" C++), then weight, then the longer pattern.
  auto better = [](const Glob& candidate, Match candidateMatch, const Glob& current, Match currentMatch) {
    bool candidateLiteral = isLiteral(candidate.pattern), currentLiteral = isLiteral(current.pattern);
    if (candidateLiteral != currentLiteral) return candidateLiteral;
    if (candidateMatch != currentMatch) return candidateMatch == Match::exact;
    if (candidate.weight != current.weight) return candidate.weight > current.weight;
    return candidate.pattern.size() > current.pattern.size();
  };
  for (const auto& glob : globs_) {
    Match match = matchOf(glob, name, lowerName);
    if (match != Match::none && (!best || better(glob, match, *best, bestMatch))) {
      best = &glob;
      bestMatch = match;
    }
  }
  return best ? best->type : std::string(kUnknownContentType);
}

std::string MimeDatabase::contentType(std::string_view name, bool isFolder) const {
  return isFolder ? std::string(kFolderContentType) : contentType(name);
}

std::vector<std::string> MimeDatabase::patterns(std::string_view type) const {
  std::vector<std::string> found;
  for (const auto& glob : globs_) {
    if (glob.type == type && std::find(found.begin(), found.end(), glob.pattern) == found.end()) {
      found.push_back(glob.pattern);
    }
  }
  return found;
}

}  // namespace quarro::platform::desktop
