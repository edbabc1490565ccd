#pragma once

#include <sys/types.h>

#include <QString>

#include "platform/settings.h"
#include "platform/x11_windows.h"

// Opening files, folders and addresses, and copying, moving and deleting through one entry.
// Programs are started with argument lists; nothing is ever run through a shell.
namespace portlex {

enum class ShellFileOp { Copy, Move, Delete };

// Results of `ShellOpenFile`: above 32 is success, the others tell the failure.
inline constexpr int kShellOpenOk = 42;
inline constexpr int kShellOutOfResources = 0;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellBadFormat = 11;
inline constexpr int kShellNoAssociation = 31;

// Web browsers for `OpenUrl`'s browser road, tried in order.
inline constexpr platform::SettingKey kBrowserPrograms{"desktop/browser",
                                                       "/usr/bin/x-www-browser,/usr/bin/firefox"};

// Copies, moves or deletes a file or folder (with all it holds; symbolic links are copied
// or deleted as links, never followed). An empty or missing source, or a copy or move onto
// itself, does nothing. A copy that would meet an existing entry takes a free name
// "name (2).ext"; a copy or move into an existing folder goes inside it. With `confirm`
// the user is asked before a delete or before a move replaces an entry. Deletes with
// `allowUndo` go to the trash. Returns the path written (or deleted); raises Error with the
// system's message when the operation fails.
QString ShellFileOperation(platform::WindowId owner, const QString& source, const QString& target,
                           bool allowUndo, bool confirm, ShellFileOp operation);

// Opens a file, folder or address. A file (not an address) whose extension holds "HTM" is copied
// into the temporary folder and that copy is opened (result 0). A program file is started with
// `parameters` split into arguments (double quotes group) in `workingFolder`; anything
// else goes to the desktop's opener. `process` receives the id of the started process.
// Returns `kShellOpenOk` or the failure code. The window and show mode are not used here.
int ShellOpenFile(platform::WindowId owner, const QString& file, const QString& parameters,
                  pid_t* process, int showMode, const QString& workingFolder);

// Saves `textToSave` to `savePath` (UTF-16 little endian with a byte-order mark) when both
// are given, then opens the address: through `ShellOpenFile`, or, with `useBrowser` and an
// address that begins with "http://", in the first browser of `kBrowserPrograms` (result 0;
// -1 after telling the user when there is none).
int OpenUrl(platform::WindowId owner, const QString& address, bool useBrowser,
            const QString& textToSave, const QString& savePath);

// Deletes the folder with everything in it, without asking. True when the path is not a
// folder or the folder was deleted, false when deleting it failed.
bool ShellDeleteFolder(const QString& folder, bool allowUndo);

}  // namespace portlex
