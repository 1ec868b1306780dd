// RTSP request writing and reply reading.
#include "quarro/client/rtsp/RtspMessages.hpp"

#include <sstream>

#include "rtsp/TextUtil.hpp"

namespace quarro::client::rtsp {

// Writes requests as RTSP text and splits replies into status, headers and body. Header names are
// stored in lower case, so lookups must use lower case too; the first match wins, and a missing
// header looks the same as an empty one. A first line that does not begin with "RTSP/" ends
// parsing before the reply is marked valid.
std::string RtspResponse::header(const std::string& lowerCaseName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerCaseName) return value;
  }
  return {};
}

std::string serializeRequest(const RtspRequest& request, const std::string& clientVersion) {
  std::string out;
  out += request.method + " " + request.uri + " RTSP/1.0\r\n";
  out += "CSeq: " + std::to_string(request.cseq) + "\r\n";
  out += "X-GS-ClientVersion: " + clientVersion + "\r\n";
  if (!request.accept.empty()) out += "Accept: " + request.accept + "\r\n";
  if (!request.transport.empty()) out += "Transport: " + request.transport + "\r\n";
  if (!request.session.empty()) out += "Session: " + request.session + "\r\n";
  if (!request.contentType.empty()) out += "Content-type: " + request.contentType + "\r\n";
  // The length counts bytes, and the header is left out together with an empty body.
  if (!request.body.empty()) out += "Content-length: " + std::to_string(request.body.size()) + "\r\n";
  out += "\r\n";
  out += request.body;
  return out;
}

RtspResponse parseResponse(const std::string& textIn) {
  RtspResponse response;
  std::string head = textIn;
  // Without a blank line the whole text is read as headers and no body is set.
  if (const auto split = textIn.find("\r\n\r\n"); split != std::string::npos) {
    head = textIn.substr(0, split);
    response.body = textIn.substr(split + 4);
  }
  std::istringstream lines(head);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    // getline splits at the line feed only, so the carriage return has to be removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      std::istringstream status(line);
      std::string word;
      status >> word;
      if (word.rfind("RTSP/", 0) != 0) return response;
      int code = 0;
      // An unreadable status becomes 0, which the handshake rejects because it is not 200.
      if (!(status >> code)) code = 0;
      response.status = code;
      continue;
    }
    // Only the first colon separates name from value, so a value may contain colons itself.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = text::lower(text::trim(std::string_view(line).substr(0, colon)));
    std::string value(text::trim(std::string_view(line).substr(colon + 1)));
    if (name == "cseq") {
      if (auto n = text::parseNumber<int>(value)) response.cseq = *n;
    }
    response.headers.emplace_back(std::move(name), std::move(value));
  }
  response.valid = true;
  return response;
}

}  // namespace quarro::client::rtsp
