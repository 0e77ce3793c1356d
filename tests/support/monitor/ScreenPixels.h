// Reading the screen's pixels from the X server, for the tests' screenshots.
// Kept apart from the toolkit's code: the X headers' macros (None, Status,
// True, ...) must not reach other files of the library's unity units.
#pragma once

#include <string>
#include <vector>

// The area's pixels as RGB bytes, row by row, from the display named by
// DISPLAY; false when it cannot be opened or read.
bool ReadScreenPixels(int x, int y, int width, int height, std::vector<unsigned char>& rgb);

// Gives the screen's root window a solid black background, so that the X
// server paints a closed window's place at once (without one it keeps the
// window's last pixels there).
void SetSolidScreenBackground();

// Whether a top-level window of this process with this title is mapped and
// viewable on the screen, asked of the X server: the toolkit counts a window
// as shown from the moment it is asked to show it, and a map that comes
// after a quick hide shows it again.
bool IsOwnTopLevelViewable(const std::string& title);

// The size of this process's top-level window with this title as the X
// server has it (without a window manager's frame); false when there is
// none. The toolkit's own idea of a window's size runs ahead of the
// display's, and a window the toolkit cannot give a size keeps its own.
bool GetOwnTopLevelSize(const std::string& title, int& width, int& height);

// Sets the frame extents (_NET_FRAME_EXTENTS: left, right, top, bottom) of
// this process's top-level window with this title, as a window manager that
// decorates it does once it framed the window; false when there is none.
bool SetOwnTopLevelFrameExtents(const std::string& title, long left, long right, long top, long bottom);

// Whether a new client connects to the display named by DISPLAY now (a
// connection of its own, closed again).
bool DisplayAcceptsClient();
