// How the user signed in: e-mail and password, or an identity provider federated into the sign-in service.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quarro::app {

class SignInProvider {
 public:
  enum class Kind { emailPassword, google, apple, github, other };

  SignInProvider() = default;
  static SignInProvider emailPassword() { return SignInProvider(Kind::emailPassword); }
  static SignInProvider google() { return SignInProvider(Kind::google); }
  static SignInProvider apple() { return SignInProvider(Kind::apple); }
  static SignInProvider github() { return SignInProvider(Kind::github); }
  static SignInProvider other(std::string name) { return SignInProvider(Kind::other, std::move(name)); }
  // "google", "signinwithapple" or "apple", "github" in any letter case; any other name is `other`, kept
  // as it was written.
  static SignInProvider fromProviderName(std::string_view name);

  Kind kind() const { return kind_; }
  // The provider's name for `other`, else empty.
  const std::string& name() const { return name_; }

  bool operator==(const SignInProvider&) const = default;

 private:
  explicit SignInProvider(Kind kind, std::string name = {}) : kind_(kind), name_(std::move(name)) {}
  Kind kind_ = Kind::emailPassword;
  std::string name_;
};

}  // namespace quarro::app
