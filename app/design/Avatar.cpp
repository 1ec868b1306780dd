/*
 * Draws a round picture over a fallback circle of initials. The body builds the circle first, then
 * passes it to the image loader as its placeholder or, without a usable address, shows it
 * directly. The initials come from the name or the e-mail address.
 */
#include "design/Avatar.hpp"

#include <memory>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <boost/url/parse.hpp>

#include "design/Palette.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The first character (as a reader counts them) of a UTF-8 text.
std::string firstCharacter(const std::string& text) {
  return platform::foundation::UnicodeText::graphemePrefix(text, 1);
}

}  // namespace

std::string Avatar::initials(const std::string& name, const std::string& email) {
  const std::string& source = name.empty() ? email : name;
  std::string letters;
  int pieces = 0;
  std::size_t at = 0;
  while (at < source.size() && pieces < 2) {
    auto end = source.find_first_of(" .@", at);
    if (end == std::string::npos) end = source.size();
    if (end > at) {
      letters += firstCharacter(source.substr(at, end - at));
      ++pieces;
    }
    at = end + 1;
  }
  if (letters.empty()) return "?";
  std::string upper;
  // The root locale keeps the result the same whatever the user's language; under Turkish rules
  // "i" would not become a plain "I".
  icu::UnicodeString::fromUTF8(letters).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper;
}

View Avatar::body() const {
  // The reader holds a copy because it can run after this Avatar is gone.
  return EnvironmentReader([a = *this](const Environment& env) {
    auto& p = palette(env);
    auto circle = Circle().fill(p.base300).overlay(Text(initials(a.name, a.email))
                                                       .font(Font::system(a.size * 0.4, FontWeight::semibold))
                                                       .foregroundColor(p.content));
    // An address that doesn't parse is never handed to the loader.
    bool loads = a.url && !a.url->empty() && boost::urls::parse_uri_reference(*a.url).has_value();
    auto picture = loads ? AsyncImage(
                               *a.url,
                               [](const Bitmap& b) {
                                 return Image(std::make_shared<const Bitmap>(b)).resizable().scaledToFill();
                               },
                               circle)
                         : circle;
    return picture.frame(a.size, a.size).clipShape(Circle());
  });
}

}  // namespace quarro::app
