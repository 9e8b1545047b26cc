#include "server/send_field_limits.h"

#include "common/diagnostic.h"
#include "common/run_end.h"
#include "server/send_fields.h"

namespace {

constexpr int kUnusableConfiguration = 3;

// "route "..." (line 3 of /etc/ax25/fbb/kivlo.cfg) " and what is wrong with it.
[[noreturn]] void refuse(SendField field, std::string_view value, const SendFieldProblem& problem) {
  MessageLine line(field == SendField::Route ? "route field \"" : "from field \"");
  line.append(value);
  line.append(field == SendField::Route ? "\" (line 3 of " : "\" (line 4 of ");
  appendNativePath(line, configFileName());
  line.append(") ");
  describeSendFieldProblem(field, value, problem, line);
  writeDiagnosticLine(line);
  endProgram(kUnusableConfiguration);
}

}  // namespace

void enforceSendFieldLimits(const ServerConfig& config) {
  // Blanks at the end of the route are the reader's padding, or separators the send line has
  // anyway: neither is part of the route.
  std::string_view route = sendFieldValue(config.routeField);
  SendFieldProblem problem = checkRouteField(route);
  if (problem) refuse(SendField::Route, route, problem);
  std::string_view from = sendFieldValue(config.fromField);
  problem = checkFromField(from);
  if (problem) refuse(SendField::From, from, problem);
}
