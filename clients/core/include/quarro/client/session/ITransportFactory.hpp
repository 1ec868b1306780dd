// Lets a caller supply the transports of a session's components instead of the default ones.
#pragma once

#include <memory>

#include "quarro/client/net/transport/IControlTransport.hpp"
#include "quarro/client/net/transport/IDatagramTransport.hpp"
#include "quarro/client/net/transport/IRtspChannel.hpp"

namespace quarro::client::net {

class ITransportFactory {
 public:
  virtual ~ITransportFactory() = default;
  virtual std::unique_ptr<IDatagramTransport> createDatagramTransport(const char* streamName) = 0;
  virtual std::unique_ptr<IControlTransport> createControlTransport() = 0;
  virtual std::unique_ptr<IRtspChannel> createRtspChannel() = 0;
};

}  // namespace quarro::client::net
