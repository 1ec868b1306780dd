// Error values of the tool and the shared single errors callers compare by kind.
#include "support/Error.hpp"

#include <fmt/format.h>

namespace quarro::cli {

// Builds errors and answers questions about them by walking from the outermost error through its
// causes, so wrapping hides neither a kind nor refusal details nor an exit code. The first match
// on that walk wins. Causes and details are shared pointers to const values, so copies of an error
// share them.
Error Error::api(ApiError details) {
  // The text is formatted before details is moved from on the return line; a refused GET of /x
  // reads "GET /x → 404 no such thing".
  std::string text =
      fmt::format("{} {} → {} {}", details.method, details.path, details.status, details.message);
  return refusal(std::move(text), std::move(details));
}

Error Error::refusal(std::string text, ApiError details) {
  Error e(std::move(text), ErrorKind::api);
  e.api_ = std::make_shared<const ApiError>(std::move(details));
  return e;
}

Error Error::jobExit(int code, std::string text) {
  Error e(std::move(text), ErrorKind::jobExit);
  e.jobCode_ = code;
  return e;
}

Error Error::wrap(std::string prefix, const Error& cause, std::string suffix) {
  // The new error itself is of the plain kind, so callers should test with is(), which reaches the
  // cause, and not with kind().
  Error e(prefix + cause.text() + suffix);
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

const ApiError* Error::apiError() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->api_) return e->api_.get();
  }
  return nullptr;
}

int Error::jobExitCode() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == ErrorKind::jobExit) return e->jobCode_;
  }
  return 0;
}

Error notSignedIn() {
  return Error("not signed in — run `quarro login`", ErrorKind::notSignedIn);
}

Error sshKeygenMissing() {
  return Error(
      "ssh-keygen was not found. Install the OpenSSH client and run this again (on Windows: Settings → Apps "
      "→ "
      "Optional features → OpenSSH Client)",
      ErrorKind::sshKeygenMissing);
}

Error notOnPrepaidCredit() {
  return Error("not on prepaid credit", ErrorKind::notOnPrepaidCredit);
}

}  // namespace quarro::cli
