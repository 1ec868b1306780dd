// The change feed's request body and the reading of its reply.
#include <pugixml.hpp>
#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "files/DavXml.hpp"
#include "quarro/client/files/DavChanges.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {

namespace {

// Builds the XML body that asks for changes since a token, and reads the XML reply into a
// TDavChanges. Escaping lets the token hold quotes, angle brackets or ampersands without ending
// the attribute it is placed in.
std::string escapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string changesRequestBody(std::string_view since, int waitSeconds) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><H:changes xmlns:H=\"urn:quarro:files\" since=\"";
  body += escapeAttribute(since);
  body += "\" wait=\"";
  // A negative wait is sent as 0.
  body += std::to_string(waitSeconds < 0 ? 0 : waitSeconds);
  body += "\"/>";
  return body;
}

// False means the body did not parse or has another root element, and out is then untouched.
// Containers are appended without clearing, so a reused out keeps its earlier entries.
bool parseChangesResponse(std::string_view body, TDavChanges& out) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root || localName(root) != "changes") return false;
  out.token = root.attribute("token").value();
  // A missing state attribute reads as an empty string, so the reply counts as incomplete although
  // parsing succeeds.
  out.complete = std::string_view(root.attribute("state").value()) == "ok";
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element || localName(child) != "container") continue;
    std::string path = platform::foundation::percentDecodeLoosely(hrefPath(child.child_value()));
    // An element without text gives no path and is skipped.
    if (path.empty()) continue;
    out.containers.push_back(trimTrailingSlashes(std::move(path)));
  }
  return true;
}

}  // namespace quarro::client::files
