// What the end of the outbound file needs before a new reply may follow it.
//
// The BBS's import file is shared: kivlo's earlier runs, the BBS, and the sysop's own programs
// append to it. The file is read as the BBS reads it (server/import_reader.h), from its start,
// and how its end stands decides what comes before the reply:
// - no message open, and the last line ended: nothing;
// - no message open, a line not ended: its line end (the line is one the BBS skips);
// - a message of a kivlo run open (one that a killed run left: its send line ends in " < " and
//   the from field of line 4): what finishes it, a line end where a line is open, a title where
//   only the send line stands, and "/EX";
// - a message of another program open: that program is still writing it, or it stopped. Nothing
//   is written into it: the run waits while the file grows, and goes on once the message is
//   finished; when the file has not grown for kIdleWait, or the message is not finished after
//   kLongestWait, the run ends with error 32 and writes nothing. The BBS, which reads the file
//   right after every run, then drops what that program left.
// Nothing that stands in the file is cut or changed.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/import_reader.h"

class TextFile;
struct FileLabel;

struct TailVerdict {
  enum class Kind : unsigned char {
    Ready,    // a reply may follow once `closing` (possibly empty) is appended
    Close,    // `closing` ends a message a kivlo run left open
    Foreign,  // another program's message is open: nothing may be appended now
  };
  Kind kind = Kind::Ready;
  std::string_view closing;
};

// How the file that `reader` has read stands, for a reply whose send line ends in " < " and
// `fromField`. `title` stands in for the title of a message that holds only its send line.
TailVerdict judgeTail(const ImportReader& reader, std::string_view fromField,
                      std::string_view title);

// How long a run waits for another program's message at the end of the file, in milliseconds:
// while the file does not grow, and in all.
inline constexpr int kIdleWait = 2000;
inline constexpr int kLongestWait = 30000;
// The file is read from its start, or, where it is longer, from the first line start of its last
// this many bytes, taken as a place where no message is open.
inline constexpr long long kReadLimit = 1 << 22;

// How far the run has read its outbound file, and what the BBS makes of it so far.
struct TailReading {
  ImportReader reader;
  long long readTo = -1;  // -1 before the first read
};

// Reads `out`, which is open for appending, as the BBS would, and appends what its end needs
// before a reply (see above), in one write of its own, with one diagnostic line on standard error
// naming the file (`label`) when a message was ended. Returns true when it appended bytes. Called
// again, it reads on from where it stopped, so that what another program appended meanwhile is
// judged too; `reading` keeps how far it read, and starts out as TailReading{}. A failure to read
// or write stays pending for the caller's error check; another program's message that is not
// finished in time stores error 32.
bool closeUnfinishedMessage(TextFile& out, TailReading& reading, const FileLabel& label,
                            std::string_view fromField, std::string_view title);
