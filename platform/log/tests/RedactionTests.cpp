// The masker hides every known secret form and leaves ordinary text alone.
#include "quarro/platform/log/Redaction.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quarro::platform::log {
namespace {

TEST(Redact, HintIsShortStableAndHidesTheSecret) {
  const std::string secret = "s3cr3t-refresh-token-value";
  auto hint = redact(secret);
  EXPECT_EQ(hint, redact(secret));
  EXPECT_NE(hint, redact(secret + "x"));
  EXPECT_EQ(hint.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(hint.rfind("<redacted:", 0), 0u);
  EXPECT_EQ(hint.size(), std::string("<redacted:12345678>").size());
  EXPECT_EQ(redact(""), "<empty>");
}

struct MaskCase {
  const char* name;
  std::string input;
  std::string secret;    // must be gone from the output ("" when nothing is secret)
  std::string expected;  // output with every hint written as "#" + secret + "#"
};

// Turns "#secret#" markers of a case into the hints the masker writes.
std::string withHints(std::string text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto open = text.find('#', i);
    if (open == std::string::npos) break;
    auto close = text.find('#', open + 1);
    out += text.substr(i, open - i);
    out += redact(text.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  out += text.substr(i);
  return out;
}

class MaskSecrets : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskSecrets, MasksOnlyTheSecret) {
  const auto& c = GetParam();
  auto masked = maskSecrets(c.input);
  if (!c.secret.empty()) {
    EXPECT_EQ(masked.find(c.secret), std::string::npos) << masked;
  }
  EXPECT_EQ(masked, withHints(c.expected));
}

const std::string kJwt = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl";

INSTANTIATE_TEST_SUITE_P(
    Table, MaskSecrets,
    // Every secret holds a letter outside 0-9a-f, so it cannot turn up by chance in a redaction hint.
    ::testing::Values(
        MaskCase{"plain", "workspace ws-1 started in us-east-1", "", "workspace ws-1 started in us-east-1"},
        MaskCase{"bearer_header", "Authorization: Bearer abc.def", "abc.def",
                 "Authorization: Bearer #abc.def#"},
        MaskCase{"header_case_and_crlf", "authorization:Basic dXNlcjpw\r\nAccept: */*", "dXNlcjpw",
                 "authorization:Basic #dXNlcjpw#\r\nAccept: */*"},
        MaskCase{"cookie_header", "Cookie: sid=1; theme=dark", "sid=1", "Cookie: #sid=1; theme=dark#"},
        MaskCase{"set_cookie_header", "Set-Cookie: sid=zq9; Path=/; HttpOnly\r\nVary: Accept", "zq9",
                 "Set-Cookie: #sid=zq9; Path=/; HttpOnly#\r\nVary: Accept"},
        MaskCase{"set_cookie_lower_case", "set-cookie:sid=zq9", "zq9", "set-cookie:#sid=zq9#"},
        MaskCase{"set_cookie_json", R"({"Set-Cookie":"sid=zq9; Secure"})", "zq9",
                 R"({"Set-Cookie":"#sid=zq9; Secure#"})"},
        MaskCase{"query_token", "GET /v1/watch?token=abq123&region=eu", "abq123",
                 "GET /v1/watch?token=#abq123#&region=eu"},
        MaskCase{"form_fields", "grant_type=refresh_token&refresh_token=r-1&client_id=app", "r-1",
                 "grant_type=refresh_token&refresh_token=#r-1#&client_id=app"},
        MaskCase{"json_members", R"({"access":"q1","refresh":"r1","subject":"u1"})", "q1",
                 R"({"access":"#q1#","refresh":"#r1#","subject":"u1"})"},
        MaskCase{"json_escaped_quote", R"({"password": "pa\"ss", "user": "bo"})", "pa\\\"ss",
                 R"({"password": "#pa\"ss#", "user": "bo"})"},
        MaskCase{"json_authorization_keeps_scheme", R"({"Authorization":"Bearer t0k"})", "t0k",
                 R"({"Authorization":"Bearer #t0k#"})"},
        MaskCase{"field_colon", "api_key: k-9 next", "k-9", "api_key: #k-9# next"},
        MaskCase{"suffix_names", "clientSecret=x1 privateKey=x2", "x1", "clientSecret=#x1# privateKey=#x2#"},
        MaskCase{"bare_bearer", "sent Bearer zz9 to host", "zz9", "sent Bearer #zz9# to host"},
        MaskCase{"jwt", "id token " + kJwt + " ok", "c2lnbmF0dXJl", "id token #" + kJwt + "# ok"},
        MaskCase{"not_a_jwt", "eyJ.only.one.too.many", "", "eyJ.only.one.too.many"},
        MaskCase{"pem_private_key",
                 "key:\n-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\nafter", "MIIB",
                 "key:\n#-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----#\nafter"},
        MaskCase{"pem_certificate_kept", "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----", "",
                 "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----"},
        MaskCase{"names_that_only_look_alike", "tokens=3 token_type=bearer keyboard=us", "",
                 "tokens=3 token_type=bearer keyboard=us"},
        MaskCase{"empty_value", "token= next", "", "token= next"},
        MaskCase{"unterminated_quote", R"("token":"abq)", "abq", R"("token":"#abq#)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarro::platform::log
