// Lines, events and the error tail of the tool's output.
#include "apps/TunnelOutput.hpp"

#include <nlohmann/json.hpp>
#include "quarro/platform/foundation/UnicodeText.hpp"
#include "quarro/platform/foundation/Utf8.hpp"

#include "models/TextTrim.hpp"

namespace quarro::app {

namespace {

using platform::foundation::UnicodeText;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length a lead byte announces; 0 for a byte that cannot start a character.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, and the four-byte
  // range ends at 0xF4 because higher leads would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// How many bytes at the end of `bytes` begin a character that is not complete yet.
std::size_t unfinishedTail(std::string_view bytes) {
  // Three bytes back is enough: the longest character has four bytes, and one with all four
  // present has nothing to wait for.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = sequenceLength(c);
    // With E2 82 at the end, the lead is found at back 2 and announces 3 bytes, so 2 are held;
    // once AC follows, back is 3 and nothing is held.
    return length > back ? back : 0;
  }
  return 0;
}

std::string textOf(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[at]));
    // The length test comes first because substr would quietly shorten a sequence cut off by the
    // end of the input.
    if (length > 0 && at + length <= bytes.size() &&
        platform::foundation::isValidUtf8(bytes.substr(at, length))) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      // Only one byte is skipped, so a valid character right after a broken lead survives: E2 41
      // becomes U+FFFD and then "A".
      ++at;
    }
  }
  return out;
}

std::optional<TunnelEvent> TunnelEvent::parse(std::string_view line) {
  const std::string trimmed = trimBlanks(line);
  if (!trimmed.starts_with('{')) return std::nullopt;
  // The false turns exceptions off, so malformed JSON comes back as a discarded value, tested
  // next, instead of throwing.
  auto object = nlohmann::json::parse(trimmed, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  auto event = object.find("event");
  if (event == object.end() || !event->is_string()) return std::nullopt;
  TunnelEvent out;
  out.event = event->get<std::string>();
  out.name = textOf(object, "name");
  out.download = textOf(object, "download");
  out.url = textOf(object, "url");
  out.error = textOf(object, "error");
  auto installing = object.find("installing");
  if (installing != object.end() && installing->is_string()) {
    auto name = object.find("name");
    // A text "name" wins over the text of "installing", which is used only when there is no such
    // name.
    out.installing =
        name != object.end() && name->is_string() ? name->get<std::string>() : installing->get<std::string>();
  }
  return out;
}

std::vector<std::string> LineReader::feed(std::string_view chunk) {
  buffer_.append(chunk);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
    // Decoding waits for the whole line, so a character split between two chunks is joined in
    // buffer_ first. Cutting at the line feed cannot split one, as that byte never occurs inside a
    // multi-byte character.
    lines.push_back(lossyUtf8(std::string_view(buffer_).substr(start, end - start)));
    start = end + 1;
  }
  buffer_.erase(0, start);
  return lines;
}

void TailBuffer::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  std::string joined = partial_ + std::string(bytes);
  // An empty chunk holds nothing back, so a character left incomplete in partial_ is then written
  // out as U+FFFD.
  const std::size_t waiting = bytes.empty() ? 0 : unfinishedTail(joined);  // the stream's end flushes
  partial_ = joined.substr(joined.size() - waiting);
  joined.resize(joined.size() - waiting);
  storage_ += lossyUtf8(joined);
  // The count covers the whole text, not just the new part, because an appended combining mark can
  // merge with the character before it. At 4100 characters the first 4 are cut.
  const std::size_t count = UnicodeText::graphemeCount(storage_);
  if (count > limit) storage_.erase(0, UnicodeText::graphemePrefix(storage_, count - limit).size());
}

std::string TailBuffer::text() const {
  std::lock_guard lock(mutex_);
  return storage_;
}

std::optional<std::string> TailBuffer::lastLine(std::string_view text) {
  std::optional<std::string> last;
  auto take = [&](std::string_view piece) {
    std::string trimmed = trimBlanks(piece);
    // Blank pieces leave the earlier result in place, so trailing empty lines, and the empty piece
    // between "\r" and "\n", do not hide the message.
    if (!trimmed.empty()) last = std::move(trimmed);
  };
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    std::size_t breakLength = 0;
    const char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      breakLength = 1;
    } else if (text.substr(at, 2) == "\xC2\x85") {
      breakLength = 2;
    } else if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") {
      breakLength = 3;
    }
    if (breakLength == 0) {
      ++at;
      continue;
    }
    take(text.substr(start, at - start));
    at += breakLength;
    start = at;
  }
  take(text.substr(start));
  if (last && last->starts_with("quarro: ")) last->erase(0, 8);
  return last;
}

}  // namespace quarro::app
