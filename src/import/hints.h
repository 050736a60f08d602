// Lines that point to the fix: how to map a drive that is not mapped, the host path a DOS
// path was looked for at, and a disc that holds the other family's index. Every front end
// (the forms, the commands, undo) says them alike.
#pragma once

#include <string>
#include <string_view>

#include "import/observer.h"
#include "platform/dos/drive_table.h"
#include "platform/dos/file_system.h"

namespace tvr {

// How to map drive `letter`: "--drive C=/srv" when the board's host directory
// `board_dir` is where `dos_path` (on that drive) puts the board, "--drive C=DIR" otherwise.
// The board is taken to be a directory that `dos_path` passes through: "C:\BBS\DATA" with
// the board in /srv/bbs gives /srv.
std::string DriveOption(char letter, std::string_view dos_path, std::string_view board_dir);

// "drive C: is not mapped (map it with --drive C=...)", with DriveOption's suggestion.
// `letter` in either case; `dos_path` may be empty.
std::string UnmappedDrive(char letter, std::string_view dos_path = {},
                          std::string_view board_dir = {});

// Where the drive table puts `dos_path` (a DOS path with a drive letter) on the host, name
// by name as written ("C:\BBS\DATA" with C: at / is "/BBS/DATA"); empty when its drive is
// not mapped.
std::string HostPathTried(const DriveTable& drives, std::string_view dos_path);

// When the disc in choices.cd_drive lacks the index of choices.family but holds the other
// family's: "the disc in E: holds the Night Owl 15 index \NIGHT\TEXT\DIR0, not the Walnut
// Creek one"; otherwise "". Reads only the two indexes' lengths; never throws.
// REQUIRES: choices.family is set.
std::string OtherFamilyIndex(FileSystem& fs, const ImportChoices& choices);

// The name of the other family for --family: "nightowl" when `family` is Walnut Creek.
std::string_view OtherFamilyOption(DiscFamily family);

}  // namespace tvr
