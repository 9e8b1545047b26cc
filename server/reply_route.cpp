/*
 * Takes the reply's route from the request's origin line when its address passes the checks, else
 * from the configuration; an empty address signals the fallback.
 */
#include "server/reply_route.h"

#include <algorithm>

#include "common/ascii.h"
#include "database/call_sign_word.h"

namespace {

constexpr std::size_t kShortestRoute = 6;  // the send line's route field, padded with blanks

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAddressCharacter(char c) {
  return ascii::isLetter(c) || isDigit(c) || c == '#' || c == '-' || c == '.';
}

}  // namespace

BoundedString<kRouteAddressLength> routeAddress(std::string_view routeLine) {
  BoundedString<kRouteAddressLength> address;
  std::size_t start = routeLine.find('@');
  if (start == std::string_view::npos) return address;
  ++start;
  // Left in, the colon of "@:QQ0RMT" would end the scan below at once and leave no address.
  if (start < routeLine.size() && routeLine[start] == ':') ++start;
  std::size_t end = start;
  while (end < routeLine.size() && isAddressCharacter(routeLine[end])) ++end;
  std::string_view text(routeLine.data() + start, end - start);
  // Within the limits that the configured route is held to, and the first part a call sign.
  if (text.empty() || checkRouteField(text)) return address;
  // Without a dot, npos makes std::min choose the whole text as the first part.
  std::size_t dot = text.find('.');
  if (!isBbsCallSign(std::string_view(text.data(), std::min(dot, text.size())))) return address;
  address = text;
  address.upperCase();
  return address;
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
  // A five-character address now ends in one blank; an empty configured field is six blanks, which
  // sendLine leaves out.
  return route;
}
