// Error values of the tool: a text, a kind callers test for, the refusal details and a wrapped cause.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quarro::cli {

enum class ErrorKind {
  plain,
  api,                 // the orchestrator answered with a refusal
  notSignedIn,         // the one "not signed in" value
  cancelled,           // the run was interrupted or terminated
  deadlineExceeded,    // a time limit ran out
  jobExit,             // a job ended with a non-zero exit code
  sshKeygenMissing,    // no ssh-keygen anywhere
  notOnPrepaidCredit,  // the organization does not pay from prepaid credit
};

struct ApiError {
  int status = 0;
  std::string method;
  std::string path;
  std::string message;
  std::string code;
  bool prepaid = false;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, ErrorKind kind = ErrorKind::plain) : text_(std::move(text)), kind_(kind) {}

  static Error api(ApiError details);
  // An error with its own text that still carries refusal details.
  static Error refusal(std::string text, ApiError details);
  static Error jobExit(int code, std::string text);
  // A new error whose text is made from the cause's ("prefix" + cause text) and which keeps it attached.
  static Error wrap(std::string prefix, const Error& cause, std::string suffix = {});

  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or one it wraps is of that kind.
  bool is(ErrorKind kind) const;
  // The refusal details of this error or the first wrapped one that has them.
  const ApiError* apiError() const;
  // The exit code of a wrapped job error, 0 when none.
  int jobExitCode() const;

 private:
  std::string text_;
  ErrorKind kind_ = ErrorKind::plain;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ApiError> api_;
  int jobCode_ = 0;
};

Error notSignedIn();
Error sshKeygenMissing();
Error notOnPrepaidCredit();

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

}  // namespace quarro::cli
