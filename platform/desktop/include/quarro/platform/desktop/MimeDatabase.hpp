// Content types of file names from the shared MIME-info database (the "globs2" files under the XDG data
// folders), as the file manager and the file chooser see them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::platform::desktop {

inline constexpr std::string_view kFolderContentType = "inode/directory";
inline constexpr std::string_view kUnknownContentType = "application/octet-stream";

class MimeDatabase {
 public:
  // Reads "<folder>/mime/globs2" of each folder, the most important first; missing files are skipped.
  static MimeDatabase load(const std::vector<std::filesystem::path>& dataFolders);
  // $XDG_DATA_HOME (or ~/.local/share), then each folder of $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
  static std::vector<std::filesystem::path> xdgDataFolders();
  // The database of this system, loaded once on first use; safe from any thread.
  static const MimeDatabase& system();

  // The type of a file with this name (its last path component counts), or kUnknownContentType.
  std::string contentType(std::string_view fileName) const;
  // kFolderContentType for a folder, else the type of its name.
  std::string contentType(std::string_view name, bool isFolder) const;
  // The patterns that give `type` ("*.png"), for choosers that filter by pattern.
  std::vector<std::string> patterns(std::string_view type) const;

  bool empty() const { return globs_.empty(); }

  struct Glob {
    int weight;
    std::string type;
    std::string pattern;
    bool caseSensitive;
  };

 private:
  std::vector<Glob> globs_;  // in the order read
};

}  // namespace quarro::platform::desktop
