// Files and folders that only this process's user may control: the
// service's data folder, the files the program opens there or elsewhere by
// a fixed name (settings, host settings, lock, status, registry store), and
// the trace file in the temporary folder.
//
// Such a file is opened without following a link at its last component and
// without blocking (a FIFO or a device planted at the path would otherwise
// hang the opener, or feed it data without end), then checked: a regular
// file owned by this process's user that no other user can write. A folder
// must likewise belong to the user and be writable by nobody else. Anything
// else is refused with a reason a person can act on.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "core/CStr.h"

// Why an entry with this status (from lstat or fstat) is not one of this
// user's own regular files (folder false) or folders (folder true); empty
// when it is. The texts: "is a symbolic link", "is not a regular file",
// "is not a folder", "belongs to another user (uid N)", "can be written by
// other users (mode 0NNN)".
CStr OwnEntryProblem(const struct stat& status, bool folder);

// Opens path with flags (as for open(2); O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC
// and O_NOCTTY are added) and createMode, and checks the file as above.
// The descriptor (in blocking mode again), or -1 with errno set and, when
// problem is given, the reason to write after the path: one of
// OwnEntryProblem's ("is a symbolic link" for a link, dangling or not), or
// "cannot be opened: " and the C library's text.
int OpenOwnFile(const CStr& path, int flags, mode_t createMode, CStr* problem);
