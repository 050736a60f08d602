// The upload form: drive, topic, Continue, New Group, and the progress fields of an import.
#pragma once

#include <string>

namespace tvr::ui {
class Form;
}  // namespace tvr::ui

namespace tvr {
struct Session;
struct TopicRecord;

// Rows of the upload form while waiting (progress fields out of sight) and while importing.
inline constexpr int kStartWaitingHeight = 13;
inline constexpr int kStartImportingHeight = 23;

// The exit status of a run that start-up or the upload form's load refused before anything
// was written: the directory is not a board the program can work on as it stands.
inline constexpr int kBoardRefused = 2;

// Builds Start, adds it to session.app and sets session.start. Not loaded yet.
ui::Form& CreateStart(Session& session);

// The topic list item of a topic: its letter, " - ", and all 50 description bytes.
std::string TopicListItem(const TopicRecord& topic);

}  // namespace tvr
