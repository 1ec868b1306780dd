/*
 * Turns the text of logo attributes into numbers, outlines and affine maps. A lexer keeps one read
 * position in its text, and the path reader pulls command letters, numbers and arc flags from it
 * in turn, feeding a VectorPath while it tracks the current point, the subpath start and the last
 * curve control. Malformed operands discard the whole outline, while text that offers no further
 * command or number just ends it. Transform lists are cut at their brackets, and only the numbers
 * inside go through the lexer.
 */
#include "design/VectorSyntax.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarro::app {

using platform::ui::Point;

namespace {

bool isSeparator(char32_t c) {
  return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t';
}

bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(UChar32(c));
}

// Decimal text as written: an optional sign, digits with an optional point, an optional exponent. Text that
// does not convert in full (digits of other scripts) reads as 0.
double convert(std::string_view text) {
  // std::from_chars takes a minus sign but no plus sign, so "+5" would otherwise read as 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside the range of double sets ec too, so "1e999" also reads as 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

// Decodes the UTF-8 character at byte `at`. Length 0 marks the end of the text; the returned 0
// alone does not, since a NUL byte gives it with length 1.
char32_t NumberLexer::peek(std::size_t at, std::size_t* length) const {
  if (at >= text_.size()) {
    if (length) *length = 0;
    return 0;
  }
  auto byte = static_cast<unsigned char>(text_[at]);
  if (byte < 0x80) {
    if (length) *length = 1;
    return byte;
  }
  std::int32_t i = std::int32_t(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text_.data()), i, std::int32_t(text_.size()), c);
  if (length) *length = std::size_t(i) - at;
  // U8_NEXT yields a negative value for ill-formed bytes; the replacement character is neither
  // letter nor digit, so it stops the readers.
  return c < 0 ? 0xFFFD : char32_t(c);
}

bool NumberLexer::isDigit(std::size_t at) const {
  if (at >= text_.size()) return false;
  char32_t c = peek(at);
  if (c < 0x80) return c >= '0' && c <= '9';
  // Any numeric character counts here, so a number in another script is consumed as one operand of
  // value 0 and the operands after it keep their places.
  return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t NumberLexer::afterSeparators() const {
  std::size_t at = pos_;
  while (at < text_.size() && isSeparator(char32_t(static_cast<unsigned char>(text_[at])))) ++at;
  return at;
}

void NumberLexer::skipSeparators() {
  pos_ = afterSeparators();
}

bool NumberLexer::atEnd() const {
  return afterSeparators() >= text_.size();
}

bool NumberLexer::hasNumber() const {
  auto at = afterSeparators();
  if (at >= text_.size()) return false;
  char c = text_[at];
  // Only the first character is tested: "-x" passes here and then fails in number(), which makes a
  // path malformed rather than finished.
  return c == '+' || c == '-' || c == '.' || isDigit(at);
}

std::optional<char32_t> NumberLexer::command() {
  auto at = afterSeparators();
  std::size_t length = 0;
  char32_t c = peek(at, &length);
  // An "e" belongs to an exponent, so it is refused as a command.
  if (length == 0 || c == 'e' || c == 'E' || !isLetter(c)) return std::nullopt;
  pos_ = at + length;
  return c;
}

std::optional<bool> NumberLexer::flag() {
  skipSeparators();
  // Takes a single character, because arc flags may be packed: "0110 10" gives the flags 0 and 1,
  // then the numbers 10 and 10.
  if (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) return text_[pos_++] == '1';
  return std::nullopt;
}

// Takes the longest number at the position, so no separator is needed where a sign or second point
// starts the next one: "1.5.5" gives 1.5 and 0.5, "10-5" gives 10 and -5. On failure the
// separators stay consumed.
std::optional<double> NumberLexer::number() {
  skipSeparators();
  const std::size_t start = pos_;
  std::size_t at = pos_;
  auto digits = [&] {
    bool any = false;
    std::size_t length = 0;
    while (isDigit(at)) {
      peek(at, &length);
      at += length;
      any = true;
    }
    return any;
  };
  if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
  bool taken = digits();
  if (at < text_.size() && text_[at] == '.') {
    if (isDigit(at + 1)) {
      ++at;
      taken = digits() || taken;
    } else {
      // A point with no digit after it is still consumed: "5." reads as 5, while a lone "." has no
      // digits and fails below.
      ++at;
    }
  }
  if (!taken) {
    pos_ = start;
    return std::nullopt;
  }
  // The exponent is taken only when a digit follows, so "2em" reads as 2 and leaves the position
  // at the "e".
  if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
    std::size_t exp = at + 1;
    if (exp < text_.size() && (text_[exp] == '+' || text_[exp] == '-')) ++exp;
    if (isDigit(exp)) {
      at = exp;
      digits();
    }
  }
  pos_ = at;
  return convert(text_.substr(start, at - start));
}

std::string_view trimmedOf(std::string_view s, std::string_view set) {
  auto first = s.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(set) - first + 1);
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::vector<double> PathData::numbers(std::string_view text) {
  NumberLexer lexer(text);
  std::vector<double> out;
  while (auto n = lexer.number()) out.push_back(*n);
  return out;
}

namespace {

// The endpoint-to-centre conversion of an elliptical arc, added to `path` from its current point.
void addArc(VectorPath& path, Point from, double rx, double ry, double rotation, bool large, bool sweep,
            Point to) {
  if (from == to) return;
  if (rx == 0 || ry == 0 || std::isnan(rx) || std::isnan(ry)) {
    path.lineTo(to);
    return;
  }
  double phi = rotation * std::numbers::pi / 180;
  double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  // Half the chord in the ellipse's own axes, with the chord's midpoint as origin: `from` lies at
  // (x1, y1) and `to` at (-x1, -y1).
  double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
  rx = std::abs(rx);
  ry = std::abs(ry);
  double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // Radii too short to span the ends grow by one common factor. From (0,0) to (10,0) with radii 3,
  // lambda is 25/9 and both become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push num just below zero when the ellipse barely fits, and the root would then be
  // NaN.
  double k = den > 0 ? std::sqrt(std::max(num, 0.0) / den) : 0;
  // Two centres fit the ends; the flags pick one. From (0,0) to (10,10) with radii 10, large off
  // and sweep on, k stays 1 and the centre is (0,10).
  if (large == sweep) k = -k;
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  Point centre{cosPhi * cx1 - sinPhi * cy1 + (from.x + to.x) / 2,
               sinPhi * cx1 + cosPhi * cy1 + (from.y + to.y) / 2};
  double theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double theta2 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
  double delta = theta2 - theta1;
  constexpr double turn = 6.283185307179586;
  // Adds or removes one turn so that the sign of delta follows the sweep flag.
  if (!sweep && delta > 0) delta -= turn;
  if (sweep && delta < 0) delta += turn;
  auto map = Affine::scale(rx, ry).then(Affine::rotation(phi)).then(Affine::translation(centre.x, centre.y));
  path.unitArc(theta1, delta, map);
}

char32_t lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

std::optional<VectorPath> PathData::parse(std::string_view data) {
  NumberLexer lexer(data);
  VectorPath path;
  Point current{}, start{};
  char32_t command = 0;  // none yet
  std::optional<Point> cubicControl, quadControl;
  bool drawn = false;
  for (;;) {
    // Without a new letter the previous command repeats with the next operands.
    if (auto c = lexer.command())
      command = *c;
    else if (command == 0)
      break;
    char32_t op = lower(command);
    if (op != 'z' && !lexer.hasNumber()) break;
    bool relative = command == op;  // lower case
    // Fixed before `current` moves, so all points of one relative command are measured from where
    // it began.
    const Point origin = current;
    auto coordinate = [&](double base) -> std::optional<double> {
      auto n = lexer.number();
      if (!n) return std::nullopt;
      return relative ? *n + base : *n;
    };
    auto point = [&]() -> std::optional<Point> {
      auto x = coordinate(origin.x);
      if (!x) return std::nullopt;
      auto y = coordinate(origin.y);
      if (!y) return std::nullopt;
      return Point{*x, *y};
    };
    // These stay empty unless this command is a curve of that kind, so a smooth curve after
    // anything else starts with its control at the current point.
    std::optional<Point> nextCubic, nextQuad;
    switch (op) {
      case 'm': {
        auto p = point();
        if (!p) return std::nullopt;
        path.moveTo(*p);
        current = start = *p;
        // Further pairs after a move are lines: "m1 1 2 2" moves to (1,1) and draws to (3,3).
        command = command == 'm' ? U'l' : U'L';
        break;
      }
      case 'l': {
        auto p = point();
        if (!p) return std::nullopt;
        path.lineTo(*p);
        current = *p;
        break;
      }
      case 'h': {
        auto x = coordinate(origin.x);
        if (!x) return std::nullopt;
        current = {*x, origin.y};
        path.lineTo(current);
        break;
      }
      case 'v': {
        auto y = coordinate(origin.y);
        if (!y) return std::nullopt;
        current = {origin.x, *y};
        path.lineTo(current);
        break;
      }
      case 'c': {
        auto c1 = point();
        auto c2 = c1 ? point() : std::nullopt;
        auto p = c2 ? point() : std::nullopt;
        if (!p) return std::nullopt;
        path.cubicTo(*c1, *c2, *p);
        nextCubic = *c2;
        current = *p;
        break;
      }
      case 's': {
        auto c2 = point();
        auto p = c2 ? point() : std::nullopt;
        if (!p) return std::nullopt;
        Point c1 =
            cubicControl ? Point{2 * origin.x - cubicControl->x, 2 * origin.y - cubicControl->y} : origin;
        path.cubicTo(c1, *c2, *p);
        nextCubic = *c2;
        current = *p;
        break;
      }
      case 'q': {
        auto q = point();
        auto p = q ? point() : std::nullopt;
        if (!p) return std::nullopt;
        path.quadTo(*q, *p);
        nextQuad = *q;
        current = *p;
        break;
      }
      case 't': {
        auto p = point();
        if (!p) return std::nullopt;
        Point q = quadControl ? Point{2 * origin.x - quadControl->x, 2 * origin.y - quadControl->y} : origin;
        path.quadTo(q, *p);
        // The inferred control is kept too, so a run of "t" commands reflects each one from the
        // last.
        nextQuad = q;
        current = *p;
        break;
      }
      case 'a': {
        auto rx = lexer.number();
        auto ry = rx ? lexer.number() : std::nullopt;
        auto rotation = ry ? lexer.number() : std::nullopt;
        auto large = rotation ? lexer.flag() : std::nullopt;
        auto sweep = large ? lexer.flag() : std::nullopt;
        auto p = sweep ? point() : std::nullopt;
        if (!p) return std::nullopt;
        addArc(path, origin, *rx, *ry, *rotation, *large, *sweep, *p);
        current = *p;
        break;
      }
      case 'z':
        path.close();
        current = start;
        // A close consumes no operands, so repeating it would loop forever.
        command = 0;
        break;
      default:
        return std::nullopt;
    }
    if (op != 'm') drawn = true;
    cubicControl = nextCubic;
    quadControl = nextQuad;
  }
  if (!drawn || path.empty()) return std::nullopt;
  return path;
}

namespace {

Affine step(const std::string& name, const std::vector<double>& a) {
  constexpr double pi = 3.141592653589793;
  auto n = a.size();
  if (name == "translate" && n >= 1) return Affine::translation(a[0], n >= 2 ? a[1] : 0);
  if (name == "scale" && n >= 1) return Affine::scale(a[0], n >= 2 ? a[1] : a[0]);
  if (name == "rotate" && n >= 1) {
    auto turn = Affine::rotation(a[0] * pi / 180);
    if (n < 3) return turn;
    // Turns about (a[1], a[2]) by moving that point to the origin and back.
    return Affine::translation(-a[1], -a[2]).then(turn).then(Affine::translation(a[1], a[2]));
  }
  if (name == "matrix" && n >= 6) return {a[0], a[1], a[2], a[3], a[4], a[5]};
  if (name == "skewx" && n >= 1) return {1, 0, std::tan(a[0] * pi / 180), 1, 0, 0};
  if (name == "skewy" && n >= 1) return {1, std::tan(a[0] * pi / 180), 0, 1, 0, 0};
  return {};
}

}  // namespace

Affine TransformList::parse(std::string_view text) {
  Affine built;
  std::size_t at = 0;
  for (;;) {
    auto open = text.find('(', at);
    if (open == std::string_view::npos) break;
    auto close = text.find(')', open + 1);
    if (close == std::string_view::npos) break;
    auto name = lowerAscii(trimmedOf(text.substr(at, open - at), " \t\r\n,"));
    // The newest step acts first: "translate(10) scale(2)" takes x = 1 to 2, then to 12.
    built = step(name, PathData::numbers(text.substr(open + 1, close - open - 1))).then(built);
    at = close + 1;
  }
  return built;
}

}  // namespace quarro::app
