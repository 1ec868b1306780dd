// Why an output could not start.
#pragma once

#include <string>

namespace quarro::platform::audio {

struct AudioError {
  std::string message;  // the audio library's own words
};

}  // namespace quarro::platform::audio
