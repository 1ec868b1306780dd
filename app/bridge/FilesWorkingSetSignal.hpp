// How the app asks the file-provider host to enumerate a domain's working set again.
#pragma once

#include <string>

namespace quarro::bridge {

class FilesWorkingSetSignal {
 public:
  virtual ~FilesWorkingSetSignal() = default;
  // Safe from any thread; failures are the host's business.
  virtual void signalWorkingSet(const std::string& domainIdentifier) = 0;
};

}  // namespace quarro::bridge
