// A stand-in for the desktop portal's file chooser on a test bus: owns org.freedesktop.portal.Desktop,
// records every OpenFile call and answers with the scripted Response.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarro::platform::desktop::testing {

class FakePortal {
 public:
  struct Filter {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::string>> patterns;  // (0 glob / 1 MIME type, pattern)
    bool operator==(const Filter&) const = default;
  };
  struct Call {
    std::string parentWindow;
    std::string title;
    bool modal = false;
    bool multiple = false;
    bool directory = false;
    std::vector<Filter> filters;
    std::vector<Filter> currentFilter;  // none or one
  };

  // Connects to the bus at `address` and takes the portal's name; check ready().
  explicit FakePortal(const std::string& address);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool ready() const;

  // How the next calls are answered: the Response code and "uris", or no Response at all.
  void answer(std::uint32_t code, std::vector<std::string> uris);
  void answerNever();

  std::vector<Call> calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::desktop::testing
