// Symbol names the screens use, mapped to characters of the installed icon font.
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "TextEngine.hpp"
#include "UiLog.hpp"

namespace quarro::platform::ui {

namespace {

// Encodes one code point as UTF-8, the form in which symbolGlyph hands it out. The number of bytes
// depends on the value: one below 0x80, two below 0x800 and three from there on. There is no
// four-byte form, so the argument has to stay below 0x10000; the values in table() run from 0xf002
// to 0xf2db and all take the three-byte branch.
std::string utf8(char32_t c) {
  std::string s;
  // Seven bits fit in a single byte whose top bit is clear, so ASCII passes through unchanged.
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    // The lead byte holds the top five of eleven bits behind the marker 110. For 0xE9 the shift
    // leaves 3, which gives 0xC3.
    s += char(0xC0 | (c >> 6));
    // A continuation byte holds six bits behind the marker 10. For 0xE9 the low bits are 0x29, so
    // the byte is 0xA9 and the pair reads C3 A9.
    s += char(0x80 | (c & 0x3F));
  } else {
    // Here the lead byte holds the top four of sixteen bits behind the marker 1110. For 0xf04b the
    // shift leaves 0xF, which gives 0xEF. A value above 0xFFFF would spill into the marker bits.
    s += char(0xE0 | (c >> 12));
    // The middle six bits come next, and the mask drops the four already written: 0xf04b shifted
    // by six is 0x3C1, masked 0x01, so the byte is 0x81.
    s += char(0x80 | ((c >> 6) & 0x3F));
    // The low six bits go last. For 0xf04b they are 0x0B, so the byte is 0x8B and the whole glyph
    // reads EF 81 8B.
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// Gives access to the one map from symbol name to code point. It is built on the first call, which
// C++ guards against threads racing to be first, and is const from then on, so lookups need no
// lock. The reference stays good until static objects are destroyed at exit.
const std::unordered_map<std::string, char32_t>& table() {
  // Names must match exactly, with case and suffix. Several may share a character where one glyph
  // serves for both: "pause" and "pause.fill" both give 0xf04c, so the filled form looks no
  // different from the plain one. A new entry needs a code point the icon font draws and one
  // utf8() can encode, which means below 0x10000.
  static const std::unordered_map<std::string, char32_t> t = {{"play.fill", 0xf04b},
                                                              {"pause.fill", 0xf04c},
                                                              {"pause", 0xf04c},
                                                              {"stop.fill", 0xf04d},
                                                              {"exclamationmark.triangle", 0xf071},
                                                              {"exclamationmark.triangle.fill", 0xf071},
                                                              {"exclamationmark.circle", 0xf06a},
                                                              {"exclamationmark.circle.fill", 0xf06a},
                                                              {"person.2", 0xf0c0},
                                                              {"person", 0xf007},
                                                              {"person.fill", 0xf007},
                                                              {"person.badge.plus", 0xf234},
                                                              {"xmark.icloud.fill", 0xf0c2},
                                                              {"icloud", 0xf0c2},
                                                              {"square.stack.3d.up", 0xf1b3},
                                                              {"creditcard.fill", 0xf09d},
                                                              {"creditcard", 0xf09d},
                                                              {"chevron.up.chevron.down", 0xf0dc},
                                                              {"arrow.up.right", 0xf08e},
                                                              {"arrow.up.forward.square", 0xf14c},
                                                              {"rectangle.portrait.and.arrow.right", 0xf08b},
                                                              {"doc.on.doc", 0xf0c5},
                                                              {"chevron.right", 0xf054},
                                                              {"chevron.left", 0xf053},
                                                              {"chevron.down", 0xf078},
                                                              {"chevron.up", 0xf077},
                                                              {"arrow.triangle.2.circlepath", 0xf021},
                                                              {"arrow.clockwise", 0xf01e},
                                                              {"arrow.down.to.line", 0xf019},
                                                              {"checkmark", 0xf00c},
                                                              {"checkmark.circle.fill", 0xf058},
                                                              {"display", 0xf108},
                                                              {"desktopcomputer", 0xf108},
                                                              {"ellipsis", 0xf141},
                                                              {"ellipsis.circle", 0xf141},
                                                              {"folder", 0xf07b},
                                                              {"folder.fill", 0xf07b},
                                                              {"gift", 0xf06b},
                                                              {"key", 0xf084},
                                                              {"macwindow", 0xf2d0},
                                                              {"magnifyingglass", 0xf002},
                                                              {"pencil", 0xf040},
                                                              {"plus", 0xf067},
                                                              {"minus", 0xf068},
                                                              {"trash", 0xf1f8},
                                                              {"xmark", 0xf00d},
                                                              {"xmark.circle.fill", 0xf057},
                                                              {"cpu", 0xf2db},
                                                              {"gearshape", 0xf013},
                                                              {"gear", 0xf013},
                                                              {"link", 0xf0c1},
                                                              {"terminal", 0xf120},
                                                              {"circle", 0xf10c},
                                                              {"circle.fill", 0xf111},
                                                              {"info.circle", 0xf05a},
                                                              {"info.circle.fill", 0xf05a},
                                                              {"lock", 0xf023},
                                                              {"lock.fill", 0xf023},
                                                              {"globe", 0xf0ac},
                                                              {"bolt.fill", 0xf0e7},
                                                              {"bell", 0xf0f3},
                                                              {"star.fill", 0xf005},
                                                              {"power", 0xf011},
                                                              {"clock", 0xf017},
                                                              {"server.rack", 0xf233},
                                                              {"keyboard", 0xf11c},
                                                              {"gamecontroller", 0xf11b},
                                                              {"speaker.wave.2", 0xf028},
                                                              {"eye", 0xf06e},
                                                              {"eye.slash", 0xf070},
                                                              {"shield", 0xf132},
                                                              {"house", 0xf015},
                                                              {"list.bullet", 0xf03a},
                                                              {"sidebar.left", 0xf0c9},
                                                              {"square.and.arrow.up", 0xf045},
                                                              {"questionmark.circle", 0xf059},
                                                              {"envelope", 0xf0e0},
                                                              {"building.2", 0xf1ad},
                                                              {"dollarsign.circle", 0xf155},
                                                              {"externaldrive", 0xf0a0},
                                                              {"arrow.up.arrow.down", 0xf0dc},
                                                              {"rectangle.on.rectangle", 0xf24d},
                                                              {"wifi", 0xf1eb},
                                                              {"iphone", 0xf10b},
                                                              {"sparkles", 0xf0d0}};
  return t;
}

}  // namespace

// Looks the name up and returns its character as UTF-8 text, ready to be put in a text run that is
// laid out with the symbol font. An unknown name is no error: the caller gets nullopt and has to
// cope with having no glyph. The empty string is not in the table and takes the same path.
std::optional<std::string> symbolGlyph(const std::string& name) {
  auto& t = table();
  // A known name returns here, before the mutex is touched, so the common case costs one hash
  // lookup and a short string.
  if (auto it = t.find(name); it != t.end()) return utf8(it->second);
  // Guards the set of names already reported, not the table. Being static, both are shared by
  // every caller, whichever thread it is on.
  static std::mutex mutex;
  // Remembers each unknown name for the life of the process. It grows by one entry per distinct
  // name and is never emptied, so names made up at run time would pile up here.
  static std::set<std::string> logged;
  // Held until the function returns, so the test and the insertion below are one step and two
  // threads missing the same name cannot both report it.
  std::lock_guard lock(mutex);
  // insert() says in `second` whether the name was new. A screen redrawn many times with the same
  // bad name therefore writes one warning, and a different bad name still gets its own.
  if (logged.insert(name).second) uiLog().warning("no symbol named \"{}\"; it draws nothing", name);
  return std::nullopt;
}

}  // namespace quarro::platform::ui
