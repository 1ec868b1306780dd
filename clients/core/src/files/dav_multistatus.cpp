// Reading of multistatus replies, HTTP dates and Content-Range values.
#include "quarro/client/files/dav_multistatus.hpp"

#include <locale.h>
#include <time.h>

#include <cctype>
#include <limits>
#include <pugixml.hpp>

#include "files/dav_xml.hpp"
#include "quarro/client/files/dav_path.hpp"

namespace quarro::client::files {

namespace {

// Turns a multistatus document into rows: parseMultistatus walks the response elements, takes each
// row's name from the decoded href, and lets readProp fill in the properties from the propstat
// groups it accepts. The HTTP date reader serves those rows too, while the Content-Range reader
// stands alone and tells a ranged download where its reply begins.
std::uint64_t readLength(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Checked before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits
    // and gives the maximum, a 6 does not and the maximum is returned in its place.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

// A weak tag keeps its mark, W/"abc" becoming W/abc, which is the form davQuotedEtag quotes again.
std::string withoutQuotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

// A property that is absent leaves its field as it was, so several propstat groups can fill one
// row between them.
void readProp(const pugi::xml_node& prop, TDavEntry& row) {
  if (auto type = child_by_local(prop, "resourcetype"))
    row.isDirectory = bool(child_by_local(type, "collection"));
  if (auto length = child_by_local(prop, "getcontentlength")) row.size = readLength(length.child_value());
  if (auto modified = child_by_local(prop, "getlastmodified"))
    row.mtimeUnix = parseHttpDate(modified.child_value());
  if (auto etag = child_by_local(prop, "getetag")) row.etag = withoutQuotes(etag.child_value());
}

// Reads an unsigned decimal number of at least one digit; false on overflow or no digit.
bool readNumber(std::string_view text, std::size_t& i, std::uint64_t& value) {
  const std::size_t begin = i;
  value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Unlike readLength, an overflow is refused: a capped number would pass for a real position.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return i > begin;
}

}  // namespace

// Rows are appended to what the caller passed in, and both failures return before the first is
// added.
bool parseMultistatus(std::string_view body, std::string_view requestPath, std::vector<TDavEntry>& rows,
                      bool skipSelf) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root || local_name(root) != "multistatus") return false;
  const std::string self =
      trimTrailingSlashes(requestPath.empty() ? std::string("/") : std::string(requestPath));

  for (pugi::xml_node response : root.children()) {
    if (response.type() != pugi::node_element || local_name(response) != "response") continue;
    const pugi::xml_node href = child_by_local(response, "href");
    if (!href) continue;
    const std::string path = serverPath(href.child_value());
    if (skipSelf && path == self) continue;
    const auto slash = path.rfind('/');
    TDavEntry row;
    row.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The root, "/", has nothing after its slash and gives no row, even when skipSelf is false.
    if (row.name.empty()) continue;
    for (pugi::xml_node propstat : response.children()) {
      if (propstat.type() != pugi::node_element || local_name(propstat) != "propstat") continue;
      if (auto status = child_by_local(propstat, "status")) {
        // A group marked "HTTP/1.1 404 Not Found" lists properties the server does not have; a
        // group with no status is read.
        if (std::string_view(status.child_value()).find("200") == std::string_view::npos) continue;
      }
      const pugi::xml_node prop = child_by_local(propstat, "prop");
      if (!prop) continue;
      readProp(prop, row);
    }
    rows.push_back(std::move(row));
  }
  return true;
}

std::int64_t parseHttpDate(std::string_view text) {
  // Day and month names are English whatever the process's locale; the locale is made once and
  // kept.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!cLocale) return 0;
  // strptime_l needs a terminated string, which a view does not promise.
  const std::string copy(text);
  struct tm fields {};
  // The format stops before the zone, so a trailing "GMT" is not looked at, and timegm takes the
  // fields as UTC.
  if (!strptime_l(copy.c_str(), "%a, %d %b %Y %H:%M:%S", &fields, cLocale)) return 0;
  const time_t seconds = timegm(&fields);
  // 0 stands for an unreadable date and for one before 1970 alike.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::optional<std::uint64_t> contentRangeStart(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  std::size_t i = kUnit.size();
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (!readNumber(value, i, first)) return std::nullopt;
  if (i >= value.size() || value[i] != '-') return std::nullopt;
  ++i;
  if (!readNumber(value, i, last)) return std::nullopt;
  if (i >= value.size() || value[i] != '/') return std::nullopt;
  if (last < first) return std::nullopt;
  return first;
}

}  // namespace quarro::client::files
