// Writes the ZXR forms of a sample directory listing and operation report,
// each wrapped as an XML-RPC method response, into a folder, with the values
// they were written from in expected.json (taken from the records, not from
// the XML). check_onlinedisk_zxr.py reads them with an independent reader.
//
// Usage: onlinedisk_zxr_dump <folder>
#include <cstdio>
#include <string>

#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/SampleListing.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

std::string Json(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += *p;
    }
  }
  return out + "\"";
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

std::string Response(const CStr& value) {
  return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + std::string(value.View()) +
         "</value></param></params></methodResponse>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];

  DirectoryList listing;
  FillSampleListing(listing, 10000);
  OperationReport report;
  report.extraOperations = 2;
  report.extraSize = 9000000000;
  report.AddEntry(otWrite, 17, "/r&d/<plan> & notes.txt", 5000000000, 42, 4294967296);
  report.AddEntry(otChkDsk, 0, "", 0, 0, 0);
  report.AddEntry(otBlockBackup, 18, "/backups/\xc3\xa9t\xc3\xa9", -1, 7, 123);

  CStr listingWire;
  listing.SerializeTo(listingWire);
  CStr reportWire;
  report.SerializeTo(reportWire);

  std::string json = "{\"listing\": [";
  for (const DirectoryEntry* e = listing.GetHead(); e != nullptr; e = e->next) {
    json += e == listing.GetHead() ? "" : ", ";
    json += "[" + Json(e->fileName) + ", " + (e->isDirectory ? "true" : "false") + ", " +
            std::to_string(e->fileSize) + ", " + std::to_string(e->modifiedTime) + ", " +
            std::to_string(e->blockSize) + ", [";
    const char* item = e->attributes.c_str();
    const char* end = item + e->attributes.Length();
    for (bool first = true; item < end; item += std::string(item).size() + 1, first = false) {
      json += (first ? "" : ", ") + Json(item);
    }
    json += "]]";
  }
  json += "], \"report\": {\"extraOperations\": " + std::to_string(report.extraOperations) +
          ", \"extraSize\": " + std::to_string(report.extraSize) + ", \"entries\": [";
  for (const OperationReportEntry* e = report.GetHead(); e != nullptr; e = e->next) {
    json += e == report.GetHead() ? "" : ", ";
    json += "[" + std::to_string(e->opType) + ", " + std::to_string(e->operationID) + ", " + Json(e->path) +
            ", " + std::to_string(e->elapsedTime) + ", " + std::to_string(e->totalProgress) + ", " +
            std::to_string(e->maxProgress) + "]";
  }
  json += "]}}\n";

  const bool ok = WriteFile(folder + "/listing.xml", Response(listingWire)) &&
                  WriteFile(folder + "/report.xml", Response(reportWire)) &&
                  WriteFile(folder + "/expected.json", json);
  if (!ok) std::perror(folder.c_str());
  return ok ? 0 : 1;
}
