// The route and from fields of the send line against what the BBS accepts: the first problem of
// each field and the words that describe it.
#include "server/send_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = SendFieldProblem::Kind;

// One row for either field: the value as the reader would hand it over, padding included, the
// first problem it must give, and the full wording. Since both kind and text are compared, a row
// fails when the right problem is found but its position or length is misreported.
struct Case {
  std::string value;
  Kind kind;
  std::string description;  // empty when the field passes
};

// A problem that tests false, Kind::None, gives "" here, so describeSendFieldProblem runs only for
// a real problem. It gets the value without its trailing blanks, the form whose characters the
// lengths and positions count. The text is copied before returning because out.view() refers to
// the local buffer.
std::string describe(SendField field, const std::string& value, const SendFieldProblem& problem) {
  if (!problem) return "";
  BoundedString<512> out;
  describeSendFieldProblem(field, sendFieldValue(value), problem, out);
  return std::string(out.view());
}

// The rows also fix which problem wins when several apply. Forty letters without a dot break both
// the total limit of 31 and the part limit of 6, and TooLong is expected, so the total is judged
// before the parts. "QQ0BBS.#TOOLONG.EU" has only 18 characters and so reaches the part check.
TEST(SendFields, Route) {
  // Positions count from 1. For an empty part they name a dot: in "QQ0BBS..EU" the second one, at
  // 8, and in "QQ0BBS." the last character, at 7, not the place after it.
  const Case cases[] = {
      {"", Kind::None, ""},
      {"QQ0BBS", Kind::None, ""},
      {"QQ0BBS.#TST.EU", Kind::None, ""},
      {"QQ0BBS.#NRW.DEU.EU", Kind::None, ""},
      {"QQ0BBS      ", Kind::None, ""},                     // the reader's padding
      {"      ", Kind::None, ""},                           // the padding of an empty line
      {"AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEE", Kind::None, ""},  // 31 characters
      {"AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEEE", Kind::TooLong,
       "is 32 characters; the BBS drops a reply whose route is over 31 characters"},
      {std::string(40, 'A'), Kind::TooLong,
       "is 40 characters; the BBS drops a reply whose route is over 31 characters"},
      {"QQ0BBS.#TOOLONG.EU", Kind::PartTooLong,
       "has the part \"#TOOLONG\" of 8 characters; the BBS drops a reply whose route has a "
       "dot-separated "
       "part over 6 characters"},
      {"QQ0BBSX", Kind::PartTooLong,
       "has the part \"QQ0BBSX\" of 7 characters; the BBS drops a reply whose route has a "
       "dot-separated "
       "part over 6 characters"},
      {"QQ0BBS..EU", Kind::EmptyPart,
       "has an empty part at position 8 (a dot at an end, or two dots together); each "
       "dot-separated part "
       "of a route must have 1 to 6 characters"},
      {".QQ0BBS", Kind::EmptyPart,
       "has an empty part at position 1 (a dot at an end, or two dots together); each "
       "dot-separated part "
       "of a route must have 1 to 6 characters"},
      {"QQ0BBS.", Kind::EmptyPart,
       "has an empty part at position 7 (a dot at an end, or two dots together); each "
       "dot-separated part "
       "of a route must have 1 to 6 characters"},
      {"QQ0 BBS", Kind::NotOneWord,
       "has a blank at position 4; the BBS reads the route as one word and drops a reply whose "
       "send line "
       "it cannot read"},
      {" QQ0BBS", Kind::NotOneWord,
       "has a blank at position 1; the BBS reads the route as one word and drops a reply whose "
       "send line "
       "it cannot read"},
      {"QQ0BBS\t", Kind::NotOneWord,
       "has a control character (byte 9) at position 7; the BBS reads the route as one word and "
       "drops a "
       "reply whose send line it cannot read"},
      // A blank is found before the length.
      {std::string(35, 'A') + " B", Kind::NotOneWord,
       "has a blank at position 36; the BBS reads the route as one word and drops a reply whose "
       "send line "
       "it cannot read"},
  };
  for (const Case& c : cases) {
    // The check takes the value with its padding still on, so the padded rows pass only if the
    // check itself disregards blanks at the end.
    SendFieldProblem problem = checkRouteField(c.value);
    EXPECT_EQ(problem.kind, c.kind) << '"' << c.value << '"';
    EXPECT_EQ(describe(SendField::Route, c.value, problem), c.description) << '"' << c.value << '"';
  }
}

// "KIVLO  " is 7 characters as given but passes, because only the 5 before the padding count.
// "QQ0ZZ.EU" is too long and also holds a dot; TooLong is expected, so the length is judged before
// the dot.
TEST(SendFields, From) {
  // In "KI\x7FVLO" the hex escape ends at the V, which is no hex digit. A letter from A to F in
  // that place would be taken into the escape and change the byte.
  const Case cases[] = {
      {"", Kind::None, ""},
      {"KIVLO", Kind::None, ""},
      {"QQ0ZZZ", Kind::None, ""},
      {"KIVLO  ", Kind::None, ""},
      {"#TST", Kind::None, ""},
      {"KIVLOSRV", Kind::TooLong,
       "is 8 characters; the BBS drops a reply whose from field is over 6 characters"},
      {"QQ0ZZ.EU", Kind::TooLong,
       "is 8 characters; the BBS drops a reply whose from field is over 6 characters"},
      {"KV.EU", Kind::Dot,
       "has a \".\" at position 3; the BBS drops a reply whose from field holds a \".\""},
      {".", Kind::Dot,
       "has a \".\" at position 1; the BBS drops a reply whose from field holds a \".\""},
      {"KI VLO", Kind::NotOneWord,
       "has a blank at position 3; the BBS reads the from field as one word and drops a reply "
       "whose send "
       "line it cannot read"},
      {std::string("KI\x7FVLO"), Kind::NotOneWord,
       "has a control character (byte 127) at position 3; the BBS reads the from field as one word "
       "and "
       "drops a reply whose send line it cannot read"},
  };
  for (const Case& c : cases) {
    SendFieldProblem problem = checkFromField(c.value);
    EXPECT_EQ(problem.kind, c.kind) << '"' << c.value << '"';
    EXPECT_EQ(describe(SendField::From, c.value, problem), c.description) << '"' << c.value << '"';
  }
}

TEST(SendFields, ValueLeavesOutTheBlanksAtItsEnd) {
  EXPECT_EQ(sendFieldValue("WW    "), "WW");
  EXPECT_EQ(sendFieldValue("   "), "");
  // A leading blank stays, so that the check can report it at position 1.
  EXPECT_EQ(sendFieldValue(" WW"), " WW");
  // A TAB is not padding: it stays in the value, and the route check reports it as a control
  // character.
  EXPECT_EQ(sendFieldValue("WW\t"), "WW\t");
}

}  // namespace
