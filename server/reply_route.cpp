#include "server/reply_route.h"

namespace {

constexpr std::size_t kPartLength = 6;
constexpr std::size_t kShortestRoute = 6;  // the send line's route field, padded with blanks

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAddressCharacter(char c) {
  return isLetter(c) || isDigit(c) || c == '#' || c == '-' || c == '.';
}

bool isRouteLine(std::string_view line) {
  return line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':';
}

}  // namespace

bool looksLikeCallSign(std::string_view part) {
  if (part.size() < 3 || part.size() > 6) return false;
  if (isDigit(part[0]) && isDigit(part[1])) return false;
  if (!isLetter(part[part.size() - 1])) return false;
  int digits = 0;
  for (char c : part) {
    if (isDigit(c)) {
      ++digits;
    } else if (!isLetter(c)) {
      return false;
    }
  }
  return digits >= 1 && digits <= 2;
}

BoundedString<kRouteAddressLength> routeAddress(std::string_view routeLine) {
  BoundedString<kRouteAddressLength> address;
  std::size_t start = routeLine.find('@');
  if (start == std::string_view::npos) return address;
  ++start;
  if (start < routeLine.size() && routeLine[start] == ':') ++start;
  std::size_t end = start;
  while (end < routeLine.size() && isAddressCharacter(routeLine[end])) ++end;
  std::string_view text(routeLine.data() + start, end - start);
  if (text.empty() || text.size() > kRouteAddressLength) return address;

  // Every dot-separated part has 1 to 6 characters; the first looks like a call sign.
  std::size_t partStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') continue;
    std::string_view part(text.data() + partStart, i - partStart);
    if (part.empty() || part.size() > kPartLength) return address;
    if (partStart == 0 && !looksLikeCallSign(part)) return address;
    partStart = i + 1;
  }
  address = text;
  address.upperCase();
  return address;
}

void noteOriginLine(RequestState& state, const BoundedStringBase& line) {
  if (!state.originBlockOpen) return;
  if (isRouteLine(line)) {
    state.originLine = line;
  } else {
    state.originBlockOpen = false;
  }
}

BoundedString<90> replyRoute(const ServerConfig& config, const RequestState& request) {
  BoundedString<kRouteAddressLength> address = routeAddress(request.originLine);
  BoundedString<90> route;
  if (address.empty()) {
    route = config.routeField;
  } else {
    route = address;
  }
  while (route.length() < kShortestRoute) route.append(' ');
  return route;
}
