/*
 * Derives a reply's route from the request's own R: lines, with the configured route as fallback.
 * While the body is read, noteOriginLine stores the latest R: line in the request state.
 * Afterwards replyRoute has routeAddress parse and check that line.
 */
#include "server/reply_route.h"

#include <algorithm>

namespace {

constexpr std::size_t kShortestRoute = 6;  // the send line's route field, padded with blanks

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAddressCharacter(char c) {
  return isLetter(c) || isDigit(c) || c == '#' || c == '-' || c == '.';
}

}  // namespace

bool isRouteLine(std::string_view line) {
  return line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':';
}

bool looksLikeCallSign(std::string_view part) {
  if (part.size() < 3 || part.size() > 6) return false;
  // 9A1AA passes this test, while 44ABC fails it.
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
  // The address stays empty until both checks below pass, so each early return means "no address".
  std::string_view text(routeLine.data() + start, end - start);
  // Within the limits that the configured route is held to, and the first part a call sign.
  if (text.empty() || checkRouteField(text)) return address;
  std::size_t dot = text.find('.');
  // Without a dot, find gives npos, and min then takes the whole text as the first part.
  if (!looksLikeCallSign(std::string_view(text.data(), std::min(dot, text.size())))) return address;
  address = text;
  address.upperCase();
  return address;
}

void noteOriginLine(RequestState& state, const BoundedStringBase& line) {
  if (!state.originBlockOpen) return;
  if (isRouteLine(line)) {
    state.originLine = line;
  } else {
    // Nothing here reopens the block, so an R: line quoted further down in the text cannot replace
    // the origin.
    state.originBlockOpen = false;
  }
}

// Padding turns a five-character route into six with one blank, and an empty configured field into
// six blanks.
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
