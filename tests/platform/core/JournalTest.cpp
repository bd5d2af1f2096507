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

}  // namespace
