// Organization texts for the screens: joined names, how long ago, the assistant, the sender line.
#include "orgs/OrgText.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "models/TextTrim.hpp"

namespace quarro::app {

using Date = OrgText::Date;

// The loop stops before the last name, which "and" joins without a comma: A, B, C gives "A, B and
// C", and two names give "A and B".
std::string OrgText::list(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names.front();
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + " and " + names.back();
}

std::string OrgText::ago(std::optional<Date> date, Date now) {
  if (!date) return "";
  // The cast drops fractions of a second. A date after now gives a negative count and so falls
  // under "just now".
  auto s = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
  if (s < 60) return "just now";
  // The singular forms have bands of their own, so the divisions below start at 2: 119 seconds is
  // "1 minute ago", 150 is 150 / 60 = "2 minutes ago".
  if (s < 120) return "1 minute ago";
  if (s < 3600) return std::to_string(s / 60) + " minutes ago";
  if (s < 7200) return "1 hour ago";
  if (s < 86400) return std::to_string(s / 3600) + " hours ago";
  if (s < 172800) return "1 day ago";
  return std::to_string(s / 86400) + " days ago";
}

std::string OrgText::assistant(std::string_view invitedVia) {
  std::string lower(invitedVia);
  // ASCII only, so the process locale never changes the match.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {{"claude", "Claude"},
                                                                             {"chatgpt", "ChatGPT"},
                                                                             {"openai", "ChatGPT"},
                                                                             {"codex", "Codex"},
                                                                             {"cursor", "Cursor"}};
  // The first entry found anywhere in the text wins, so table order matters: "openai-codex" gives
  // "ChatGPT" because openai stands before codex.
  for (const auto& [needle, shown] : kNames) {
    if (lower.find(needle) != std::string::npos) return std::string(shown);
  }
  // An unknown name comes back in its own spelling, not in lower case.
  return std::string(invitedVia);
}

std::string OrgText::sentBy(const OrgInvitation& invitation, std::string_view mySub, Date now) {
  // Without the empty check, an unknown user and an inviter without a sub would match and read as
  // "you".
  bool mine = !mySub.empty() && mySub == invitation.invitedBy.sub;
  std::string line = "Sent by " + (mine ? std::string("you") : invitation.invitedBy.displayName());
  if (!invitation.invitedVia.empty()) line += " through " + assistant(invitation.invitedVia);
  // Without a creation date ago returns empty text, and the dot is left out with it. A full line
  // reads "Sent by you through Claude · 5 minutes ago".
  if (auto when = ago(invitation.createdAt, now); !when.empty()) line += " \u00B7 " + when;
  return line;
}

// Turns a message into a sentence: " not found\n" becomes "Not found." Blank input returns early,
// so the first and last character below exist.
std::string OrgText::sentence(std::string_view message) {
  std::string text = trimWhitespaceAndNewlines(message);
  if (text.empty()) return text;
  auto unicode = icu::UnicodeString::fromUTF8(text);
  UChar32 first = unicode.char32At(0);
  // Replaces the whole first code point, which takes two UTF-16 units outside the basic plane;
  // replacing one unit would break the pair.
  unicode.replace(0, U16_LENGTH(first), icu::UnicodeString(u_toupper(first)));
  std::string out;
  unicode.toUTF8String(out);
  // Comparing one byte is enough, since the bytes of a longer UTF-8 character never equal these
  // ASCII marks.
  char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

}  // namespace quarro::app
