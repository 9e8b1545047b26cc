// The pieces of dxdb's messages: native paths for DOS names, the reasons of failures, DOS errors
// and call signs as the messages show them, and the one line for a database that cannot be
// opened or read. dxdb's messages are std::string: dxdb is an ordinary program with the C++
// library, unlike dx and kivlo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The native path that the DOS name `name` stands for (before letter cases are matched), or
// `name` itself when it is too long for one; for messages.
std::string nativePathOf(const char* name);
// The native path of dx.dat in the database directory `name` (DOS form), for messages.
std::string nativeRecordFile(const char* name);

// `text` with ASCII letters in upper case.
std::string upperCased(std::string_view text);

// The one diagnostic line on `errors` for a database that cannot be opened or read, in the Unix
// form: "dxdb: cannot open DIR /var/lib/kivlo/db: No such file or directory".
void reportUnreadable(std::FILE* errors, const char* name, bool directoryFailed, bool reading,
                      std::uint16_t error, int systemError);

// The system's reason for a failure, for messages: errno's text, or the DOS error's meaning when
// the failing call left no errno.
std::string reasonFor(int error, std::uint16_t dosError = 0);
// "error 2, file not found": a DOS error as messages name it.
std::string errorText(std::uint16_t error);
// "QQ1AA" as a quoted call sign, with bytes that do not print as \xNN.
std::string quotedCallSign(std::string_view callSign);
