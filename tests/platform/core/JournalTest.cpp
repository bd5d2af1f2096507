// Standard error as the journal: the text of one call as the stream gets it.

#include <gtest/gtest.h>

#include "platform/core/Journal.h"

namespace {

using core::LogPriority;

TEST(Journal, EveryLineGetsThePrefixOnlyForTheJournal) {
  const struct {
    LogPriority priority;
    const char* text;
    bool journal;
    const char* written;
  } cases[] = {
      {LogPriority::err, "falhou", true, "<3>falhou\n"},
      {LogPriority::warning, "aviso", true, "<4>aviso\n"},
      {LogPriority::info, "Idle", true, "<6>Idle\n"},
      {LogPriority::info, "Idle", false, "Idle\n"},
      // A journal entry per line, each at the call's priority (a line of its own would be info).
      {LogPriority::err, "a\n\nb", true, "<3>a\n<3>\n<3>b\n"},
      {LogPriority::err, "a\n\nb", false, "a\n\nb\n"},
      {LogPriority::warning, "", true, "<4>\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::journalLines(c.priority, c.text, c.journal), c.written) << c.text << " " << c.journal;
}

// Whatever a file, the database or a peer sent, the stream gets UTF-8.
TEST(Journal, TextThatIsNotUtf8IsWrittenAsWindows1252InUtf8) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"jo\xE3o", "jo\xC3\xA3o\n"},
      {"Jo\xC3\xA3o e jo\xE3o", "Jo\xC3\xA3o e jo\xC3\xA3o\n"},  // valid UTF-8 kept beside it
      {"\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D\n"},
      {"a\x81"
       "b",
       "a\\x81b\n"},           // unused by the code page: no control reaches the journal
      {"\xC3", "\xC3\x83\n"},  // a sequence cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::journalLines(LogPriority::err, c.text, false), c.written) << c.text;
}

}  // namespace
