// Pictures for the monitor's windows: an image record of the program
// (ZVImages::<name>_zpm, see monitor/model/ZpmRecord.h) or a picture on the
// web turned into a wxImage. A picture that does not decode gives a blank
// 16 x 16 image (black), never a failure.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMIMAGES_H
#define ZORVIK_MONITOR_DIALOGS_ZVMIMAGES_H

#include <wx/image.h>

#include <cstddef>
#include <cstdint>

// Decodes one image record; the first call brings the record's words into
// memory order in place. GUI thread only (the record is written unlocked).
wxImage ImageFromZpm(uint32_t* record);

// The image record of that name (as ZVImages lists it, without "_zpm");
// the blank image when there is none.
wxImage ImageFromRecordName(const char* name);

// A picture on the web (monitor/model/PictureDownload.h: always HTTPS, 20 s
// stall limit, at most 4 MiB); the blank image when it cannot be had or does
// not decode, with a warning in the trace. proxyURL may be null. Touches no
// window: may run on a worker thread.
wxImage ImageFromUrl(const char* url, const char* proxyURL);

// The blank 16 x 16 image of a picture that did not decode.
wxImage BlankImage();

// Decodes an image file held in memory; the blank image when it does not
// (decoded, when given, tells which).
wxImage DecodeImageBytes(const void* bytes, size_t length, wxBitmapType type, bool* decoded = nullptr);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMIMAGES_H
