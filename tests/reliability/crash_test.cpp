// kivlo killed by SIGKILL at each write of its run in turn (the OOM killer, a sysop's `kill -9`),
// before the write and half-way through it, while the outbound file still holds replies that the
// BBS has not read. Then a second user's request is answered, and the outbound file is split into
// messages as the BBS splits its import file. Whatever the kill left, the second user's reply is
// a whole message of its own, the unread replies are whole, and no message holds another user's
// reports: the killed user gets at most the start of his own reply.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/reliability/fixture.h"
#include "tests/reliability/program_child.h"
#include "tests/support/scratch.h"

namespace {

using faults::Call;
using faults::Fault;
using faults::FaultKind;

// One message as the BBS imports it: its send line, and its lines up to the one that ends it.
struct Message {
  std::string sendLine;
  std::string text;  // the lines after the send line, each with CR LF
};

bool startsEndMarker(const std::string& line) {
  return line.size() >= 3 && line[0] == '/' && (line[1] == 'E' || line[1] == 'e') &&
         (line[2] == 'X' || line[2] == 'x');
}

// A send command: "S", or "S" and a letter for the message's type, and a blank.
bool isSendLine(const std::string& line) {
  if (line.empty() || (line[0] != 'S' && line[0] != 's')) return false;
  if (line.size() >= 2 && line[1] == ' ') return true;
  return line.size() >= 3 && std::isalpha(static_cast<unsigned char>(line[1])) && line[2] == ' ';
}

// Splits `file` as the BBS reads its import file: LF ends a line, with a CR before it as part
// of the line end; lines are skipped up to a send line; a message ends at the first line that
// starts with "/EX" in any letter case or holds a Ctrl-Z. A message that the file ends inside
// is not imported.
std::vector<Message> splitAsTheBbs(const std::string& file) {
  std::vector<Message> messages;
  bool inMessage = false;
  Message current;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t lf = file.find('\n', at);
    if (lf == std::string::npos) break;  // an open last line is not read yet
    std::string line = file.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = lf + 1;
    if (!inMessage) {
      if (isSendLine(line)) {
        current = Message{line, ""};
        inMessage = true;
      }
      continue;
    }
    if (startsEndMarker(line) || line.find('\x1a') != std::string::npos) {
      messages.push_back(current);
      inMessage = false;
      continue;
    }
    current.text += line + "\r\n";
  }
  return messages;
}

// A message in the form kivlo writes it, split: the send line, and the rest before "/EX".
Message asMessage(const std::string& reply) {
  std::size_t firstLine = reply.find("\r\n");
  std::size_t end = reply.rfind("/EX\r\n");
  return Message{reply.substr(0, firstLine), reply.substr(firstLine + 2, end - firstLine - 2)};
}

// The start of a reply whose run was killed before these tests: its message has no "/EX".
const std::string kFragment =
    "SP QQ7ZZ  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\nInfo on: QQ7";

const std::string kSecondRequest = "SP KIVLO < QQ4DD\nQQ9YY\n\n/EX\n";

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::build(scratch_, "run", false);
    scratch_.write("run/second.in", kSecondRequest);
    // The second user's reply, as a run into an empty outbound file writes it.
    ::unlink(scratch_.path("run/mail.in").c_str());
    ChildRun reference = run("second.in");
    ASSERT_EQ(reference.status, 0);
    secondReply_ = scratch_.read("run/mail.in");
  }

  ChildRun run(const std::string& request, const Fault& fault = {}) {
    return runInChild(Program::Kivlo, scratch_.path("run"), {request},
                      {{"KIVLO_DRIVE_C", scratch_.path("run/drive-c")}}, fault);
  }

  // What is wrong with the outbound file after the killed run and the second one; "" if nothing.
  std::string check(const std::vector<Message>& unread, const Message* fragment) {
    std::vector<Message> messages = splitAsTheBbs(scratch_.read("run/mail.in"));
    const Message second = asMessage(secondReply_);
    const std::string killedReply = fixture::reply();
    const std::string killedSendLine = killedReply.substr(0, killedReply.find("\r\n"));
    const std::string killedText = asMessage(killedReply).text;
    std::size_t next = 0;  // the unread replies come first, in order
    int seconds = 0;
    for (const Message& m : messages) {
      if (next < unread.size()) {
        if (m.sendLine != unread[next].sendLine || m.text != unread[next].text)
          return "the unread reply to '" + unread[next].sendLine + "' is not whole";
        ++next;
        continue;
      }
      if (fragment != nullptr && m.sendLine == fragment->sendLine) {
        // A kill half-way through the write that ends it can leave the start of that "/EX".
        std::string rest = m.text.starts_with(fragment->text) ? m.text.substr(fragment->text.size())
                                                              : "not its own start";
        if (rest != "" && rest != "/\r\n" && rest != "/E\r\n")
          return "the message that another run left open holds more than its own start: " + m.text;
        fragment = nullptr;
        continue;
      }
      if (m.sendLine == second.sendLine) {
        if (m.text != second.text) return "the second user's reply is not whole: " + m.text;
        ++seconds;
        continue;
      }
      if (m.sendLine == killedSendLine) {
        // Its last line may have been cut, and then ended by the next run.
        std::string start = m.text.substr(0, m.text.size() - 2);
        if (killedText.compare(0, start.size(), start) != 0)
          return "the killed user's message holds more than the start of his reply: " + m.text;
        continue;
      }
      return "a message to '" + m.sendLine + "'";
    }
    if (next < unread.size()) return "an unread reply is gone";
    if (seconds != 1)
      return "the second user's reply stands " + std::to_string(seconds) + " times as a message";
    return "";
  }

  Scratch scratch_;
  std::string secondReply_;
};

TEST_F(Crash, AKillAtAnyWriteLeavesEveryLaterReplyWhole) {
  const std::vector<Message> unread = {
      asMessage("SP QQ5EE  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\n"
                "QQ5EE - not found.\r\n\r\n/EX\r\n"),
      asMessage("SP QQ6FF  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\n"
                "QQ6FF - not found.\r\n\r\n/EX\r\n"),
  };
  const Message fragment{"SP QQ7ZZ  @ QQ0BBS < KIVLO",
                         "TAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\nInfo on: QQ7\r\n"};
  struct Setup {
    const char* name;
    std::string outbound;  // before the killed run
    const Message* fragment;
  } setups[] = {
      {"unread replies", fixture::oldOutbound(false), nullptr},
      {"unread replies and a message another run left open",
       fixture::oldOutbound(false) + kFragment, &fragment},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    scratch_.write("run/mail.in", setup.outbound, 0666);
    ChildRun clean = run("request.in");
    ASSERT_EQ(clean.status, 0);
    std::vector<long> writes;
    for (std::size_t i = 0; i < clean.calls.size(); ++i) {
      if (clean.calls[i].call == Call::Write) writes.push_back(static_cast<long>(i));
    }
    // The reply goes out in one write, after the one that ends the open message when there is
    // one, and the line on standard error that says so.
    ASSERT_EQ(writes.size(), setup.fragment != nullptr ? 3u : 1u);
    int runs = 0;
    for (long index : writes) {
      for (FaultKind kind : {FaultKind::KillBefore, FaultKind::KillHalfway}) {
        std::string what =
            "write " + std::to_string(index) + " of " +
            std::to_string(clean.calls[static_cast<std::size_t>(index)].count) + " bytes" +
            (kind == FaultKind::KillBefore ? ", killed before it" : ", killed half-way through it");
        scratch_.write("run/mail.in", setup.outbound, 0666);
        ChildRun killed = run("request.in", Fault{kind, index, 0, false});
        ASSERT_EQ(killed.signal, SIGKILL) << what;
        ChildRun second = run("second.in");
        ASSERT_EQ(second.status, 0) << what;
        std::string wrong = check(unread, setup.fragment);
        EXPECT_EQ(wrong, "") << what << "\noutbound file:\n" << scratch_.read("run/mail.in");
        ++runs;
      }
    }
    std::printf("%s: %d killed runs\n", setup.name, runs);
  }
}

}  // namespace
