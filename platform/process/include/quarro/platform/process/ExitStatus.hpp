// How a child ended: with an exit code, or killed by a signal; the two are never confused.
#pragma once

namespace quarro::platform::process {

struct ExitStatus {
  enum class Reason { exited, signaled };

  Reason reason = Reason::exited;
  int number = 0;  // the exit code, or the signal number

  static ExitStatus exited(int code) { return {Reason::exited, code}; }
  static ExitStatus signaled(int signal) { return {Reason::signaled, signal}; }

  bool success() const { return reason == Reason::exited && number == 0; }
  bool operator==(const ExitStatus&) const = default;
};

}  // namespace quarro::platform::process
