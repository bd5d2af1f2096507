#pragma once
// Standard error as the program's journal: one line (or several) per call, written whole, with the
// priority prefix of sd-daemon(3) ("<3>" err, "<4>" warning, "<6>" info) only when standard error
// is the journal's stream, so a terminal or a file reads the bare text.

#include <string>
#include <string_view>

namespace core {

// The priorities a log line is written at (syslog's numbers).
enum class LogPriority { err = 3, warning = 4, info = 6 };

// True when standard error is the journal: JOURNAL_STREAM ("<device>:<inode>", set by the service
// manager) names the device and inode of file descriptor 2. Looked at once per process; any thread.
bool stderrIsJournal();

// Text as it goes to the stream: every line of Text (split at "\n") ends in "\n" and, when Journal,
// starts with the priority prefix. An empty Text is one empty line. The stream gets UTF-8 only:
// every byte of Text that is not part of a well-formed UTF-8 sequence (a file, a database or a peer
// that sent Windows-1252) is read as Windows-1252, and the five bytes that code page leaves unused
// are written as the visible escape "\xNN" (the journal keeps a line with a control as a blob).
std::string journalLines(LogPriority Priority, std::string_view Text, bool Journal);

// Writes journalLines(Priority, Text, stderrIsJournal()) to standard error in one piece: calls from
// several threads never interleave (a lock of its own, held only for the write). A failing stream
// is not reported (there is nowhere left to report it). Any thread.
void writeStderr(LogPriority Priority, std::string_view Text);

}  // namespace core
