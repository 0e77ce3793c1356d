#include "monitor/model/ZpmRecord.h"

#include <arpa/inet.h>

ZpmPicture UnpackZpmRecord(uint32_t* record) {
  ZpmPicture picture;
  picture.length = record[0];
  picture.kind = record[1];
  uint32_t* data = record + 3;
  if (record[2] == 0 && htonl(1) != 1) {
    record[2] = 1;
    const size_t words = (picture.length + 3) / 4;
    for (size_t i = 0; i < words; ++i) data[i] = ntohl(data[i]);
    picture.wordsConverted = words;
  }
  picture.bytes = reinterpret_cast<const uint8_t*>(data);
  return picture;
}
