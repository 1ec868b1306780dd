/*
 * Turns a choice in the desktop's file chooser into the bytes and content type of a photo. The
 * picker awaits the dialog, has the file read on the queue and then derives the type, and an empty
 * result from either of the first two steps ends it with nothing.
 */
#include "settings/AvatarPicker.hpp"

#include <fstream>
#include <system_error>

namespace quarro::app {

using platform::desktop::OpenPanelOptions;

OpenPanelOptions AvatarPicker::panelOptions() {
  return OpenPanelOptions{.title = "Choose a profile photo",
                          .allowedContentTypes = {"image/png", "image/jpeg"},
                          .filterName = "PNG and JPEG images",
                          .allowsMultipleSelection = false,
                          .choosesFolders = false};
}

auto AvatarPicker::pickImage(platform::desktop::FileDialog& dialog,
                             platform::dispatch::ConcurrentQueue& files)
    -> platform::dispatch::Async<std::optional<Picked>> {
  auto chosen = co_await dialog.chooseFiles(panelOptions());
  if (!chosen || chosen->empty()) co_return std::nullopt;
  auto file = chosen->front();
  // Named first: g++ 12 mishandles a temporary that lives across a co_await.
  auto reading = [file] { return read(file); };
  auto bytes = co_await files.run(std::move(reading));
  if (!bytes) co_return std::nullopt;
  // Must come before the return, which moves the bytes away.
  auto type = contentType(*bytes, file);
  co_return Picked{std::move(*bytes), std::move(type)};
}

std::optional<std::string> AvatarPicker::read(const std::filesystem::path& file) {
  // Only a plain file: a pipe or a device could block the main thread or never end.
  std::error_code ec;
  // The error code overload makes a missing file answer false instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The spare byte marks an oversized file: one of 3,000,000 bytes yields 2,097,153, which is
  // above the limit, while one of exactly 2,097,152 is not.
  std::string bytes(maximumBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is normal here, so only the
  // bad bit counts as a failure.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string AvatarPicker::contentType(std::string_view bytes, const std::filesystem::path& file) {
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("\xFF\xD8")) return "image/jpeg";
  auto extension = file.extension().string();
  // Drops the dot: "me.PNG" gives ".PNG", then "PNG", then "png".
  if (!extension.empty()) extension.erase(0, 1);
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == "png" ? "image/png" : "image/jpeg";
}

}  // namespace quarro::app
