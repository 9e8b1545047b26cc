// The route and from fields of a reply's send line ("SP sender @ route < from") against what the
// BBS accepts. The BBS drops a reply silently, with no word to anyone, when its route is over 31
// characters or has a dot-separated part over 6 characters, or when its from field is over 6
// characters or holds a "."; so kivlo refuses such a configuration instead.
//
// A field is checked as the send line carries it: blanks at its end only separate it from what
// follows, so they are not part of it. Anything else must be one word: a blank or a control byte
// inside a field would end it early for the BBS. An empty field is accepted (an empty route
// routes the reply as for the BBS's own call; an empty from field makes the BBS the sender).
// The checks are pure: they only look at the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

inline constexpr std::size_t kRouteLimit = 31;     // characters of the whole route
inline constexpr std::size_t kRoutePartLimit = 6;  // characters of each dot-separated part
inline constexpr std::size_t kFromLimit = 6;       // characters of the from field

enum class SendField : std::uint8_t { Route, From };

struct SendFieldProblem {
  enum class Kind : std::uint8_t {
    None,
    TooLong,      // `length`: the field's length
    NotOneWord,   // `position`: a blank or control byte there; `byte`: which
    PartTooLong,  // `position`, `length`: where the part starts and how long it is
    EmptyPart,    // `position`: the dot that starts or ends the empty part
    Dot,          // `position`: the "." in a from field
  };
  Kind kind = Kind::None;
  std::size_t length = 0;
  std::size_t position = 0;  // from 1
  unsigned char byte = 0;

  explicit operator bool() const { return kind != Kind::None; }
};

// `line` without the blanks at its end: the field as the send line carries it.
std::string_view sendFieldValue(std::string_view line);

// The first problem of the route `route` (blanks at its end are passed over), or none.
SendFieldProblem checkRouteField(std::string_view route);
// The first problem of the from field `from` (blanks at its end are passed over), or none.
SendFieldProblem checkFromField(std::string_view from);

// Appends to `out` what is wrong and what the BBS does about it, for instance "is 40 characters;
// the BBS drops a reply whose route is over 31 characters". `value` is the field the problem was
// found in. REQUIRES: problem is not None.
void describeSendFieldProblem(SendField field, std::string_view value,
                              const SendFieldProblem& problem, BoundedStringBase& out);
