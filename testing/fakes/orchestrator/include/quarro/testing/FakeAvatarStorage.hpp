// The profile photo's routes: POST /v1/account/avatar-upload-url on a fake orchestrator region hands out a
// one-time storage link on a TLS server of its own, where PUT stores the bytes it is given; GET of the
// public link answers them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeAvatarStorage {
 public:
  struct Options {
    TestCertificates certificates;  // the storage server's
  };
  struct Stored {
    std::string path;  // where it was written, without the link's query
    std::string contentType;
    std::string bytes;
  };

  // Installs the route on `fake`, which must outlive this object; `start` starts the storage server.
  FakeAvatarStorage(FakeOrchestrator& fake, Options options);
  ~FakeAvatarStorage();
  FakeAvatarStorage(const FakeAvatarStorage&) = delete;
  FakeAvatarStorage& operator=(const FakeAvatarStorage&) = delete;

  void start();
  // "https://127.0.0.1:PORT".
  std::string storageUrl() const;

  // The "content_type" of each request for a link, in order.
  std::vector<std::string> requestedTypes() const;
  // Every write the storage took, in order.
  std::vector<Stored> stored() const;
  // PUT requests that reached the storage, taken or not.
  int writes() const;
  // GET requests that reached the storage, answered or not.
  int reads() const;
  // Puts `bytes` at the public link storageUrl() + "/avatars/" + name, as an upload would.
  void place(const std::string& name, std::string bytes);

  // The next `times` requests for a link are answered with this status.
  void refuseLink(int status, int times = 1);
  // The next `times` writes are answered with this status and store nothing.
  void refuseWrite(int status, int times = 1);
  // Links handed out from now on point at this address instead of the storage (e.g. a plain-http one).
  void handOutLinksTo(std::string baseUrl);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<FakeHttpServer> storage_;
};

}  // namespace quarro::testing
