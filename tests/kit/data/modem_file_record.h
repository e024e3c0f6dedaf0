#pragma once
// Writer of the modem folder's files: one number to dial, 40 bytes, the text, a zero byte and zero
// padding (a text of 40 characters or more is cut to 39).
#include <string>

std::string modem_file_record(const std::string& number);
