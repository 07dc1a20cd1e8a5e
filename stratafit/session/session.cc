#include "stratafit/session/session.h"

Unit& output_unit(Session& session) {
  // A closed output_file means no OUTPUT redirection is in force.
  if (session.output_file.target != UnitTarget::closed) return session.output_file;
  return session.console;
}

Unit& input_unit(Session& session) {
  if (session.command_file_flag) return session.command_file;
  return session.console;
}
