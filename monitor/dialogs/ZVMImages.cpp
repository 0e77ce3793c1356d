#include "monitor/dialogs/ZVMImages.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include <cstring>

#include "core/ZorvikTrace.h"
#include "monitor/model/PictureDownload.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZpmRecord.h"

namespace {

wxBitmapType BitmapTypeOfKind(uint32_t kind) {
  if (kind == kZpmKindJpeg) return wxBITMAP_TYPE_JPEG;
  if (kind == kZpmKindGif) return wxBITMAP_TYPE_GIF;
  return wxBITMAP_TYPE_PNG;
}

// The toolkit's image handlers, added once (PNG, JPEG and GIF are the kinds
// the pictures come in).
void EnsureImageHandlers() {
  static const bool added = [] {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr) wxImage::AddHandler(new wxGIFHandler);
    return true;
  }();
  (void)added;
}

}  // namespace

wxImage BlankImage() { return wxImage(16, 16, true); }

wxImage DecodeImageBytes(const void* bytes, size_t length, wxBitmapType type, bool* decoded) {
  EnsureImageHandlers();
  wxImage image;
  if (length > 0) {
    wxLogNull quiet;  // a picture that does not decode is answered with the blank image
    wxMemoryInputStream stream(bytes, length);
    image.LoadFile(stream, type, -1);
  }
  if (decoded != nullptr) *decoded = image.IsOk();
  return image.IsOk() ? image : BlankImage();
}

wxImage ImageFromZpm(uint32_t* record) {
  const ZpmPicture picture = UnpackZpmRecord(record);
  return DecodeImageBytes(picture.bytes, picture.length, BitmapTypeOfKind(picture.kind));
}

wxImage ImageFromUrl(const char* url, const char* proxyURL) {
  const DownloadedPicture picture = DownloadPicture(url, proxyURL);
  if (!picture.fetched) return BlankImage();
  bool decoded = false;
  wxImage image =
      DecodeImageBytes(picture.body.c_str(), picture.body.Length(), BitmapTypeOfKind(picture.kind), &decoded);
  if (!decoded) {
    ZTRACE(3, "Failed to load image from: %s (%d bytes that are no picture)", url != nullptr ? url : "",
           static_cast<int32_t>(picture.body.Length()));
  }
  return image;
}

wxImage ImageFromRecordName(const char* name) {
  for (size_t i = 0; name != nullptr && i < ZVImages::kAllRecordsCount; ++i) {
    if (std::strcmp(ZVImages::kAllRecords[i].name, name) == 0) return ImageFromZpm(ZVImages::kAllRecords[i].record);
  }
  return BlankImage();
}
