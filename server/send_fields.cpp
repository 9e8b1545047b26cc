/*
 * Tests a route or from field against the BBS's limits and puts the outcome into words for a
 * diagnostic. Both checks first trim the blanks at the end, then look for a byte that would break
 * the field into two words, and only then at lengths and dots; they return at the first problem
 * found. A problem carries numbers and no text, so describing it needs the checked field again.
 */
#include "server/send_fields.h"

#include "common/diagnostic.h"

namespace {

using Kind = SendFieldProblem::Kind;

// The parameter is unsigned so that bytes from 128 up pass; as a signed char they would be
// negative and fail.
bool isWordByte(unsigned char c) { return c > ' ' && c != 127; }

// The first blank or control byte of `value`, as a problem; none when it is one word.
SendFieldProblem firstNonWordByte(std::string_view value) {
  SendFieldProblem problem;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (!isWordByte(c)) {
      problem.kind = Kind::NotOneWord;
      problem.position = i + 1;
      problem.byte = c;
      return problem;
    }
  }
  return problem;
}

}  // namespace

// Only blanks go: a TAB at the end stays, and the checks report it as a control byte. The result
// is a view into the caller's text.
std::string_view sendFieldValue(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

SendFieldProblem checkRouteField(std::string_view route) {
  route = sendFieldValue(route);
  SendFieldProblem problem = firstNonWordByte(route);
  if (problem) return problem;
  if (route.size() > kRouteLimit) {
    problem.kind = Kind::TooLong;
    problem.length = route.size();
    return problem;
  }
  // An empty route must leave here: the loop below would take it for an empty part at position 0.
  if (route.empty()) return problem;
  // Each part between dots: 1 to 6 characters. An empty part (a dot at an end, or two dots
  // together) is no address the BBS or its neighbours could route.
  std::size_t start = 0;
  // Runs one step past the last character, so that the end closes the final part as a dot does.
  // For "AB.CDEFGHI" the last turn has i = 10 and start = 3: length 7, reported at position 4.
  for (std::size_t i = 0; i <= route.size(); ++i) {
    if (i < route.size() && route[i] != '.') continue;
    std::size_t length = i - start;
    if (length == 0) {
      problem.kind = Kind::EmptyPart;
      // In "A..B" i is 2, giving position 3, the second dot; in "AB." i is 3, past the end, giving
      // 3, the closing dot.
      problem.position = i < route.size() ? i + 1 : i;
      return problem;
    }
    if (length > kRoutePartLimit) {
      problem.kind = Kind::PartTooLong;
      problem.position = start + 1;
      problem.length = length;
      return problem;
    }
    start = i + 1;
  }
  return problem;
}

SendFieldProblem checkFromField(std::string_view from) {
  from = sendFieldValue(from);
  SendFieldProblem problem = firstNonWordByte(from);
  if (problem) return problem;
  if (from.size() > kFromLimit) {
    problem.kind = Kind::TooLong;
    problem.length = from.size();
    return problem;
  }
  std::size_t dot = from.find('.');
  if (dot != std::string_view::npos) {
    problem.kind = Kind::Dot;
    problem.position = dot + 1;
  }
  return problem;
}

void describeSendFieldProblem(SendField field, std::string_view value,
                              const SendFieldProblem& problem, BoundedStringBase& out) {
  const char* name = field == SendField::Route ? "route" : "from field";
  switch (problem.kind) {
    case Kind::None:
      break;
    case Kind::TooLong:
      out.append("is ");
      appendNumber(out, problem.length);
      out.append(" characters; the BBS drops a reply whose ");
      out.append(name);
      out.append(" is over ");
      appendNumber(out, field == SendField::Route ? kRouteLimit : kFromLimit);
      out.append(" characters");
      break;
    case Kind::NotOneWord:
      if (problem.byte == ' ') {
        out.append("has a blank at position ");
      } else {
        out.append("has a control character (byte ");
        appendNumber(out, problem.byte);
        out.append(") at position ");
      }
      appendNumber(out, problem.position);
      out.append("; the BBS reads the ");
      out.append(name);
      out.append(" as one word and drops a reply whose send line it cannot read");
      break;
    case Kind::PartTooLong:
      out.append("has the part \"");
      // Cut from `value` by position, so `value` must be the text that was checked; blanks trimmed
      // from its end shift no position.
      out.append(std::string_view(value.data() + problem.position - 1, problem.length));
      out.append("\" of ");
      appendNumber(out, problem.length);
      out.append(" characters; the BBS drops a reply whose route has a dot-separated part over ");
      appendNumber(out, kRoutePartLimit);
      out.append(" characters");
      break;
    case Kind::EmptyPart:
      out.append("has an empty part at position ");
      appendNumber(out, problem.position);
      out.append(
          " (a dot at an end, or two dots together); each dot-separated part of a route must have "
          "1 to ");
      appendNumber(out, kRoutePartLimit);
      out.append(" characters");
      break;
    case Kind::Dot:
      out.append("has a \".\" at position ");
      appendNumber(out, problem.position);
      out.append("; the BBS drops a reply whose from field holds a \".\"");
      break;
  }
}
