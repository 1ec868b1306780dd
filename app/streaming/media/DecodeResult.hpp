// What became of one decode unit fed to the video decoder.
#pragma once

#include <string>

namespace quarro::app {

struct DecodeResult {
  enum class Kind {
    enqueued,       // the display layer took the picture
    needsIDR,       // no format yet and no key frame: nothing shown, a key frame asked for
    formatChanged,  // a key frame with new parameter sets; its picture went to the layer too
    failed,         // not shown; `message` says why
  };
  Kind kind = Kind::failed;
  std::string message;

  static DecodeResult enqueued() { return {Kind::enqueued, {}}; }
  static DecodeResult needsIDR() { return {Kind::needsIDR, {}}; }
  static DecodeResult formatChanged() { return {Kind::formatChanged, {}}; }
  static DecodeResult failed(std::string why) { return {Kind::failed, std::move(why)}; }
  // Either of the two results in which the unit reached the display layer.
  bool reachedLayer() const noexcept { return kind == Kind::enqueued || kind == Kind::formatChanged; }

  friend bool operator==(const DecodeResult&, const DecodeResult&) = default;
};

}  // namespace quarro::app
