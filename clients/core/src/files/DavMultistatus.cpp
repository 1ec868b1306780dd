// Reading of multistatus replies, HTTP dates and Content-Range values.
#include "quarro/client/files/DavMultistatus.hpp"

#include <locale.h>
#include <time.h>

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include "quarro/client/files/DavPath.hpp"
#include "quarro/client/files/DavPrecondition.hpp"

namespace quarro::client::files {

namespace {

// Turns a multistatus reply into directory rows, and reads HTTP dates and the start of a
// Content-Range. The stream hands each piece given to feed() to expat, whose callbacks drive one
// Reader: it tracks the open elements, gathers one response at a time and appends a row when that
// response closes. The first refusal is kept and ends the parsing. finish() has to follow the last
// feed(), because rows are provisional until it succeeds: a failure, or destruction before
// finish(), takes them back out of the caller's vector.
std::uint64_t readLength(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so nothing wraps: 1844674407370955161 followed by 5 gives exactly
    // the maximum, while followed by 6 it would pass it and the result saturates.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

// Reads an unsigned decimal number of at least one digit; false on overflow or no digit.
bool readNumber(std::string_view text, std::size_t& i, std::uint64_t& value) {
  const std::size_t begin = i;
  value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // The index moves only over digits, so an unmoved one means there was no number.
  return i > begin;
}

}  // namespace

namespace {

// One propstat while it is read: its first status and the values of its first prop.
struct PropstatState {
  bool hasStatus = false;
  std::string status;
  bool hasProp = false;
  // seenType tells a propstat that says "not a collection" from one that does not mention the
  // type, which must leave the row's kind alone.
  bool seenType = false, isDirectory = false;
  // Set as soon as the element opens, so an empty element still counts as the first and a repeat
  // is ignored.
  std::optional<std::string> length, modified, etag;
};

// One response while it is read: its first href and its propstats, applied in order when it ends.
struct ResponseState {
  bool hasHref = false;
  std::string href;
  std::vector<PropstatState> propstats;
};

}  // namespace

// Reads a multistatus document as a stream of elements so that only the rows kept cost memory; element
// names are matched by local name, the prefix dropped and the namespace not consulted.
struct MultistatusStream::Reader {
  std::string self;
  bool skipSelf = false;
  MultistatusLimits limits;
  std::vector<TDavEntry>& rows;
  // The caller's vector may already hold rows; a rollback shrinks it to this size and leaves those
  // in place.
  std::size_t rowsBefore = 0;
  XML_Parser parser = nullptr;

  // What each open element is to this reader; expat's names live only during its callbacks.
  enum class Tag { other, root, response, propstat, firstProp, firstResourcetype };
  // The innermost element is last, so path[1] is the response and path[2] the propstat that
  // enclose a property.
  std::vector<Tag> path;
  ResponseState response;
  std::int64_t responseStart = 0;  // byte index where the open response began
  // Points into `response`, so it has to be null before a propstat is added or the response is
  // reset, either of which may move or free the string.
  std::string* text = nullptr;     // where character data of the current element goes
  std::uint64_t fed = 0;
  std::uint64_t fedAtLastEvent = 0;
  std::size_t kept = 0;  // rows of this document
  std::optional<MultistatusResult> refused;
  std::string why;
  bool finished = false;

  Reader(std::vector<TDavEntry>& out) : rows(out), rowsBefore(out.size()) {}

  // Keeps the first reason only. Stopping expat makes the running XML_Parse return an error, which
  // parse() then leaves unrenamed because `refused` is already set.
  void refuse(MultistatusResult result, std::string reason) {
    if (refused) return;
    refused = result;
    why = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }

  // Notes how far expat has got in reporting; feed() compares this with the bytes handed in to see
  // how much is still held back inside an unfinished token.
  void event() { fedAtLastEvent = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)); }

  // "D:href" gives "href", and a name without a prefix is returned whole. The view is into expat's
  // own string, so it must not outlive the callback.
  static std::string_view localOf(const XML_Char* name) {
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
  }

  void start(const XML_Char* name) {
    event();
    if (refused) return;  // expat may still report what it had at hand
    const std::string_view local = localOf(name);
    // A child element ends the capture of its parent's text, and text after that child is not
    // picked up again.
    text = nullptr;
    const std::size_t depth = path.size();  // depth of the new element's parent
    if (depth >= limits.depth) {
      refuse(MultistatusResult::tooLarge, fmt::format("elements nest deeper than {}", limits.depth));
      return;
    }
    // Pushed for ignored elements too, since end() pops one entry for each element that closes.
    // The branches below only replace the tag of those that matter.
    path.push_back(Tag::other);
    if (depth == 0) {
      path.back() = Tag::root;
      if (local != "multistatus") refuse(MultistatusResult::unreadable, "not a multistatus document");
      return;
    }
    if (depth == 1) {
      if (local == "response") {
        response = {};
        responseStart = XML_GetCurrentByteIndex(parser);
        path.back() = Tag::response;
      }
      return;
    }
    // From here on the depth picks the meaning: multistatus is 0, response 1, href and propstat 2,
    // status and prop 3, the properties 4, and collection within resourcetype 5. The same name at
    // another depth or under another parent is ignored.
    if (path[1] != Tag::response) return;
    if (!rowSmallEnough()) return;
    if (depth == 2) {
      if (local == "href" && !response.hasHref) {
        response.hasHref = true;
        text = &response.href;
      } else if (local == "propstat") {
        response.propstats.emplace_back();
        path.back() = Tag::propstat;
      }
      return;
    }
    if (path[2] != Tag::propstat) return;
    PropstatState& ps = response.propstats.back();
    if (depth == 3) {
      if (local == "status" && !ps.hasStatus) {
        ps.hasStatus = true;
        text = &ps.status;
      } else if (local == "prop" && !ps.hasProp) {
        ps.hasProp = true;
        path.back() = Tag::firstProp;
      }
      return;
    }
    if (path[3] != Tag::firstProp) return;
    if (depth == 4) {
      if (local == "resourcetype" && !ps.seenType) {
        ps.seenType = true;
        path.back() = Tag::firstResourcetype;
      } else if (local == "getcontentlength" && !ps.length) {
        text = &ps.length.emplace();
      } else if (local == "getlastmodified" && !ps.modified) {
        text = &ps.modified.emplace();
      } else if (local == "getetag" && !ps.etag) {
        text = &ps.etag.emplace();
      }
      return;
    }
    if (depth == 5 && path[4] == Tag::firstResourcetype && local == "collection") ps.isDirectory = true;
  }

  // What one response holds is bounded by the bytes it spans.
  bool rowSmallEnough() {
    if (static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser) - responseStart) <= limits.rowBytes)
      return true;
    refuse(MultistatusResult::tooLarge, fmt::format("a response is larger than {} bytes", limits.rowBytes));
    return false;
  }

  void end() {
    event();
    if (refused) return;
    text = nullptr;
    // Has to be worked out before the pop, which removes the entry it looks at.
    const bool closesResponse = path.size() == 2 && path[1] == Tag::response;
    path.pop_back();
    if (closesResponse && rowSmallEnough()) finishResponse();
  }

  void finishResponse() {
    if (!response.hasHref) return;
    // The href is brought to the form `self` is compared in; both the self test and the parent
    // test depend on it.
    const std::string rowPath = serverPath(response.href);
    if (skipSelf && rowPath == self) return;
    const auto slash = rowPath.rfind('/');
    TDavEntry row;
    row.name = slash == std::string::npos ? rowPath : rowPath.substr(slash + 1);
    // A path with nothing after its last slash has no name to list and gives no row.
    if (row.name.empty()) return;
    if (!acceptable(rowPath, slash, row.name)) return;
    for (const PropstatState& ps : response.propstats) {
      // A propstat without a status is taken as successful, while one reading "HTTP/1.1 404 Not
      // Found" is passed over, so its empty properties do not overwrite values from another
      // propstat.
      if (ps.hasStatus && ps.status.find("200") == std::string::npos) continue;
      if (!ps.hasProp) continue;
      if (ps.seenType) row.isDirectory = ps.isDirectory;
      if (ps.length) row.size = readLength(*ps.length);
      if (ps.modified) row.mtimeUnix = parseHttpDate(*ps.modified);
      if (ps.etag) row.etag = davTagOf(*ps.etag);
    }
    response = {};
    // Checked only for rows that would be kept, so the directory itself and unacceptable names use
    // up none of the limit. With a limit of 2, the third such row refuses the whole document.
    if (kept >= limits.rows) {
      refuse(MultistatusResult::tooManyRows, fmt::format("more than {} rows", limits.rows));
      return;
    }
    ++kept;
    rows.push_back(std::move(row));
  }

  // A row must be the asked item itself or, when its children were asked for, one of them, and its name
  // must be one a file can have: a server does not get to place entries elsewhere or name them "..".
  bool acceptable(const std::string& rowPath, std::size_t slash, const std::string& name) const {
    if (name == "." || name == ".." || name.find('\0') != std::string::npos ||
        name.find('\n') != std::string::npos) {
      return false;
    }
    // Without skipSelf the question was about one item, so no other path is accepted.
    if (!skipSelf) return rowPath == self;
    if (slash == std::string::npos) return false;
    // For "/docs/a.txt" the parent is "/docs"; for "/a" the slash is at 0 and the cut would leave
    // nothing, so the root is named outright. "/docs/sub/b" has the parent "/docs/sub" and is
    // refused when "/docs" was asked for.
    const std::string_view parent =
        slash == 0 ? std::string_view("/") : std::string_view(rowPath).substr(0, slash);
    return parent == self;
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(data)->start(name);
  }
  static void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Reader*>(data)->end(); }
  static void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* self = static_cast<Reader*>(data);
    self->event();
    if (self->refused || !self->text || !self->rowSmallEnough()) return;
    self->text->append(s, static_cast<std::size_t>(len));
  }
  // Comments carry no data, but reporting them keeps a run of them from looking like one endless
  // token to feed().
  static void XMLCALL onComment(void* data, const XML_Char*) { static_cast<Reader*>(data)->event(); }

  bool parse(const char* data, std::size_t size, bool last) {
    if (XML_Parse(parser, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK)
      return true;
    // A refusal from within a callback also surfaces here as a parse error; its own reason is the
    // one to keep.
    if (!refused) {
      refused = MultistatusResult::unreadable;
      why = fmt::format("not well-formed XML ({})", XML_ErrorString(XML_GetErrorCode(parser)));
    }
    return false;
  }
};

MultistatusStream::MultistatusStream(std::string_view requestPath, bool skipSelf,
                                     std::vector<TDavEntry>& rows, MultistatusLimits limits)
    : reader_(std::make_unique<Reader>(rows)) {
  Reader& r = *reader_;
  r.self = trimTrailingSlashes(requestPath.empty() ? std::string("/") : std::string(requestPath));
  r.skipSelf = skipSelf;
  r.limits = limits;
  r.parser = XML_ParserCreate(nullptr);
  // With `refused` set, feed() and finish() never reach the null parser.
  if (!r.parser) {
    r.refused = MultistatusResult::unreadable;
    r.why = "no memory for a parser";
    return;
  }
  // The Reader sits on the heap behind reader_, so the address expat keeps holds until the
  // destructor frees the parser.
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, &Reader::onStart, &Reader::onEnd);
  XML_SetCharacterDataHandler(r.parser, &Reader::onText);
  XML_SetCommentHandler(r.parser, &Reader::onComment);
}

MultistatusStream::~MultistatusStream() {
  if (!reader_->finished) reader_->rows.resize(reader_->rowsBefore);
  if (reader_->parser) XML_ParserFree(reader_->parser);
}

bool MultistatusStream::feed(std::string_view piece) {
  Reader& r = *reader_;
  // Expat takes its input in int-sized pieces.
  constexpr std::size_t kPiece = 1 << 30;
  while (!r.refused && !piece.empty()) {
    const std::size_t n = std::min(piece.size(), kPiece);
    // Checked before parsing, so a piece that would cross the limit is not read even in part.
    if (r.fed + n > r.limits.bytes) {
      r.refused = MultistatusResult::tooLarge;
      r.why = fmt::format("the document is larger than {} bytes", r.limits.bytes);
      break;
    }
    r.fed += n;
    if (!r.parse(piece.data(), n, false)) break;
    piece.remove_prefix(n);
    // Expat reports nothing for a token until it is complete, so the per-row check cannot see a
    // huge unfinished tag; this gap bounds it.
    if (r.fed - r.fedAtLastEvent > r.limits.rowBytes) {
      r.refused = MultistatusResult::tooLarge;
      r.why = fmt::format("more than {} bytes without an element's end", r.limits.rowBytes);
    }
  }
  return !r.refused;
}

MultistatusResult MultistatusStream::finish() {
  Reader& r = *reader_;
  // An empty last call tells expat the document is over, which is what turns a truncated reply
  // into an error. A second finish() skips this and the rollback, and returns the same result.
  if (!r.finished && !r.refused) r.parse(nullptr, 0, true);
  if (!r.finished && r.refused) r.rows.resize(r.rowsBefore);
  r.finished = true;
  return r.refused.value_or(MultistatusResult::read);
}

std::string MultistatusStream::failure() const {
  return reader_->why;
}

MultistatusResult readMultistatus(std::string_view body, std::string_view requestPath,
                                  std::vector<TDavEntry>& rows, bool skipSelf, std::size_t rowLimit) {
  MultistatusLimits limits;
  limits.rows = rowLimit;
  MultistatusStream stream(requestPath, skipSelf, rows, limits);
  // The returned flag can be dropped, since finish() reports the same refusal.
  stream.feed(body);
  return stream.finish();
}

bool parseMultistatus(std::string_view body, std::string_view requestPath, std::vector<TDavEntry>& rows,
                      bool skipSelf) {
  return readMultistatus(body, requestPath, rows, skipSelf, SIZE_MAX) == MultistatusResult::read;
}

// Uses a C locale of its own, created once, so that English day and month names match whatever
// locale the process runs in. The zone text is not read and the fields are taken as UTC: "Thu, 01
// Jan 1970 00:01:00 GMT" gives 60. Unreadable text and times before 1970 give 0.
std::int64_t parseHttpDate(std::string_view text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!cLocale) return 0;
  const std::string copy(text);
  struct tm fields {};
  if (!strptime_l(copy.c_str(), "%a, %d %b %Y %H:%M:%S", &fields, cLocale)) return 0;
  const time_t seconds = timegm(&fields);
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
