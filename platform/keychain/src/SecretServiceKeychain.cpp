// The Secret Service keychain over libsecret's password API with a schema of two attributes.
#include "quarro/platform/keychain/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <optional>
#include <string>

namespace quarro::platform::keychain {
namespace {

// Stores items through libsecret's blocking calls, which find an item by the two attributes this
// schema names. The store call replaces a matching item, so add and update first ask lookup
// whether it exists and then go on to store. read uses lookup alone, and remove relies on the
// result of the clear call. Library errors pass through takeError, and the class itself keeps no
// state between calls. The schema is static because each call needs it by pointer.
const SecretSchema* schema() {
  static const SecretSchema s = {"app.quarro.GenericPassword",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Takes ownership of the error and frees it, so callers must not use it afterwards. A null error
// is accepted and gives "unknown failure". The status is notAvailable whatever the cause; just the
// message tells failures apart.
KeychainError takeError(GError* error, std::string_view step) {
  // The text is copied before the error that owns it is freed.
  std::string message =
      std::string(step) + ": " + (error && error->message ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return KeychainError{KeychainStatus::notAvailable, std::move(message)};
}

// Answers whether the item exists, or the failure of asking.
std::expected<std::optional<Bytes>, KeychainError> lookup(std::string_view service,
                                                          std::string_view account) {
  // libsecret wants null-terminated strings, which a string_view does not promise, hence the
  // copies.
  const std::string s(service);
  const std::string a(account);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                          "account", a.c_str(), nullptr);
  // A null value has two meanings, so the error is checked first: with an error the call failed,
  // without one the item does not exist.
  if (error) return std::unexpected(takeError(error, "read from the Secret Service"));
  if (!value) return std::optional<Bytes>{};
  gsize length = 0;
  // The bytes belong to `value`, so they are copied out before the unref. The explicit length
  // keeps zero bytes inside the secret.
  const gchar* bytes = secret_value_get(value, &length);
  Bytes out(reinterpret_cast<const std::uint8_t*>(bytes),
            reinterpret_cast<const std::uint8_t*>(bytes) + length);
  secret_value_unref(value);
  return std::optional<Bytes>{std::move(out)};
}

std::expected<void, KeychainError> store(std::string_view service, std::string_view account,
                                         const Bytes& data) {
  const std::string s(service);
  const std::string a(account);
  // The label is for people browsing their keyring, such as "Quarro: app.quarro.oauth (tokens)";
  // lookups go by the attributes.
  const std::string label = "Quarro: " + s + " (" + a + ")";
  // The secret value takes its own copy of the data, with the length given so that zero bytes do
  // not cut it short.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                        static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  // The attribute list is variadic and must end with nullptr; its names and types have to match
  // the schema.
  gboolean stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                        &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  secret_value_unref(value);
  // A false result without an error is still a failure, which takeError can describe.
  if (!stored || error) return std::unexpected(takeError(error, "write to the Secret Service"));
  return {};
}

}  // namespace

std::expected<void, KeychainError> SecretServiceKeychain::add(std::string_view service,
                                                              std::string_view account, const Bytes& data) {
  auto existing = lookup(service, account);
  if (!existing) return std::unexpected(existing.error());
  // The outer expected says whether the question was answered, the inner optional whether the item
  // exists. Just an answered "no" goes on to the store.
  if (*existing)
    return std::unexpected(KeychainError{KeychainStatus::duplicateItem, "the item already exists"});
  return store(service, account, data);
}

std::expected<void, KeychainError> SecretServiceKeychain::update(std::string_view service,
                                                                 std::string_view account,
                                                                 const Bytes& data) {
  auto existing = lookup(service, account);
  if (!existing) return std::unexpected(existing.error());
  // Without this check the store call would create the item, and update would act like add.
  if (!*existing) return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  return store(service, account, data);
}

std::expected<Bytes, KeychainError> SecretServiceKeychain::read(std::string_view service,
                                                                std::string_view account) {
  auto existing = lookup(service, account);
  if (!existing) return std::unexpected(existing.error());
  if (!*existing) return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  // The first dereference opens the expected, the second the optional; both were checked above.
  return std::move(**existing);
}

std::expected<void, KeychainError> SecretServiceKeychain::remove(std::string_view service,
                                                                 std::string_view account) {
  const std::string s(service);
  const std::string a(account);
  GError* error = nullptr;
  // No lookup is needed first: the clear call returns false without an error when nothing matched,
  // which becomes itemNotFound below.
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                a.c_str(), nullptr);
  if (error) return std::unexpected(takeError(error, "remove from the Secret Service"));
  if (!removed) return std::unexpected(KeychainError{KeychainStatus::itemNotFound, "no such item"});
  return {};
}

}  // namespace quarro::platform::keychain
