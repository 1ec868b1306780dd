// The control channel's wire format: encrypted frames around (type, length, payload) messages, the payloads
// the client sends, clipboard chunks and termination codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/control/TParsedFrame.hpp"

namespace quarro::client::control {

inline constexpr std::uint16_t kTypeStartA = 0x0302;
inline constexpr std::uint16_t kTypeIdrRequest = 0x0302;
inline constexpr std::uint16_t kTypeStartB = 0x0307;
inline constexpr std::uint16_t kTypePing = 0x0200;
inline constexpr std::uint16_t kTypeLossStats = 0x0201;
inline constexpr std::uint16_t kTypeRefFrameInvalidation = 0x0301;
inline constexpr std::uint16_t kTypeInput = 0x0206;
inline constexpr std::uint16_t kTypeTermination = 0x0109;
inline constexpr std::uint16_t kTypeRumble = 0x010B;
inline constexpr std::uint16_t kTypeCursorShape = 0x010C;
inline constexpr std::uint16_t kTypeClipboard = 0x010D;
inline constexpr std::uint16_t kTypeHdrMode = 0x010E;

inline constexpr std::size_t kClipboardChunkData = 60000;
inline constexpr std::size_t kClipboardMaxText = 262144;
inline constexpr std::int32_t kTerminationLinkLost = static_cast<std::int32_t>(0x80030023u);
inline constexpr std::int32_t kTerminationDisplaced = static_cast<std::int32_t>(0x80030024u);

Bytes buildInnerMessage(std::uint16_t type, const Bytes& payload);
// Empty when the key is not 16 bytes or encryption fails.
Bytes buildFrame(std::uint16_t type, const Bytes& payload, std::uint32_t seq, char direction,
                 const Bytes& key);
bool parseFrame(const Bytes& frame, char direction, const Bytes& key, TParsedFrame& out);

Bytes buildPingPayload();
Bytes buildLossStatsPayload(std::uint32_t value);
Bytes buildStartAPayload();
Bytes buildStartBPayload();
Bytes buildRfiPayload(std::uint32_t first, std::uint32_t last);

// The chunks of one text; none for an empty text or one above 262144 bytes.
std::vector<Bytes> buildClipboardChunks(const std::string& text);

std::int32_t parseTerminationCode(const Bytes& payload);
bool isDisplacedTermination(std::int32_t code);

}  // namespace quarro::client::control
