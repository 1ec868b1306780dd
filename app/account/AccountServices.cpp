/*
 * Builds the sign-in client from the shared session and the configured endpoint.
 */
#include "account/AccountServices.hpp"

namespace quarro::app {

CognitoClient AccountServices::cognito() const {
  return CognitoClient("us-east-1", clients.session, userPoolEndpoint);
}

}  // namespace quarro::app
