#include "stratafit/session/quit_command.h"

#include "stratafit/session/messages.h"

// Everything still open is closed; the pending console line is finished.
void quit_command(Session& session, const CommandWords&) {
  write_records(session.console, kClosingLine);
  close_output(session);
  if (session.command_file) end_command_file(session);
  close_active_file(session.active);
  finish_terminal(session.console);
}
