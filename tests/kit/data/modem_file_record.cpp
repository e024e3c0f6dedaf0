/*
 * Cuts the text first and zero-fills afterwards, so a terminating zero always remains.
 */
#include "tests/kit/data/modem_file_record.h"

std::string modem_file_record(const std::string& number) {
  constexpr size_t kRecordBytes = 40;
  std::string r = number.substr(0, kRecordBytes - 1);
  r.resize(kRecordBytes, '\0');
  return r;
}
