// The board files of a run that the forms create, and the upload log they begin, under the
// board's hold.
#include "forms/session.h"

#include <optional>
#include <string_view>

namespace tvr {

namespace {

// database.cfg and dbgroup.cfg as the upload form opens them: read and write, compatibility
// sharing, created empty when missing.
RecordFile OpenBoardFile(FileSystem& fs, std::string_view name, std::size_t record_length) {
  return fs.OpenRecordFile(name, record_length, Access::kReadWrite, Sharing::kCompatibility);
}

// The log a run owes, begun at its end while nobody else holds the board; another run that
// holds it now keeps its log.
void BeginDueLog(Session& session) {
  if (!session.log_due) return;
  session.log_due = false;
  const std::optional<BoardHold> hold = session.fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
  if (hold) BeginUnderHold(session);
}

}  // namespace

void OpenTopicsUnderHold(Session& session) {
  if (!session.dbgroup_file.IsOpen()) {
    session.dbgroup_file = OpenBoardFile(session.fs, kTopicFile, TopicRecord::kSize);
  }
}

void BeginUnderHold(Session& session) {
  ImportState& state = session.state;
  if (!state.database_file.IsOpen()) {
    state.database_file = OpenBoardFile(session.fs, kAreaFile, AreaRecord::kSize);
  }
  OpenTopicsUnderHold(session);
  state.log = session.fs.OpenTextOutput(kLogFile);
}

void Session::CloseAll() {
  CloseEach([this] { BeginDueLog(*this); }, [this] { state.CloseAll(); }, dbgroup_file,
            syspaths_file);
}

}  // namespace tvr
