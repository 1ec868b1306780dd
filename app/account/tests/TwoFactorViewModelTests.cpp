// Two-factor set-up end to end against the fake user pool: the QR image read back by zbarimg, codes made by
// oathtool, and the failures the screen must tell apart from "off".
#include <cairo.h>
#include <gtest/gtest.h>

#include "quarro/platform/process/Run.hpp"

#include "account/TOTPQRCode.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "account/tests/AccountTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;

// The bitmap's native-endian ARGB words are what Cairo stores.
bool writePng(const platform::ui::Bitmap& bitmap, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  auto* data = cairo_image_surface_get_data(surface);
  // Cairo's stride is in bytes and may be larger than four times the width. Each row is therefore
  // copied on its own: the source moves on by width in pixels, the target by stride in bytes.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y)
    std::copy_n(bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.width, bitmap.width,
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
  // Needed after writing to the pixels directly, so that Cairo does not go on using anything it
  // cached from before.
  cairo_surface_mark_dirty(surface);
  // The result is kept in a variable because the surface has to be destroyed before returning.
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// A tool that is missing or fails gives its reason back as text in angle brackets. The comparison
// in the test then fails and prints that reason. Trailing line breaks are dropped so the output
// can be compared directly.
std::string runTool(std::string program, std::vector<std::string> arguments) {
  // The program name is moved away here, so the messages below have to read it from the options.
  platform::process::LaunchOptions options{.program = std::move(program), .arguments = std::move(arguments)};
  auto ran = platform::process::run(options);
  if (!ran) return "<" + options.program + " did not run: " + ran.error().message + ">";
  if (!ran->status.success()) return "<" + options.program + " failed: " + ran->standardError + ">";
  std::string out = ran->standardOutput;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Goes through a PNG file because zbarimg reads images from disk. With --raw it prints only the
// content of the code, without the symbol type in front.
std::string decodeQr(const platform::ui::Bitmap& bitmap, const std::filesystem::path& folder) {
  auto path = (folder / "setup.png").string();
  if (!writePng(bitmap, path)) return "<no png>";
  return runTool("zbarimg", {"--raw", "-q", path});
}

// The -b option says that the secret is Base32. The code depends on the current time, so it should
// be made right before it is used.
std::string oathCode(const std::string& secret) {
  return runTool("oathtool", {"--totp", "-b", secret});
}

class TwoFactorTest : public ::testing::Test {
 protected:
  AccountHarness h;
  TwoFactorViewModel model{h.services()};
};

// Shows which characters of the label stay as they are. Space, @, /, ?, # and % are
// percent-encoded, and ë becomes the two UTF-8 bytes %C3%AB, while brackets, colons, plus signs
// and the other punctuation in the last row are kept. An empty address is replaced by the issuer's
// name.
TEST(TwoFactorSetupUri, EncodesTheLabelAsAHostPart) {
  struct Case {
    std::string email;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"", "otpauth://totp/Quarro:Quarro?secret=S3CR3T&issuer=Quarro"},
      {"ann@example.com", "otpauth://totp/Quarro:ann%40example.com?secret=S3CR3T&issuer=Quarro"},
      {"a b+c@x.io", "otpauth://totp/Quarro:a%20b+c%40x.io?secret=S3CR3T&issuer=Quarro"},
      {"zoë/?#%@x.io", "otpauth://totp/Quarro:zo%C3%AB%2F%3F%23%25%40x.io?secret=S3CR3T&issuer=Quarro"},
      {"[v6]:~_-.!$&'()*,;=", "otpauth://totp/Quarro:[v6]:~_-.!$&'()*,;=?secret=S3CR3T&issuer=Quarro"},
  };
  for (const auto& c : cases) EXPECT_EQ(TwoFactorViewModel::setupUri(c.email, "S3CR3T"), c.uri) << c.email;
}

// Follows one user from off to on and back to off. The model's state is compared with the pool's
// at each turn, and the secret is checked by reading it out of the drawn image.
TEST_F(TwoFactorTest, EnrolsWithTheScannedSecretAndAnAuthenticatorCode) {
  LogCapture log;
  std::vector<std::string> secrets;  // nothing of these may reach a log
  h.run(model.load(h.session));
  EXPECT_FALSE(model.enabled->isLoading());
  EXPECT_FALSE(model.isEnabled());

  h.run(model.startEnroll(h.session));
  ASSERT_TRUE(model.secret->has_value()) << model.error->value_or("");
  EXPECT_EQ(*model.secret, h.pool.pendingSecret(kToken));
  ASSERT_TRUE(*model.qr);
  EXPECT_EQ((*model.qr)->width, (*model.qr)->height);
  EXPECT_EQ(decodeQr(**model.qr, h.dir.path()),
            "otpauth://totp/Quarro:ada%40example.com?secret=" + **model.secret + "&issuer=Quarro");
  EXPECT_FALSE(*model.busy);

  // A wrong code keeps the set-up so the user can type another.
  std::string right = oathCode(**model.secret);
  // Also catches a failed oathtool run, whose error text would otherwise be altered below as if it
  // were a code.
  ASSERT_EQ(right.size(), 6u) << right;
  std::string wrong = right;
  // Moves the first digit on by 5 and wraps at 10, so it always differs: 7 becomes 2, 3 becomes 8.
  wrong[0] = static_cast<char>('0' + (wrong[0] - '0' + 5) % 10);
  EXPECT_FALSE(h.run(model.confirm(wrong, h.session)));
  EXPECT_EQ(*model.error, "Wrong code. Check it and retry.");
  EXPECT_TRUE(model.secret->has_value());
  EXPECT_TRUE(*model.qr);
  EXPECT_FALSE(model.isEnabled());

  // Made again and not taken from the earlier one, since the time step may have changed in
  // between.
  std::string code = oathCode(**model.secret);
  // Copied before the confirmation, because success clears the model's secret.
  secrets = {**model.secret, wrong, code, kToken};
  EXPECT_TRUE(h.run(model.confirm(code, h.session)));
  EXPECT_TRUE(model.isEnabled());
  EXPECT_EQ(*model.secret, std::nullopt);
  EXPECT_FALSE(*model.qr);
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_TRUE(h.pool.mfaEnabled(kToken));

  // A second model has no memory of the set-up, so it can report two-factor as on only by asking
  // the pool.
  TwoFactorViewModel reopened(h.services());
  h.run(reopened.load(h.session));
  EXPECT_TRUE(reopened.isEnabled());

  EXPECT_TRUE(h.run(model.disable(h.session)));
  EXPECT_FALSE(model.isEnabled());
  EXPECT_FALSE(h.pool.mfaEnabled(kToken));
  for (const auto& secret : secrets) EXPECT_EQ(log.text().find(secret), std::string::npos) << log.text();
}

TEST_F(TwoFactorTest, AnEmptyEmailClaimLabelsTheSetupWithTheIssuer) {
  h.session->mail = "";
  h.run(model.startEnroll(h.session));
  ASSERT_TRUE(*model.qr);
  EXPECT_EQ(decodeQr(**model.qr, h.dir.path()),
            "otpauth://totp/Quarro:Quarro?secret=" + model.secret->value_or("") + "&issuer=Quarro");
}

// Each case has one step that prepares the failure and one that runs the operation. No failure
// here may switch two-factor on, drop a set-up that was under way or leave the model busy.
TEST_F(TwoFactorTest, FailedOperationsSayWhyAndKeepTheState) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<Async<bool>()> act;
    bool enabled;
    std::string error;
  };
  auto enrolled = [this] { h.run(model.startEnroll(h.session)); };
  const std::vector<Case> cases = {
      {"code accepted, preference refused",
       [&] {
         // Here the code itself is accepted and the refusal meets the second request, so the model
         // must not count as enabled after the first one alone.
         enrolled();
         // This refusal carries a message, which is shown as it is. The refused disable below has
         // none and gets a sentence chosen by its type.
         h.pool.refuse("SetUserMFAPreference", 400,
                       R"({"__type":"InternalErrorException","message":"Try later."})");
       },
       [&] { return model.confirm(oathCode(model.secret->value_or("")), h.session); }, false, "Try later."},
      {"confirm without a token",
       [&] {
         enrolled();
         h.session->token.reset();
       },
       [&] { return model.confirm("123456", h.session); }, false, "Sign in again."},
      {"disable refused",
       [&] { h.pool.refuse("SetUserMFAPreference", 400, R"({"__type":"NotAuthorizedException"})"); },
       [&] { return model.disable(h.session); }, false, "Not authorized. Please sign in again."},
      {"disable without a token", [&] { h.session->token.reset(); }, [&] { return model.disable(h.session); },
       false, "Sign in again."},
  };
  for (const auto& c : cases) {
    // Restores what an earlier case changed, a missing token or an open set-up. It must run before
    // arrange, which sets up the failure for this case.
    h.session->token = kToken;
    model.cancelEnroll();
    c.arrange();
    // Read after arrange, as some cases enrol there: it is true for the two confirm cases and
    // false for the two disable cases.
    bool secretBefore = model.secret->has_value();
    EXPECT_FALSE(h.run(c.act())) << c.name;
    EXPECT_EQ(model.isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(*model.error, c.error) << c.name;
    EXPECT_EQ(model.secret->has_value(), secretBefore) << c.name;
    EXPECT_FALSE(*model.busy) << c.name;
  }
}

// The third case is a reply with status 200 but no secret in it. The model has to treat that as a
// failed start as well and not show an empty set-up.
TEST_F(TwoFactorTest, AFailedStartLeavesNoSetup) {
  struct Case {
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[&] { h.session->token.reset(); }, "Sign in again."},
      {[&] { h.pool.refuse("AssociateSoftwareToken", 400, R"({"__type":"LimitExceededException"})"); },
       "Too many attempts. Please try again later."},
      {[&] { h.pool.refuse("AssociateSoftwareToken", 200, "{}"); }, "Couldn't start two-factor setup."},
      {[&] { h.pool.drop("AssociateSoftwareToken"); }, "Network error. Please try again."},
  };
  for (const auto& c : cases) {
    h.session->token = kToken;
    c.arrange();
    h.run(model.startEnroll(h.session));
    EXPECT_EQ(*model.error, c.error);
    EXPECT_EQ(*model.secret, std::nullopt);
    EXPECT_FALSE(*model.qr);
    EXPECT_FALSE(*model.busy);
  }
}

// Cancelling does not end the request. The model stays busy until the reply comes, and the secret
// in that late reply must be thrown away.
TEST_F(TwoFactorTest, ASetupAbandonedWhileStartingKeepsNoSecret) {
  // Keeps the reply back so that the cancel surely comes before it.
  auto reply = h.pool.hold("AssociateSoftwareToken");
  auto task = h.start(model.startEnroll(h.session));
  EXPECT_TRUE(*model.busy);
  model.cancelEnroll();
  EXPECT_TRUE(*model.busy);  // the call is still out
  reply->release();
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  EXPECT_EQ(*model.secret, std::nullopt);
  EXPECT_FALSE(*model.qr);
  EXPECT_FALSE(*model.busy);
}

TEST_F(TwoFactorTest, CancellingASetupDropsItsSecret) {
  h.run(model.startEnroll(h.session));
  // The refused code leaves the secret in place, so the cancel below has something to drop.
  EXPECT_FALSE(h.run(model.confirm("000000", h.session)));
  ASSERT_TRUE(model.secret->has_value());
  model.cancelEnroll();
  EXPECT_EQ(*model.secret, std::nullopt);
  EXPECT_FALSE(*model.qr);
  EXPECT_EQ(*model.error, std::nullopt);
}

TEST_F(TwoFactorTest, AFailedReadShowsTwoFactorOffWithoutAWord) {
  // Two-factor is on, so a read that fails is told apart from one that works.
  h.run(model.startEnroll(h.session));
  ASSERT_TRUE(model.secret->has_value());
  ASSERT_TRUE(h.run(model.confirm(oathCode(**model.secret), h.session)));
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"refused", [&] { h.pool.refuse("GetUser", 500, ""); }},
      {"refused in blank words",
       [&] { h.pool.refuse("GetUser", 400, R"({"__type":"InternalErrorException","message":" "})"); }},
      {"unreachable", [&] { h.pool.drop("GetUser"); }},
      {"signed out", [&] { h.session->token.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoFactorViewModel fresh(h.services());
    // Put there so that the check can tell an error left alone from one cleared or replaced by the
    // read.
    fresh.error = std::string("left from an earlier action");
    // Must come before arrange, since the last case removes the token again.
    h.session->token = kToken;
    c.arrange();
    h.run(fresh.load(h.session));
    EXPECT_FALSE(fresh.enabled->isLoading());
    EXPECT_FALSE(fresh.isEnabled());
    EXPECT_EQ(*fresh.error, "left from an earlier action") << "a read leaves the error alone";
  }
  // A later read that works shows it on.
  h.session->token = kToken;
  // Uses the model that enrolled, after the token is put back: the failed reads changed nothing in
  // the pool.
  h.run(model.load(h.session));
  EXPECT_TRUE(model.isEnabled());
}

TEST(TOTPQRCode, GivesNothingForATextNoCodeHolds) {
  EXPECT_FALSE(TOTPQRCode::image(""));
  // Lowercase letters need the byte mode of a QR code, and the largest code holds 2953 bytes at
  // most, so 5000 cannot fit.
  EXPECT_FALSE(TOTPQRCode::image(std::string(5000, 'x')));
  auto image = TOTPQRCode::image("otpauth://totp/Quarro:Quarro?secret=A&issuer=Quarro");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width % 8, 0);
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

// The task is tied to the model's lifetime, and the model is destroyed while the request is held.
// The test passes when the task still comes to an end; there is no model left whose state could be
// checked.
TEST(TwoFactorLifetime, AReplyAfterTheModelIsGoneTouchesNothing) {
  account_testing::AccountHarness h;
  auto model = std::make_unique<TwoFactorViewModel>(h.services());
  auto reply = h.pool.hold("AssociateSoftwareToken");
  auto task = platform::dispatch::spawn(h.main.executor(), model->lifetime(), model->startEnroll(h.session));
  // Lets the task run up to its request before the model goes away; otherwise it might be
  // destroyed before the enrolment has begun.
  h.main.poll();
  model.reset();
  reply->release();
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
}

}  // namespace
}  // namespace quarro::app
