#pragma once

// When stderr is systemd's journal stream, as JOURNAL_STREAM says, each line the board logs
// starts with its priority in journald's <N> form, so that its debug lines, those of every
// poll among them, stay out of `journalctl -p info`. Anywhere else the lines are as before:
// scripts read them from a terminal.
void logWithJournalPriorities();
